/*
 * Runs the bottom panel around one shared tab provider. Boot puts the provider in the kernel and
 * gives a new one closures that load and save the active tab through the state store. The view
 * draws the provider's tabs and writes the chosen one back to it. Item events reach
 * updateContainer, which installs or clears the footer view, and isContainerInstalled_ keeps
 * either from happening twice in a row.
 */
#include "PluginRootView/PanelBottomPlugin.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Controls/AppTabBar.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_root_view {

using provider_panel_bottom::PanelBottomEvent;
using provider_panel_bottom::PanelBottomProvider;
using provider_panel_bottom::PanelBottomProviding;

std::optional<std::string> PanelBottomStateStore::load() const {
  std::error_code error;
  // A write of the file that has not reached it yet is what the file is to hold.
  const auto text = platform::paths::readFileAsWritten(fileURL_, error);
  if (!text) return std::nullopt;
  // A file holding "terminal" in quotes gives that id; a bare 5, an object or broken JSON gives
  // none.
  const auto value = platform::json::tryParse(*text);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

void PanelBottomStateStore::save(const std::optional<std::string>& id) const {
  if (!id) {
    // A write of the file still on its way would bring it back after the removal.
    platform::paths::waitForBackgroundWrites(fileURL_);
    std::error_code error;
    std::filesystem::remove(fileURL_, error);
    return;
  }
  const auto text = platform::json::tryDump(platform::json::Json(*id), {.escapeSlashes = true});
  // An id that cannot be dumped writes nothing and leaves the old file in place.
  if (text) (void)platform::paths::writeFileAtomicallyInBackground(fileURL_, *text, {});
}

ui_core::AnyView PanelBottomView::body(ui_core::ViewContext& context) const {
  using namespace ui_core;
  context.observe(provider);
  const auto mounted = context.state(std::set<std::string>{});
  const auto& items = provider->items();
  const std::optional<std::string> active = provider->activeItemID();
  // Runs on appearing and on each change of the active id, since the tab active at first brings no
  // change. With tabs A and B and A active, the set becomes {A}; choosing B makes it {A, B}, and A
  // stays built at opacity 0.
  auto markActiveItemMounted = [mounted, weak = std::weak_ptr(provider)] {
    const auto target = weak.lock();
    if (!target || !target->activeItemID() || mounted->contains(*target->activeItemID())) return;
    auto next = *mounted;
    next.insert(*target->activeItemID());
    mounted.set(std::move(next));
  };

  std::vector<kivo_ui::AppTabBar::Tab> tabs;
  for (const auto& item : items) tabs.push_back({item.id, item.title, item.systemImage});
  const std::string selected = active ? *active : (items.empty() ? std::string() : items.front().id);
  Binding<std::string> selection([selected] { return selected; },
                                 [weak = std::weak_ptr(provider)](std::string id) {
                                   if (const auto target = weak.lock()) target->setActiveItemID(id);
                                 });

  constexpr double infinity = std::numeric_limits<double>::infinity();
  FlexibleFrame fill;
  fill.maxWidth = infinity;
  fill.maxHeight = infinity;
  std::vector<AnyView> layers;
  for (const auto& item : items) {
    // A tab not yet mounted gets an empty layer under its own id, and its viewProvider is not
    // called.
    if (!mounted->contains(item.id) || !item.viewProvider) {
      layers.push_back(EmptyView().id(item.id));
      continue;
    }
    const bool isActive = item.id == active;
    // Opacity alone would leave a hidden layer lying over the active one, where it could take the
    // clicks.
    layers.push_back(item.viewProvider().frame(fill).opacity(isActive ? 1 : 0).allowsHitTesting(isActive).id(item.id));
  }
  // The strip keeps its own height; the contents take the rest.
  return VStack({AnyView(kivo_ui::AppTabBar(std::move(tabs), selection, true, true))
                     .padding(EdgeInsets{4, 8, 4, 8})
                     .fixedSize(false, true),
                 AnyView(kivo_ui::AppDivider{}), ZStack(std::move(layers)).frame(fill)},
                {.spacing = 0})
      .onAppear(markActiveItemMounted)
      .onChange(active, markActiveItemMounted);
}

kernel_core::PluginMetadata PanelBottomPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, std::string("Panel Bottom"),
                                     "Tabbed bottom panel hosting footer entries such as Preview and Terminal.", "1.0.0",
                                     kernel_core::PluginCategory::core, kernel_core::PluginStage::stable,
                                     kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void PanelBottomPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  rootView_ = kernel.resolveProvider<provider_root_view::RootViewProviding>();
  stateStore_.reset();
  if (const auto storage = kernel.resolveProvider<provider_storage::StorageProviding>())
    stateStore_ = std::make_shared<PanelBottomStateStore>(storage->directory(pluginID) / PanelBottomStateStore::fileName);

  std::shared_ptr<PanelBottomProvider> existing;
  // An existing provider is reused if it has the concrete type this plugin needs; another
  // implementation fails the cast and is unregistered to make room for the new one.
  if (kernel.hasProvider<PanelBottomProviding>())
    existing = std::dynamic_pointer_cast<PanelBottomProvider>(kernel.resolveProvider<PanelBottomProviding>());
  if (!existing) {
    kernel.unregisterProvider<PanelBottomProviding>();
    // The closures share the store and not the plugin, so they still work after the plugin lets go
    // of it. Without storage they load none and drop saves.
    const auto store = stateStore_;
    existing = std::make_shared<PanelBottomProvider>(
        [store]() -> std::optional<std::string> { return store ? store->load() : std::nullopt; },
        [store](const std::optional<std::string>& id) {
          if (store) store->save(id);
        });
    kernel.registerHostProvider<PanelBottomProviding>(existing);
  }
  provider_ = existing;
  std::weak_ptr<PanelBottomPlugin> weak = weak_from_this();
  observationHandle_ = provider_->observe([weak](const PanelBottomEvent& event) {
    // A change of the active tab needs no work here, because the view observes the provider
    // itself.
    if (event.kind != PanelBottomEvent::Kind::itemsChanged) return;
    if (const auto self = weak.lock()) self->updateContainer();
  });
  // A reused provider may already hold tabs, whose registration this subscription did not see.
  updateContainer();
}

// Going from no tab to one installs the view, from one to two returns at the flag, and back to
// none clears it.
void PanelBottomPlugin::updateContainer() {
  if (!provider_) return;
  if (provider_->hasItems()) {
    if (isContainerInstalled_) return;
    if (rootView_) rootView_->setContentFooterView(ui_core::AnyView(PanelBottomView{provider_}));
    isContainerInstalled_ = true;
    return;
  }
  if (!isContainerInstalled_) return;
  if (rootView_) rootView_->setContentFooterView(nullptr);
  isContainerInstalled_ = false;
}

// The subscription ends first, so that item events do not install the footer again, and the footer
// is cleared while rootView_ is still held. The provider is not unregistered from the kernel here;
// a later boot reuses one it finds there.
void PanelBottomPlugin::onShutdown(kernel_core::KernelCoreContainer&) {
  if (observationHandle_) observationHandle_->cancel();
  observationHandle_.reset();
  if (isContainerInstalled_) {
    if (rootView_) rootView_->setContentFooterView(nullptr);
    isContainerInstalled_ = false;
  }
  provider_.reset();
  rootView_.reset();
  stateStore_.reset();
}

}  // namespace kivo::plugin_root_view
