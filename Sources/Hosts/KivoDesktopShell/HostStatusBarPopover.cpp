#include "KivoDesktopShell/HostStatusBarPopover.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoDesktopShell/HostThemeView.hpp"
#include "KivoDesktopShell/HostWindowOpener.hpp"
#include "KivoFactory/KivoFactoryBundle.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"
#include "ProviderMenuBar/MenuBarProviding.hpp"
#include "ProviderStorage/MainBundle.hpp"
#include "ProviderTheme/ThemeProviding.hpp"

namespace kivo::kivo_desktop {

using namespace ui_core;
using kivo_factory::HostStatusMenuItem;

HostStatusBarPopoverLayout HostStatusBarPopoverLayout::make(const HostStatusBarHeights& heights, double maximumContentHeight,
                                                            bool hasPluginItems) {
  HostStatusBarPopoverLayout layout;
  layout.availablePluginHeight = std::max(maximumContentHeight - heights.header - heights.menu, 160.0);
  layout.pluginSectionHeight = heights.pluginContent > 0 ? std::min(heights.pluginContent, layout.availablePluginHeight) : 0;
  layout.isScrollable = heights.pluginContent > layout.availablePluginHeight + 0.5;
  if (heights.header > 0 && heights.menu > 0)
    layout.totalHeight = heights.header + heights.menu + (hasPluginItems ? layout.pluginSectionHeight : 0);
  return layout;
}

double hostStatusBarMaximumContentHeight(std::optional<double> screenVisibleHeight, double popoverMaximumHeight) {
  const double screen = screenVisibleHeight ? *screenVisibleHeight - 32 : 868;
  return std::min(screen, popoverMaximumHeight);
}

std::optional<double> HostStatusBarPopupHeight::update(double reported) {
  const double height = std::min(std::max(reported, 1.0), maximum_);
  if (desired_ && std::abs(*desired_ - height) < 0.5) return std::nullopt;
  desired_ = height;
  return height;
}

namespace {

// Behind a view: its height (plus `extra`), stored into `target` on a later turn of the main actor
// (never inside the layout pass) whenever it is above 0 and half a point or more away from the one
// stored.
AnyView heightReporter(State<double> target, double extra = 0) {
  return GeometryReader([target, extra](Size size) {
    const double height = size.height + extra;
    auto report = [target, height] {
      platform::async::MainActor::post([target, height] {
        if (height > 0 && std::abs(target.get() - height) >= 0.5) target.set(height);
      });
    };
    return Rectangle(clearColor).allowsHitTesting(false).onAppear(report).onChange(height, report);
  });
}

// One host menu row: the title in 13 points across the whole width; red for a destructive item,
// white on the selection colour under the pointer. A click asks the shared window opener for the
// item's window, then runs its action.
struct HostMenuItemRow {
  HostStatusMenuItem item;
  std::string prefix;

