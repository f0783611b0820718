#include "KivoUI/Glass/HoverContainers.hpp"

#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUICore/WindowChrome.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

constexpr Animation hoverCurve = Animation::easeOut(0.15);
constexpr Animation openCurve = Animation::easeOut(0.2);

void observe(ViewContext& context, const KivoTheme& theme, const std::shared_ptr<HoverCoordinator>& coordinator) {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  context.observe(coordinator);
}

// The click of a status-bar or sidebar item with a detail: closes its popover and releases the id,
// or clears any other detail, opens and claims the id.
std::function<void()> toggleOnClick(State<bool> presented, std::shared_ptr<HoverCoordinator> coordinator, std::string id, bool reduced) {
  return [presented, coordinator = std::move(coordinator), id = std::move(id), reduced] {
    KivoMotion::withOptionalAnimation(detail::unlessReduced(reduced, openCurve), [&] {
      if (presented.get()) {
        presented.set(false);
        coordinator->hide(id);
      } else {
        coordinator->hideAll();
        presented.set(true);
        coordinator->show(id);
      }
    });
  };
}

// The tinted item: the shape takes the pointer, the fill fades in while hovered or open.
AnyView chromeItem(AnyView content, ShapeOutline outline, bool hovered, bool presented, const Color& hoverFill, const Color& openFill,
                   bool reduced, State<bool> hoveredState) {
  const bool tinted = hovered || presented;
  return content.contentShape(outline)
      .background(If(tinted, Shape(outline, Paint(presented ? openFill : hoverFill)).transition(Transition::opacity())))
      .animation(detail::unlessReduced(reduced, hoverCurve), tinted)
      .onHover([hoveredState, reduced](bool over) {
        KivoMotion::withOptionalAnimation(detail::unlessReduced(reduced, hoverCurve), [&] { hoveredState.set(over); });
      });
}

}  // namespace

HoverContainerLook hoverContainerLook(const KivoUITheme& theme, HoverContainerChrome chrome) {
  if (chrome == HoverContainerChrome::statusBar) return {theme.emphasisText(), theme.hoverFill(), theme.selectionFill()};
  return {theme.textPrimary(), theme.textPrimary().withOpacity(0.08), theme.primary().withOpacity(0.14)};
}

StatusBarHoverContainer StatusBarHoverContainer::text(std::optional<std::string> title, std::string detailText, std::string id,
                                                      AnyView content) {
  struct TextDetail {
    KivoTheme theme;
    std::optional<std::string> title;
    std::string detailText;
    AnyView body(ViewContext& context) const {
      for (const auto& object : theme.observedObjects()) context.observe(object);
      const UIThemePtr& current = theme.wrappedValue();
      AnyView heading;
      if (title) heading = Text(*title).font(AppTypography::footnoteMedium).foregroundColor(current->textPrimary());
      return VStack({heading, SelectableText(detailText).font(AppTypography::caption).foregroundColor(current->textSecondary())},
                    {.alignment = HorizontalAlignment::leading, .spacing = 8});
    }
  };
  StatusBarHoverContainer container;
  container.detailView = AnyView(TextDetail{{}, std::move(title), std::move(detailText)});
  container.content = std::move(content);
  container.id = std::move(id);
  return container;
}

AnyView StatusBarHoverContainer::body(ViewContext& context) const {
  observe(context, theme, coordinator);
  const auto presented = context.state(false);
  const auto hovered = context.state(false);
  const bool reduced = motionReduced(context);
  const UIThemePtr& current = theme.wrappedValue();
  const HoverContainerLook look = hoverContainerLook(*current, chrome);
  AnyView item = chromeItem(content.font(AppTypography::caption2).foregroundColor(look.content), ShapeOutline::roundedRectangle(8),
                            hovered.get(), presented.get(), look.hoverFill, look.openFill, reduced, hovered);
  if (!detailView) return item;
  item = item.onTapGesture(toggleOnClick(presented, coordinator, id, reduced));
  AnyView popover = detailView->onHover([coordinator = coordinator, id = id](bool over) {
                                 if (over) coordinator->show(id);
                               })
                        .padding(24)
                        .frame(FlexibleFrame{.minWidth = popoverWidth,
                                             .maxWidth = popoverWidth,
                                             .minHeight = popoverMinHeight > 0 ? std::optional(popoverMinHeight) : std::nullopt});
  popover = appThemedAppearance(appSurface(popover, AppSurfaceStyle::of(AppSurfaceStyle::Kind::popover), 12, current->divider(), 1))
                .background(AnyView(ThemeWindowAppearanceBridge{}));
  const bool shouldShow = coordinator->visibleID() == id;
  return compatPopover(item, presented.binding(), popoverRectAnchor, arrowEdge, [popover] { return popover; }).onChange(coordinator->visibleID(), [presented, shouldShow] {
    presented.set(shouldShow);
  });
}

