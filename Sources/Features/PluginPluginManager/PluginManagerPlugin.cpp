/*
 * Ties the plugin management page to the kernel's services over the plugin's life. Boot wraps the
 * plugin manager and the docs service in adapters, builds one view model over them and subscribes
 * an observer that refreshes it. Ready uses what boot stored to register the settings entry, then
 * adds missing about pages. The browse suggestion follows the settings entry:
 * isSettingsEntryRegistered_ decides whether start and stop register it again. Shutdown drops what
 * boot built, and unregistering removes the manual page and the suggestion.
 */
#include "PluginPluginManager/PluginManagerPlugin.hpp"

#include <algorithm>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginPluginManager/PluginManagementViews.hpp"
#include "ProviderDocsView/DocsViewProviding.hpp"
#include "ProviderPluginManaging/PluginManaging.hpp"
#include "ProviderPromptSuggestion/PromptSuggestionProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"

namespace kivo::plugin_plugin_manager {

using kernel_core::KernelCoreContainer;
using platform::async::Task;
using platform::log::pub;
using provider_docs_view::DocsEntry;
using provider_docs_view::DocsViewProviding;
using provider_plugin_managing::PluginManaging;
using provider_setting_view::SettingViewProviding;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance(PluginManagerPlugin::defaultPluginID, "PluginManager");
  return instance;
}

// Asked first, so that a service the host does not offer is not reported as a failed lookup.
template <class P>
std::shared_ptr<P> optionalProvider(KernelCoreContainer& kernel) {
  return kernel.hasProvider<P>() ? kernel.resolveProvider<P>() : nullptr;
}

// Shares ownership of the manager and calls it without a null test; onBoot returns before building
// this adapter when there is no manager.
class CapabilityAdapter final : public PluginManagementCapability {
 public:
  explicit CapabilityAdapter(std::shared_ptr<PluginManaging> manager) : manager_(std::move(manager)) {}
  std::vector<provider_plugin_managing::PluginPtr> plugins() const override { return manager_->plugins(); }
  std::optional<std::string> lastErrorDescription() const override { return manager_->lastErrorDescription(); }
  bool isPluginEnabled(const std::string& id) const override { return manager_->isPluginEnabled(id); }
  Task<bool> enablePlugin(std::string id) override { return manager_->enable(std::move(id)); }
  Task<bool> disablePlugin(std::string id) override { return manager_->disable(std::move(id)); }
  std::shared_ptr<provider_plugin_managing::PluginManagingObserverHandle> observe(
      std::function<void(const provider_plugin_managing::PluginManagingEvent&)> callback) override {
    return manager_->addObserver(std::move(callback));
  }

 private:
  std::shared_ptr<PluginManaging> manager_;
};

class DocsAdapter final : public PluginManagerDocsCapability {
 public:
  DocsAdapter(std::shared_ptr<DocsViewProviding> docs, std::function<bool(const std::string&)> isGenerated)
      : docs_(std::move(docs)), isGenerated_(std::move(isGenerated)) {}
  std::optional<DocsEntry> aboutEntry(const std::string& pluginID) const override {
    // onBoot goes on without a docs service, so null is a normal case here and means that no
    // plugin has an entry.
    if (!docs_) return std::nullopt;
    for (auto& entry : docs_->aboutEntries())
      if (entry.id == pluginID) return entry;
    return std::nullopt;
  }
  bool isDefaultAboutProvider(const std::string& pluginID) const override { return isGenerated_(pluginID); }

 private:
  std::shared_ptr<DocsViewProviding> docs_;
  std::function<bool(const std::string&)> isGenerated_;
};

bool hasAboutEntry(const DocsViewProviding& docs, const std::string& id) {
  const auto entries = docs.aboutEntries();
  return std::any_of(entries.begin(), entries.end(), [&](const DocsEntry& entry) { return entry.id == id; });
}

}  // namespace

std::string pluginManagerString(std::string_view key) {
  return localization_kit::KivoLocalization::moduleString(key, PluginManagerPlugin::bundleName);
}