  AnyView body(ViewContext& context) const {
    const auto hovering = context.state(false);
    const auto theme = kivo_ui::observeTheme(context);
    const Color title = hovering.get()       ? Color{1, 1, 1, 1}
                        : item.isDestructive ? theme->error()
                                             : kivo_ui::detail::primaryLabel(context);
    const Color fill =
        hovering.get() ? kivo_ui::detail::platformColor(context, kivo_ui::AppTheme::Colors::accent()) : clearColor;
    AnyView label = HStack({Text(item.title).font(Font::system(13, FontWeight::regular)).foregroundColor(title).padding(EdgeSet::horizontal, 16),
                            Spacer()},
                           {.alignment = VerticalAlignment::center, .spacing = 12})
                        .padding(EdgeSet::vertical, 10)
                        .contentShape(ShapeOutline::rectangle());
    return Button(label,
                  [window = item.windowID, action = item.action] {
                    if (window) HostWindowOpener::shared().openWindow(*window);
                    if (action) action();
                  })
        .background(Rectangle(fill))
        .onHover([hovering](bool over) { hovering.set(over); })
        .accessibilityLabel(item.title)
        .accessibilityIdentifier(item.accessibilityIdentifier.value_or(prefix + ".menu-item"));
  }
};

// The fading edge at the top or bottom of the plugins' scrolling rows, shown or hidden at once (the
// windows run no animation clock for a fade); it takes no hits.
AnyView edgeIndicator(const kivo_ui::KivoUITheme& theme, bool top, bool visible, bool chevron) {
  const Color surface = theme.surface();
  AnyView fade = Rectangle(LinearGradient{{surface.withOpacity(0), surface},
                                          top ? UnitPoint::bottom() : UnitPoint::top(),
                                          top ? UnitPoint::top() : UnitPoint::bottom()})
                     .frame(std::nullopt, 20);
  if (chevron)
    fade = fade.overlay(Symbol("chevron.down").font(Font::system(12, FontWeight::semibold)).foregroundColor(theme.textSecondary()).padding(EdgeSet::bottom, 1),
                        Alignment::bottom());
  return fade.opacity(visible ? 1 : 0).allowsHitTesting(false);
}

// The plugins' popup items between dividers, scrolling once taller than the room they have.
struct HostStatusBarPopupSection {
  std::shared_ptr<provider_menu_bar::MenuBarProviding> menuBar;
  double width = 0;
  double sectionHeight = 0;
  State<double> contentHeight;

