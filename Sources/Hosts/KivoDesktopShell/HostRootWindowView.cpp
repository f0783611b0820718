#include "KivoDesktopShell/HostRootWindowView.hpp"

#include <limits>
#include <utility>
#include <variant>

#include "KivoDesktopShell/HostLoadingView.hpp"
#include "KivoDesktopShell/HostThemeView.hpp"
#include "KivoDesktopShell/HostWindowBridges.hpp"
#include "KivoDesktopShell/HostWindowOpener.hpp"
#include "KivoFactory/KivoFactoryBundle.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/ChromeDecorations.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginToast/ToastCenter.hpp"
#include "PluginToast/ToastOverlay.hpp"
#include "ProviderPluginManaging/PluginManaging.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderTheme/ThemeProviding.hpp"
#include "ProviderToast/ToastProviding.hpp"

namespace kivo::kivo_desktop {

using namespace ui_core;
using kivo_factory::KernelBootstrapper;

namespace {

// One line as each screen of the main window appears (what the launch benchmarks time).
AnyView loggingAppearance(AnyView view, std::string screen) {
  return view.onAppear([screen] {
    static const platform::log::Logger logger("com.vorlane.kivo", "window");
    logger.info("Main window shows ", platform::log::pub(screen));
  });
}

}  // namespace

std::shared_ptr<HostKernelState> HostKernelState::follow(std::shared_ptr<KernelBootstrapper> bootstrapper) {
  auto model = std::shared_ptr<HostKernelState>(new HostKernelState);
  model->bootstrapper_ = bootstrapper;
  model->state_ = bootstrapper->state();
  std::weak_ptr<HostKernelState> weak = model;
  bootstrapper->observeState([weak](const KernelBootstrapper::State& state) {
    if (const auto self = weak.lock()) self->publish(self->state_, state);
  });
  return model;
}

void HostKernelState::boot() {
  const auto& state = bootstrapper_->state();
  if (std::holds_alternative<KernelBootstrapper::Booting>(state) || std::holds_alternative<KernelBootstrapper::Ready>(state))
    return;
  platform::async::spawn([bootstrapper = bootstrapper_]() -> platform::async::Task<void> { co_await bootstrapper->boot(); });
}

void HostKernelState::retry() {
  platform::async::spawn([bootstrapper = bootstrapper_]() -> platform::async::Task<void> { co_await bootstrapper->retry(); });
}

HostRootWindowView::HostRootWindowView(std::shared_ptr<HostKernelState> kernel, MakeContent makeContent,
                                       std::filesystem::path dataDirectory, HostFailureActions failureActions,
                                       HostWindowRole role)
    : kernel_(std::move(kernel)),
      makeContent_(std::move(makeContent)),
      dataDirectory_(std::move(dataDirectory)),
      failureActions_(std::move(failureActions)),
      role_(std::move(role)) {}

AnyView HostRootWindowView::body(ViewContext& context) const {
  context.observe(kernel_);
  const auto& identity = kernel_->bootstrapper()->manifest().identity;
  const auto& manifest = kernel_->bootstrapper()->manifest();
  const auto& state = kernel_->state();
  AnyView content;
  if (const auto* ready = std::get_if<KernelBootstrapper::Ready>(&state)) {
    AnyView main = makeContent_ ? makeContent_(*ready->kernel) : AnyView();
    if (!main) main = EmptyView();
    // The kernel's toast service for the window's views, and its toasts over the window.
    const auto toasts = ready->kernel->resolveProvider<provider_toast::ToastProviding>();
    if (const auto center = std::dynamic_pointer_cast<plugin_toast::ToastCenter>(toasts))
      main = AnyView(plugin_toast::ToastOverlay{std::move(main), center});
    main = main.environment<provider_toast::ToastProvidingEnvironmentKey>(toasts);
    if (manifest.features.usesReadyMarkerOverlays) {
      // The marker takes no hits and draws nothing; it tells a screen reader (and tests) that the
      // window's content is there.
      const AnyView marker = Rectangle(clearColor)
                                 .frame(1, 1)
                                 .allowsHitTesting(false)
                                 .accessibilityElement(AccessibilityChildBehavior::ignore)
                                 .accessibilityLabel(identity.appName + role_.readyLabelSuffix)
                                 .accessibilityIdentifier(identity.accessibilityPrefix + role_.readySuffix);
      main = main.overlay(marker, Alignment::topLeading());
    } else {
      main = main.accessibilityElement(AccessibilityChildBehavior::contain)
                 .accessibilityIdentifier(identity.accessibilityPrefix + (role_.isSettings ? role_.readySuffix : ".kernel.ready"));
    }
    if (!role_.isSettings) {
      std::vector<AnyView> bridges{AnyView(kivo_ui::ThemeWindowAppearanceBridge{}), HostToolbarPlacementBridge::view(identity.appName)};
      if (identity.mainWindowMinimumSize) bridges.push_back(HostMinimumSizeBridge::view(*identity.mainWindowMinimumSize));
      main = main.overlay(ZStack(std::move(bridges)).allowsHitTesting(false));
    }
    content = loggingAppearance(main, role_.screenName).id(Identity("ready"));
  } else if (const auto* failed = std::get_if<KernelBootstrapper::Failed>(&state)) {
    std::weak_ptr<HostKernelState> weak = kernel_;
    content = AnyView(HostBootstrapFailureView(failed->report, identity.appName, dataDirectory_,
                                               [weak] {
                                                 if (const auto kernel = weak.lock()) kernel->retry();
                                               },
                                               failureActions_))
                  .id(Identity("failed"));
    content = loggingAppearance(content, "the failure screen");
  } else {
    // The brand overlay is the main window's alone.
    const bool brand = !role_.isSettings && manifest.makeLoadingBrandOverlay;
    content = AnyView(HostLoadingView(identity.appName, identity.accessibilityPrefix,
                                      brand ? manifest.makeLoadingBrandOverlay() : AnyView()))
                  .id(Identity("loading"));
    content = loggingAppearance(content, "the loading screen");
  }
  std::weak_ptr<HostKernelState> weak = kernel_;
  const ColorScheme scheme = context.environment().colorScheme;
  if (role_.isSettings) content = content.background(HostWindowTitleGuard::view(kivo_factory::kivoFactoryLocalizedString("Settings")));
  else content = captureWindowOpener(std::move(content));
  return content
      .environment<provider_toast::ToastWindowIDEnvironmentKey>(role_.isSettings ? identity.settingsWindowID : identity.mainWindowID)
      .background(Rectangle(kivo_ui::AppTheme::Colors::windowBackground().resolved(scheme)))
      .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                           .maxHeight = std::numeric_limits<double>::infinity()})
      .onAppear([weak] {
        if (const auto kernel = weak.lock()) kernel->boot();
      });
}