// A factory rather than a constructor, because the callback needs a weak pointer to an observer
// that a shared_ptr already owns. The view model must not be null.
std::shared_ptr<PluginManagementObserver> PluginManagementObserver::make(std::shared_ptr<PluginManagementCapability> capability,
                                                                         std::shared_ptr<PluginManagementViewModel> viewModel) {
  auto observer = std::make_shared<PluginManagementObserver>();
  observer->capability_ = std::move(capability);
  observer->viewModel_ = viewModel;
  // Fills the model now, so the page does not have to wait for a first event.
  viewModel->refresh();
  // Held weakly, so the subscription does not keep alive the observer that holds its handle.
  std::weak_ptr<PluginManagementObserver> weak = observer;
  observer->handle_ = observer->capability_->observe([weak](const provider_plugin_managing::PluginManagingEvent&) {
    const auto self = weak.lock();
    if (!self) return;
    if (const auto model = self->viewModel_.lock()) model->refresh();
  });
  return observer;
}

// The handle is taken out before it is cancelled, so a second call cancels nothing. A callback
// that still arrives afterwards finds no model and does nothing.
void PluginManagementObserver::stop() {
  if (const auto handle = std::exchange(handle_, nullptr)) handle->cancel();
  viewModel_.reset();
}

// id_ is declared before metadata_ and so is initialised first, by copy; the other order would
// build it from a moved-from string.
PluginManagerPlugin::PluginManagerPlugin(std::string id, EntryVisibility entryVisibility, kernel_core::PluginEnablePolicy policy)
    : id_(id),
      metadata_(std::move(id), pluginManagerString("Plugin Manager"), pluginManagerString("Manage all registered plugins."), "1.0.0",
                kernel_core::PluginCategory::system, kernel_core::PluginStage::stable, policy, {}),
      entryVisibility_(entryVisibility) {}

void PluginManagerPlugin::onRegister(KernelCoreContainer& kernel) {
  if (const auto docs = optionalProvider<DocsViewProviding>(kernel))
    docs->registerManualEntry(DocsEntry{id_, metadata_.name, [] { return ui_core::AnyView(PluginManagerManualView{}); }});
}

// The settings service and the plugin manager are required, and boot stops before building
// anything when one is missing. The docs service is optional: its absence is logged and the
// adapter copes with null.
void PluginManagerPlugin::onBoot(KernelCoreContainer& kernel) {
  const auto settings = optionalProvider<SettingViewProviding>(kernel);
  if (!settings) {
    logger().error(pub(t()), " SettingViewProviding not found");
    return;
  }
  const auto manager = optionalProvider<PluginManaging>(kernel);
  if (!manager) {
    logger().error(pub(t()), " PluginManaging not found");
    return;
  }
  const auto docs = optionalProvider<DocsViewProviding>(kernel);
  if (!docs) logger().error(pub(t()), " DocsViewProviding not found");

  auto capability = std::make_shared<CapabilityAdapter>(manager);
  // The plugin holds the view model, which is given this predicate through the docs adapter; a
  // strong pointer here could close an ownership cycle.
  std::weak_ptr<PluginManagerPlugin> weak = weak_from_this();
  auto docsCapability = std::make_shared<DocsAdapter>(docs, [weak](const std::string& id) {
    const auto self = weak.lock();
    if (!self) return false;
    // The list is read at call time, so pages that onReady generates later are recognised too.
    const auto& ids = self->generatedAboutPluginIDs_;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  });
  auto model = std::make_shared<PluginManagementViewModel>(capability, std::move(docsCapability));
  if (observer_) observer_->stop();
  observer_ = PluginManagementObserver::make(capability, model);
  capability_ = std::move(capability);
  viewModel_ = std::move(model);
  settingsProvider_ = settings;
}

void PluginManagerPlugin::onReady(KernelCoreContainer& kernel) {
  if (viewModel_) viewModel_->refresh();
  updateSettingsEntry(kernel);
  const auto docs = optionalProvider<DocsViewProviding>(kernel);
  if (!docs) return;
  for (const auto& plugin : kernel.allPlugins()) {
    const std::string pluginID = plugin->id();
    // A page that already exists, such as one the plugin registered itself, is kept.
    if (hasAboutEntry(*docs, pluginID)) continue;
    auto metadata = plugin->metadata();
    const bool enabled = kernel.isPluginEnabled(pluginID);
    // Copied before metadata is moved into the closure, which then owns what the page needs and
    // asks neither plugin nor kernel again.
    const std::string name = metadata.name;
    docs->registerAboutEntry(DocsEntry{pluginID, name, [metadata = std::move(metadata), enabled] {
                                         return ui_core::AnyView(PluginDefaultAboutView{metadata, enabled});
                                       }});
    generatedAboutPluginIDs_.push_back(pluginID);
  }
}