  AnyView body(ViewContext& context) const {
    // Drawn again at every event of the registry while on screen.
    const ObservedRevision observation(context);
    const auto offset = context.state(0.0);
    const auto theme = kivo_ui::observeTheme(context);
    const auto items = menuBar->popupItems();
    std::weak_ptr<provider_menu_bar::MenuBarProviding> weak = menuBar;
    const auto follow = [&observation, weak](AnyView view) {
      return observation.follow(std::move(view), [weak](std::function<void()> bump) -> ObservedRevision::Handle {
        const auto registry = weak.lock();
        if (!registry) return nullptr;
        return registry->observe([bump = std::move(bump)](provider_menu_bar::MenuBarEvent) { bump(); });
      });
    };
    if (items.empty()) return follow(Rectangle(clearColor).frame(std::nullopt, 0));
    std::vector<AnyView> rows;
    for (const auto& item : items) {
      AnyView row = item.makeView ? item.makeView() : EmptyView();
      rows.push_back(row.frame(FlexibleFrame{.maxWidth = infinity}).fixedSize(false, true).id(item.id));
      if (item.id != items.back().id) rows.push_back(AnyView(kivo_ui::AppDivider{}));
    }
    // The rows scroll in what the section leaves inside its two dividers.
    const double scrollHeight = std::max(0.0, sectionHeight - 2);
    const auto edges = HostStatusBarScrollEdges::make(offset.get(), scrollHeight, contentHeight.get() - 2);
    const bool above = edges.above;
    const bool below = edges.below;
    // The section's natural height: its rows and the two dividers around them (one point each).
    AnyView scroll = ScrollView(VStack(std::move(rows), {.spacing = 0}).frame(width, std::nullopt).background(heightReporter(contentHeight, 2)))
                         .onScrollOffsetChange([offset](Point point) { offset.set(point.y); })
                         .frame(std::nullopt, scrollHeight)
                         .overlay(edgeIndicator(*theme.wrappedValue(), true, above, false), Alignment::top())
                         .overlay(edgeIndicator(*theme.wrappedValue(), false, below, true), Alignment::bottom());
    return follow(VStack({AnyView(kivo_ui::AppDivider{}), scroll, AnyView(kivo_ui::AppDivider{})},
                         {.spacing = 0}));
  }
};

std::string versionLine() {
  const auto version = provider_storage::mainBundle().shortVersion.value_or("1.0.0");
  std::string line = kivo_factory::kivoFactoryLocalizedString("v%@");
  if (const auto at = line.find("%@"); at != std::string::npos) line.replace(at, 2, version);
  return line;
}

}  // namespace

HostStatusBarHostView::HostStatusBarHostView(kivo_factory::HostIdentity identity, kivo_factory::HostStatusBarConfiguration configuration,
                                             std::shared_ptr<provider_menu_bar::MenuBarProviding> menuBar,
                                             std::weak_ptr<kernel_core::KernelCoreContainer> kernel, double maximumContentHeight,
                                             std::function<void(double)> onContentHeight)
    : identity_(std::move(identity)),
      configuration_(std::move(configuration)),
      menuBar_(std::move(menuBar)),
      kernel_(std::move(kernel)),
      maximumContentHeight_(maximumContentHeight),
      onContentHeight_(std::move(onContentHeight)) {}

AnyView HostStatusBarHostView::body(ViewContext& context) const {
  const auto headerHeight = context.state(0.0);
  const auto menuHeight = context.state(0.0);
  const auto pluginHeight = context.state(0.0);
  const auto theme = kivo_ui::observeTheme(context);
  const bool hasPluginItems = menuBar_ && !menuBar_->popupItems().empty();
  const auto layout = HostStatusBarPopoverLayout::make({headerHeight.get(), menuHeight.get(), pluginHeight.get()},
                                                      maximumContentHeight_, hasPluginItems);

  AnyView accessory;
  if (const auto kernel = kernel_.lock(); kernel && configuration_.headerAccessory) accessory = configuration_.headerAccessory(*kernel);
  AnyView header = VStack({HStack({VStack({Text(identity_.appName).font(Font::system(15, FontWeight::semibold)).foregroundColor(theme->textPrimary()),
                                           Text(versionLine()).font(Font::system(10, FontWeight::regular)).foregroundColor(theme->textSecondary())},
                                          {.alignment = HorizontalAlignment::leading, .spacing = 2}),
                                   Spacer(), accessory},
                                  {.alignment = VerticalAlignment::center, .spacing = 12})},
                          {.spacing = 12})
                       .padding(12)
                       .background(heightReporter(headerHeight));

  AnyView section;
  if (menuBar_)
    section = AnyView(HostStatusBarPopupSection{menuBar_, configuration_.popoverWidth, layout.pluginSectionHeight, pluginHeight});

  std::vector<AnyView> rows;
  const auto items = configuration_.resolvedMenuItems(identity_);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) rows.push_back(AnyView(kivo_ui::AppDivider{}));
    rows.push_back(AnyView(HostMenuItemRow{items[i], identity_.accessibilityPrefix}).id(static_cast<std::int64_t>(i)));
  }
  AnyView menu = VStack(std::move(rows), {.spacing = 0}).background(heightReporter(menuHeight));

  const double total = layout.totalHeight;
  auto report = [tell = onContentHeight_, total] {
    if (total > 0 && tell) tell(total);
  };
  return VStack({header, section, menu}, {.spacing = 0})
      .frame(configuration_.popoverWidth, std::nullopt, Alignment::top())
      .background(Rectangle(theme->surface()))
      .onAppear(report)
      .onChange(total, report);
}

AnyView HostStatusBarPopoverRoot::body(ViewContext& context) const {
  context.observe(kernel);
  const auto& manifest = kernel->bootstrapper()->manifest();
  const auto configuration = manifest.features.statusBar.value_or(kivo_factory::HostStatusBarConfiguration{
      .statusViewHeight = 20, .popoverWidth = 300, .popoverMaximumHeight = 800, .activatesApplication = true});
  const auto* ready = std::get_if<kivo_factory::KernelBootstrapper::Ready>(&kernel->state());
  const auto running = ready ? ready->kernel : nullptr;
  AnyView view(HostStatusBarHostView(manifest.identity, configuration,
                                     running ? running->resolveProvider<provider_menu_bar::MenuBarProviding>() : nullptr, running,
                                     maximumContentHeight, onContentHeight));
  if (!running) return view;
  // The theme view synchronizes the shared theme as it appears.
  if (const auto themes = running->resolveProvider<provider_theme::ThemeProviding>()) view = AnyView(HostThemeView{themes, std::move(view)});
  return configuration.wrapPopup ? configuration.wrapPopup(std::move(view), *running) : view;
}

}  // namespace kivo::kivo_desktop