ColorScheme hostWindowColorScheme() {
  const auto& registry = kivo_ui::KivoUIThemeRegistry::shared();
  const bool dark = registry->catalog() ? registry->chromeTheme()->prefersDarkAppearance()
                                        : registry->systemColorScheme() == ColorScheme::dark;
  return dark ? ColorScheme::dark : ColorScheme::light;
}

AnyView HostWindowEnvironment::body(ViewContext& context) const {
  const auto& registry = kivo_ui::KivoUIThemeRegistry::shared();
  context.observe(registry);
  const bool reduceMotion = registry->reducesMotion();
  return content.colorScheme(hostWindowColorScheme())
      .transformEnvironment([reduceMotion](EnvironmentValues& values) { values.systemReduceMotion = reduceMotion; });
}

AnyView makeHostSettingsContent(kernel_core::KernelCoreContainer& kernel) { return makeHostSettingsContent(kernel, {}); }

AnyView makeHostSettingsContent(kernel_core::KernelCoreContainer& kernel, const kivo_factory::HostManifest& manifest) {
  AnyView content;
  if (const auto settings = kernel.resolveProvider<provider_setting_view::SettingViewProviding>())
    content = settings->makeSettingView();
  if (!content)
    content = kivo_ui::AppEmptyState::make("gearshape", kivo_ui::ContentText::key("No settings"), std::nullopt,
                                           kivo_ui::AppEmptyState::Size::regular);
  if (manifest.features.appliesWindowContentIdentifiers)
    content = content.accessibilityIdentifier(manifest.identity.accessibilityPrefix + ".settings.window");
  if (const auto themes = kernel.resolveProvider<provider_theme::ThemeProviding>())
    return AnyView(HostThemeView{themes, std::move(content)});
  return content;
}