// Under onlyWhenConfigurablePluginsExist, one listed plugin whose policy the user may override is
// enough; the loop makes no exception for this plugin itself.
bool PluginManagerPlugin::shouldShowSettingsEntry(KernelCoreContainer& kernel) const {
  if (entryVisibility_ == EntryVisibility::always) return true;
  for (const auto& plugin : kernel.allPlugins())
    if (kernel_core::allowsUserOverride(plugin->metadata().policy)) return true;
  return false;
}

// Moves the registered state to the wanted one and acts on a difference alone: wanted true with
// the flag false registers, and a second call with nothing changed returns at the comparison.
void PluginManagerPlugin::updateSettingsEntry(KernelCoreContainer& kernel) {
  const auto& settings = settingsProvider_;
  if (!viewModel_ || !settings) return;
  const bool show = shouldShowSettingsEntry(kernel);
  if (show == isSettingsEntryRegistered_) return;
  if (!show) {
    settings->unregisterEntries({settingsEntryID});
    isSettingsEntryRegistered_ = false;
    // The suggestion opens the entry just removed, so it goes too.
    if (const auto suggestions = optionalProvider<provider_prompt_suggestion::PromptSuggestionProviding>(kernel))
      suggestions->unregister(browseSuggestionID());
    return;
  }
  // The page closure shares ownership of the view model, so the model can outlive viewModel_ while
  // the entry is kept.
  settings->registerEntries({provider_setting_view::SettingEntryItem(
      settingsEntryID, pluginManagerString("Plugin Manager"), "puzzlepiece.extension", 3, std::nullopt,
      [model = viewModel_] { return ui_core::AnyView(PluginManagementView{model}); })});
  isSettingsEntryRegistered_ = true;
  registerBrowseSuggestion(kernel, false);
}

// Start and stop rebuild the same suggestion under the same id; requiresEnable is the one thing
// that differs. A host without a suggestion service is accepted.
void PluginManagerPlugin::registerBrowseSuggestion(KernelCoreContainer& kernel, bool requiresEnable) {
  using namespace provider_prompt_suggestion;
  const auto suggestions = optionalProvider<PromptSuggestionProviding>(kernel);
  if (!suggestions) return;
  const std::string title = pluginManagerString("Browse Plugins");
  PromptSuggestion suggestion(browseSuggestionID(), title, std::nullopt, 90000, "puzzlepiece.extension",
                              PromptSuggestionAction{PromptSuggestionAction::OpenSettingsTab{settingsEntryID}},
                              PromptSuggestionVisibility::always, PromptSuggestionStyle::additive, PromptSuggestionScope::global());
  suggestion.pluginID = id_;
  suggestion.requiresEnable = requiresEnable;
  suggestions->registerSuggestion(std::move(suggestion));
}

Task<void> PluginManagerPlugin::onStart(KernelCoreContainer& kernel) {
  if (isSettingsEntryRegistered_) registerBrowseSuggestion(kernel, false);
  co_return;
}

// The suggestion is not withdrawn on stop but registered again as needing the plugin enabled;
// onStart turns that back.
Task<void> PluginManagerPlugin::onStop(KernelCoreContainer& kernel) {
  if (isSettingsEntryRegistered_) registerBrowseSuggestion(kernel, true);
  co_return;
}

void PluginManagerPlugin::onShutdown(KernelCoreContainer& kernel) {
  // Events are cut off first, before the model and the capability they use are released.
  if (observer_) observer_->stop();
  observer_.reset();
  viewModel_.reset();
  capability_.reset();
  settingsProvider_.reset();
  isSettingsEntryRegistered_ = false;
  // Resolved afresh, since settingsProvider_ is already released, and asked whether or not the
  // entry had been registered.
  if (const auto settings = optionalProvider<SettingViewProviding>(kernel)) settings->unregisterEntries({settingsEntryID});
  // Both whole lists go, the other plugins' pages included: the kernel is stopping.
  if (const auto docs = optionalProvider<DocsViewProviding>(kernel)) {
    docs->setAboutEntries({});
    docs->setManualEntries({});
  }
  generatedAboutPluginIDs_.clear();
}

// Uses nothing from boot: both removals go by ids derived from id_, so they do not depend on what
// onShutdown has released.
void PluginManagerPlugin::onUnregister(KernelCoreContainer& kernel) {
  if (const auto suggestions = optionalProvider<provider_prompt_suggestion::PromptSuggestionProviding>(kernel))
    suggestions->unregister(browseSuggestionID());
  if (const auto docs = optionalProvider<DocsViewProviding>(kernel)) docs->removeEntry(id_);
}

}  // namespace kivo::plugin_plugin_manager
