/*
 * Turns the bootstrapper's state into what a window shows. `HostKernelState` republishes each
 * state change, `HostRootWindowView` observes it and picks the loading, failure or ready screen,
 * and the window's appearance asks for the boot that drives those changes. `HostWindowEnvironment`
 * sets the colour scheme and reduced motion for the content it wraps, and
 * `makeHostSettingsContent` builds the settings view from the kernel's providers.
 */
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
#include "KivoUI/AppEmptyState.hpp"
#include "KivoUI/AppTheme.hpp"
#include "KivoUI/KivoUIThemeRegistry.hpp"
#include "KivoUI/SystemAppearance.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::kivo_desktop {

using namespace ui_core;
using kivo_factory::KernelBootstrapper;

namespace {

// One line as each screen of the main window appears (what the launch benchmarks time).
AnyView loggingAppearance(AnyView view, std::string screen) {
  // The name is captured by value because the callback runs later, when the screen appears.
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
  // The model owns the bootstrapper, and the bootstrapper keeps this callback. A strong reference
  // here would form a cycle that keeps both alive; with the weak one, changes after the model is
  // gone are ignored.
  std::weak_ptr<HostKernelState> weak = model;
  bootstrapper->observeState([weak](const KernelBootstrapper::State& state) {
    if (const auto self = weak.lock()) self->publish(self->state_, state);
  });
  return model;
}

void HostKernelState::boot() {
  const auto& state = bootstrapper_->state();
  // Every window calls this when it appears, so a second window opened while the first one's boot
  // is running, or after it is done, must not start another. After a failure a newly appearing
  // window does boot again.
  if (std::holds_alternative<KernelBootstrapper::Booting>(state) || std::holds_alternative<KernelBootstrapper::Ready>(state))
    return;
  // The task captures the bootstrapper rather than `this`, so it does not depend on this object's
  // lifetime.
  platform::async::spawn([bootstrapper = bootstrapper_]() -> platform::async::Task<void> { co_await bootstrapper->boot(); });
}

// Does not check the state itself; the view offers it only on the failure screen.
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
  // Without this the window would stay on its first screen, since nothing would evaluate the body
  // again when the state changes.
  context.observe(kernel_);
  const auto& identity = kernel_->bootstrapper()->manifest().identity;
  const auto& manifest = kernel_->bootstrapper()->manifest();
  const auto& state = kernel_->state();
  AnyView content;
  if (const auto* ready = std::get_if<KernelBootstrapper::Ready>(&state)) {
    AnyView main = makeContent_ ? makeContent_(*ready->kernel) : AnyView();
    // Covers both a missing `makeContent_` and one that returns an empty handle, so the overlays
    // below have a view to attach to.
    if (!main) main = EmptyView();
    // The marker takes no hits and draws nothing; it tells a screen reader (and tests) that the
    // window's content is there.
    const AnyView marker = Rectangle(clearColor)
                               .frame(1, 1)
                               .allowsHitTesting(false)
                               .accessibilityElement(AccessibilityChildBehavior::ignore)
                               .accessibilityLabel(identity.appName + role_.readyLabelSuffix)
                               .accessibilityIdentifier(identity.accessibilityPrefix + role_.readySuffix);
    main = main.overlay(marker, Alignment::topLeading());
    // The settings window gets neither bridge, so the main window's minimum size is not applied to
    // it. The bridges lie over the content, and hit testing is off so that clicks reach what is
    // below.
    if (!role_.isSettings) {
      std::vector<AnyView> bridges{HostToolbarPlacementBridge::view(identity.appName)};
      if (identity.mainWindowMinimumSize) bridges.push_back(HostMinimumSizeBridge::view(*identity.mainWindowMinimumSize));
      main = main.overlay(ZStack(std::move(bridges)).allowsHitTesting(false));
    }
    // Each of the three screens has its own identity, so a change of state replaces the screen
    // instead of updating the old one in place.
    content = loggingAppearance(main, role_.screenName).id(Identity("ready"));
  } else if (const auto* failed = std::get_if<KernelBootstrapper::Failed>(&state)) {
    // The button's callback holds the state weakly, so a failure view that outlives it does not
    // keep it alive and its retry does nothing.
    std::weak_ptr<HostKernelState> weak = kernel_;
    content = AnyView(HostBootstrapFailureView(failed->report, identity.appName, dataDirectory_,
                                               [weak] {
                                                 if (const auto kernel = weak.lock()) kernel->retry();
                                               },
                                               failureActions_))
                  .id(Identity("failed"));
    content = loggingAppearance(content, "the failure screen");
  } else {
    // Reached for every state other than ready and failed, so an idle kernel shows the loading
    // screen even before its boot starts. The brand overlay is optional; without it an empty view
    // is passed.
    content = AnyView(HostLoadingView(identity.appName, identity.accessibilityPrefix,
                                      manifest.makeLoadingBrandOverlay ? manifest.makeLoadingBrandOverlay() : AnyView()))
                  .id(Identity("loading"));
    content = loggingAppearance(content, "the loading screen");
  }
  std::weak_ptr<HostKernelState> weak = kernel_;
  const ColorScheme scheme = context.environment().colorScheme;
  if (role_.isSettings) content = content.background(HostWindowTitleGuard::view(kivo_factory::kivoFactoryLocalizedString("Settings")));
  else content = captureWindowOpener(std::move(content));
  return content
      .background(Rectangle(kivo_ui::AppTheme::Colors::windowBackground().resolved(scheme)))
      .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(),
                           .maxHeight = std::numeric_limits<double>::infinity()})
      .onAppear([weak] {
        // Attached to the outer view shared by all three screens, so the boot is requested
        // whichever screen the window opens with. `boot` itself decides whether there is anything
        // to start.
        if (const auto kernel = weak.lock()) kernel->boot();
      });
}

AnyView HostWindowEnvironment::body(ViewContext& context) const {
  const auto registry = kivo_ui::KivoUIThemeRegistry::shared();
  context.observe(registry);
  // The theme decides once a catalog is there, and the system only before that. A dark chrome
  // theme therefore gives a dark window on a light system, while without a catalog the same system
  // gives a light one.
  const bool dark = registry->catalog() ? registry->chromeTheme()->prefersDarkAppearance()
                                        : registry->systemColorScheme() == ColorScheme::dark;
  const bool reduceMotion = kivo_ui::SystemAppearanceResolver::reducesMotion();
  // Only the reduced motion value is changed; the other environment values pass through as they
  // were inherited.
  return content.colorScheme(dark ? ColorScheme::dark : ColorScheme::light)
      .transformEnvironment([reduceMotion](EnvironmentValues& values) { values.systemReduceMotion = reduceMotion; });
}

AnyView makeHostSettingsContent(kernel_core::KernelCoreContainer& kernel) {
  AnyView content;
  if (const auto settings = kernel.resolveProvider<provider_setting_view::SettingViewProviding>())
    content = settings->makeSettingView();
  // Tests the view, not the provider, so a provider that returns an empty view leads to the same
  // placeholder as no provider at all.
  if (!content)
    content = kivo_ui::AppEmptyState::make("gearshape", kivo_ui::ContentText::key("No settings"), std::nullopt,
                                           kivo_ui::AppEmptyState::Size::regular);
  // The placeholder is wrapped too, so it follows the theme like real settings. Without a theme
  // provider the content is returned as it is.
  if (const auto themes = kernel.resolveProvider<provider_theme::ThemeProviding>())
    return AnyView(HostThemeView{themes, std::move(content)});
  return content;
}

}  // namespace kivo::kivo_desktop