AnyView makeHostMainContent(kernel_core::KernelCoreContainer& kernel, const kivo_factory::HostManifest& manifest) {
  if (manifest.makeMainView)
    if (AnyView view = manifest.makeMainView(kernel)) return view;
  if (const auto root = kernel.resolveProvider<provider_root_view::RootViewProviding>())
    if (AnyView view = root->makeComposedContentView()) return view;
  return AnyView(kivo_ui::AppEmptyState::make("square.dashed", kivo_ui::ContentText::key("No content"), std::nullopt,
                                              kivo_ui::AppEmptyState::Size::regular))
      .accessibilityIdentifier(manifest.identity.accessibilityPrefix + ".main.window");
}

// What the main content keeps between evaluations: the assembled content and the revision (one more
// for each plugin switched on or off), which names the content.
class HostMainContentModel final : public ObservableObject {
 public:
  HostMainContentModel(std::weak_ptr<kernel_core::KernelCoreContainer> kernel, std::shared_ptr<const kivo_factory::HostManifest> manifest)
      : kernel_(std::move(kernel)), manifest_(std::move(manifest)) {}
  ~HostMainContentModel() override {
    if (handle_) handle_->cancel();
  }

  // The content built when the view is made. The model follows the plugin manager from then on
  // (once), so the content is assembled again at each switch and kept as it is when it appears:
  // the workbench's first frame stays the frame that follows it.
  const AnyView& content(const std::shared_ptr<HostMainContentModel>& self) {
    if (!handle_)
      if (const auto kernel = kernel_.lock())
        if (const auto plugins = kernel->resolveProvider<provider_plugin_managing::PluginManaging>())
          handle_ = plugins->addObserver([weak = std::weak_ptr(self)](const provider_plugin_managing::PluginManagingEvent& event) {
            if (!std::holds_alternative<provider_plugin_managing::PluginEnabledStateChanged>(event)) return;
            if (const auto model = weak.lock()) model->switched();
          });
    if (!content_) content_ = build();
    return content_;
  }
  std::string identity() const { return std::to_string(revision_); }

 private:
  AnyView build() const {
    const auto kernel = kernel_.lock();
    if (!kernel) return EmptyView();
    return makeHostMainContent(*kernel, *manifest_);
  }
  void switched() {
    AnyView next = build();
    publish(revision_, revision_ + 1);
    content_ = std::move(next);
  }

  std::weak_ptr<kernel_core::KernelCoreContainer> kernel_;
  std::shared_ptr<const kivo_factory::HostManifest> manifest_;
  std::shared_ptr<provider_plugin_managing::PluginManagingObserverHandle> handle_;
  AnyView content_;
  std::int64_t revision_ = 0;
};

AnyView HostMainContentView::body(ViewContext& context) const {
  const auto model = context.state(std::make_shared<HostMainContentModel>(kernel, manifest)).get();
  context.observe(model);
  const auto registry = kivo_ui::KivoUIThemeRegistry::shared();
  context.observe(registry);
  const auto minimum = manifest->identity.mainWindowMinimumSize;
  const auto chrome = registry->chromeTheme();
  const AnyView assembled = model->content(model).id(Identity(model->identity()));
  AnyView stage = GeometryReader([chrome, assembled, minimum](Size size) {
    AnyView content = assembled;
    if (minimum) content = content.frame(FlexibleFrame{.minWidth = minimum->width, .minHeight = minimum->height});
    return ZStack({kivo_ui::backgroundDecorationView(*chrome, size).allowsHitTesting(false),
                   content.frame(size.width, size.height)})
        .frame(size.width, size.height);
  });
  if (const auto themes = kernel->resolveProvider<provider_theme::ThemeProviding>()) stage = AnyView(HostThemeView{themes, std::move(stage)});
  return stage;
}

}  // namespace kivo::kivo_desktop