SidebarToolbarHoverContainer SidebarToolbarHoverContainer::button(std::string id, std::optional<std::string> tooltip,
                                                                  std::function<void()> action, AnyView label) {
  SidebarToolbarHoverContainer container;
  container.content = Button(std::move(label), std::move(action));
  container.id = std::move(id);
  container.tooltip = std::move(tooltip);
  return container;
}

AnyView SidebarToolbarHoverContainer::body(ViewContext& context) const {
  observe(context, theme, coordinator);
  const auto presented = context.state(false);
  const auto hovered = context.state(false);
  const bool reduced = motionReduced(context);
  const HoverContainerLook look = hoverContainerLook(*theme.wrappedValue(), HoverContainerChrome::titleToolbar);
  AnyView item = chromeItem(content, ShapeOutline::roundedRectangle(cornerRadius), hovered.get(), presented.get(), look.hoverFill,
                            look.openFill, reduced, hovered);
  if (!detailView) return tooltip ? item.help(*tooltip) : item;
  AnyView popover = detailView->onHover([coordinator = coordinator, id = id](bool over) {
    if (over) coordinator->show(id);
  });
  return compatPopover(item.onTapGesture(toggleOnClick(presented, coordinator, id, reduced)), presented.binding(),
                       popoverRectAnchor, Edge::leading, [popover] { return popover; });
}

AnyView SpaceAwarePopoverWindowConfigurator::body(ViewContext& context) const {
  std::weak_ptr<WindowChrome> window = context.environment().get<WindowChromeKey>();
  return Rectangle(clearColor).allowsHitTesting(false).accessibilityHidden().onAppear([window] {
    if (const auto target = window.lock()) target->showOnEveryWorkspaceAboveFullScreen();
  });
}

AnyView HoverableContainerView::body(ViewContext& context) const {
  context.observe(coordinator);
  const auto presented = context.state(false);
  const bool reduced = motionReduced(context);
  const bool open = presented.get();
  auto onHover = [coordinator = coordinator, id = id](bool over) { coordinator->setHover(id, over); };
  AnyView popover = detailView.onHover(onHover)
                        .padding(12)
                        .frame(popoverWidth, std::nullopt)
                        .background(AnyView(SpaceAwarePopoverWindowConfigurator{}));
  const bool shouldShow = coordinator->visibleID() == id;
  return compatPopover(content
                           .background(open ? Rectangle(detail::platformColor(context, detail::selectedContentBackgroundColor()).withOpacity(0.2))
                                            : AnyView())
                           .animation(detail::unlessReduced(reduced, openCurve), open)
                           .onHover(onHover),
                       presented.binding(), popoverRectAnchor, Edge::leading, [popover] { return popover; })
      // Follows the coordinator: opens when it names this view, closes when it moves on.
      .onAppear([presented, shouldShow] {
        if (shouldShow) presented.set(true);
      })
      .onChange(coordinator->visibleID(),
                [presented, shouldShow, reduced] {
                  if (presented.get() == shouldShow) return;
                  KivoMotion::withOptionalAnimation(detail::unlessReduced(reduced, openCurve), [&] { presented.set(shouldShow); });
                })
      // A popover closed by the platform (a click outside, Escape) releases the id it still holds.
      .onChange(open, [open, coordinator = coordinator, id = id] {
        if (!open && coordinator->visibleID() == id) coordinator->hide(id);
      });
}

}  // namespace kivo::kivo_ui
