/*
 * Composes the workbench window from the provider's current state. The overlay host wraps the root
 * host, which puts the toolbar and activity bar around the split view; that one chooses between
 * rail and main area, and between main content and welcome view. Bodies read the state and hand
 * values down, while drags travel back through callbacks to the provider or the pane, which the
 * bodies observe. Toolbar, activity bar and overlay changes also raise a revision by event kind. A
 * smaller host lays out the configurable provider through RootContentComposer.
 */
#include "WorkbenchRootView/WorkbenchRootViews.hpp"

#include <algorithm>
#include <utility>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Controls/AppSplitDivider.hpp"
#include "KivoUI/Foundation/AppThemeVM.hpp"
#include "KivoUI/Foundation/ChromeDecorations.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "KivoUICore/Views.hpp"
#include "WorkbenchRootView/ConfigurableRootViewProviding.hpp"
#include "WorkbenchRootView/RootContentComposer.hpp"
#include "WorkbenchRootView/WorkbenchLocalization.hpp"
#include "WorkbenchRootView/WorkbenchRootViewProviding.hpp"
#include "WorkbenchRootView/WorkbenchSplitPane.hpp"

namespace kivo::workbench_root_view {

using namespace ui_core;
using provider_root_view::RootViewEvent;
using provider_root_view::RootViewPane;

namespace {

const FlexibleFrame fill{.maxWidth = infinity, .maxHeight = infinity};

// Subscribes to the provider's events of `kinds`, each raising the revision.
ObservedRevision::Subscribe rootEvents(std::shared_ptr<WorkbenchRootViewProviding> provider,
                                       std::vector<RootViewEvent::Kind> kinds) {
  // The subscription holds the provider weakly and gives a null handle when it is already gone.
  // The list of kinds is copied into the observer, so the closure keeps its own for a further
  // subscription.
  std::weak_ptr<WorkbenchRootViewProviding> weak = provider;
  return [weak, kinds = std::move(kinds)](std::function<void()> bump) -> ObservedRevision::Handle {
    const auto root = weak.lock();
    if (!root) return nullptr;
    return root->observe([bump = std::move(bump), kinds](const RootViewEvent& event) {
      if (std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end()) bump();
    });
  };
}

// The stand-by pane the main content observes when the provider has none: never visible.
std::shared_ptr<RootViewPane> standByPane() {
  // The main content view observes and dereferences its pane without a null check, so this object
  // stands in for a missing one and its false visibility keeps it off the screen.
  return std::make_shared<RootViewPane>("workbench.empty", false, AnyView(), 280, 320, infinity);
}

}  // namespace

// The larger side decides, so 1000 by 600 and 600 by 1000 both give 800, and an empty area gives
// 0.
double welcomeGlowRadius(double width, double height) { return 0.8 * std::max(width, height); }

AnyView WorkbenchOverlayHostView::body(ViewContext& context) const {
  const ObservedRevision observation(context);
  AnyView wrapped = AnyView(WorkbenchRootHostView{provider});
  // Each wrapper receives the result of the one before: overlays A and B give B(A(host)). An entry
  // without a wrap function is skipped.
  for (const auto& overlay : provider->overlays())
    if (overlay.wrap) wrapped = overlay.wrap(wrapped);
  return observation.attach(std::move(wrapped), rootEvents(provider, {RootViewEvent::Kind::overlaysChanged}));
}

AnyView WorkbenchRootHostView::body(ViewContext& context) const {
  const ObservedRevision observation(context);
  context.observe(provider);
  // The theme model: a change the registry announces (a chrome theme the background draws, a
  // switch of the system's look) evaluates the host again one turn later.
  const auto& themeModel = kivo_ui::AppThemeVM::shared();
  context.observe(themeModel);
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  const auto& layout = provider->layout();
  std::vector<AnyView> column;
  if (layout.showsToolbar) {
    // The divider is added only together with a toolbar view, so a layout that allows a toolbar
    // but has none starts directly with the row below.
    if (auto toolbar = provider->toolbarView()) {
      // Every region draws inside itself: a page wider than the content area cannot reach it.
      column.push_back(std::move(toolbar).clipped());
      column.push_back(AnyView(kivo_ui::AppDivider{Axis::horizontal}));
    }
  }
  // The split view gets its own copy of the layout, and both parts of the row are clipped so that
  // neither draws over the other.
  column.push_back(HStack({provider->activityBarView().clipped(), AnyView(WorkbenchSplitView{provider, layout}).clipped()}, {.spacing = 0})
                       .frame(fill));
  AnyView host = VStack(std::move(column), {.spacing = 0}).frame(fill).accessibilityIdentifier("root.main");
  // The mystique background wins when both flags are set; with neither, the host adds no
  // background of its own.
  if (layout.usesMystiqueBackground) {
    host = host.background(kivo_ui::chromeBackground(ColorView(clearColor)));
  } else if (layout.usesThemeBackground) {
    host = host.background(ColorView(theme->background()));
  }
  // The window follows the theme's light or dark look; the views inside find the theme model.
  host = kivo_ui::appThemedAppearance(std::move(host))
             .background(AnyView(kivo_ui::ThemeWindowAppearanceBridge{}))
             .environment<kivo_ui::AppThemeVMKey>(themeModel);
  return observation.attach(std::move(host), rootEvents(provider, {RootViewEvent::Kind::toolbarViewChanged,
                                                                   RootViewEvent::Kind::activityBarViewChanged}));
}

AnyView WorkbenchSplitView::body(ViewContext& context) const {
  context.observe(provider);
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  // Called in just one of the branches below, and only while this body runs, so capturing the
  // locals by reference is enough.
  auto mainArea = [&]() -> AnyView {
    if (provider->hasMainContent()) {
      // The resize callback is kept by the views, so it holds the provider weakly and a drag after
      // the provider has gone does nothing.
      std::weak_ptr<WorkbenchRootViewProviding> weak = provider;
      auto pane = provider->trailingPane();
      return AnyView(WorkbenchMainContentView{
          provider->contentHeaderView(), provider->isContentHeaderViewHidden(), provider->contentView(),
          provider->contentFooterView(), provider->isContentFooterViewHidden(), provider->contentFooterHeight(),
          [weak](double height) {
            if (const auto root = weak.lock()) root->setContentFooterHeight(height);
          },
          provider->isContentViewHidden(), pane ? pane : standByPane()});
    }
    // Reached only when hasMainContent() is false; with the placeholder switched off, a clear
    // colour still fills the area beside the rail.
    if (layout.showsWelcomePlaceholder) return AnyView(WorkbenchWelcomeView{layout});
    return ColorView(clearColor);
  };
  AnyView shown;
  // Both are needed: the flag may be true while no rail view is registered, and a registered view
  // may be hidden.
  if (provider->railView() && provider->isRailViewVisible()) {
    const auto width = provider->railWidth();
    std::weak_ptr<WorkbenchRootViewProviding> weak = provider;
    // The drag reports the rail's length to resizeRail() and changes nothing here; the width used
    // for layout is read from the provider at each evaluation. The divider line itself is a
    // rectangle 1 wide, laid over the rail's trailing edge so that it takes no space from either
    // side.
    AnyView rail = kivo_ui::appSplitDivider(provider->railView(), kivo_ui::AppSplitDividerEdge::trailing, width.idealWidth(),
                                            std::nullopt, false, kivo_ui::AppSplitDividerResizeTarget::leading,
                                            [weak](double length) {
                                              if (const auto root = weak.lock()) root->resizeRail(length);
                                            })
                       .overlay(Rectangle(theme->divider()).frame(1.0, std::nullopt), Alignment::trailing());
    // The rail is the sized pane, so the three limits apply to it and not to the main area. The id
    // turns from 0 to 1 when the rail gains content, which gives the split view a new identity in
    // place of an update to the existing one.
    shown = AnyView(WorkbenchSplitPane{
                        .axis = Axis::horizontal,
                        .first = std::move(rail),
                        .second = mainArea(),
                        .sizedPane = WorkbenchSplitPane::SizedPane::first,
                        .minimum = width.minWidth(),
                        .length = width.idealWidth(),
                        .maximum = width.maxWidth(),
                    })
                .id(provider->hasRailContent() ? 1 : 0);
  } else {
    shown = mainArea();
  }
  return shown.frame(fill);
}

AnyView WorkbenchMainContentView::body(ViewContext& context) const {
  // The regions are a snapshot, but the pane is a live object: its visibility and widths are read
  // below, so its changes must evaluate this body again.
  context.observe(trailingPane);
  const bool headerShown = contentHeaderView && !isContentHeaderViewHidden;
  const bool footerShown = contentFooterView && !isContentFooterViewHidden;
  const bool paneVisible = trailingPane->isVisible();
  // Hiding the content view takes the header and footer with it: only a visible pane remains, over
  // the full area, or else nothing.
  if (isContentViewHidden) return paneVisible ? trailingPane->content().frame(fill) : AnyView(EmptyView());

  auto column = [&](bool insideStack) -> AnyView {
    // The placeholder appears when other regions are set without a content view, for example a
    // footer alone.
    AnyView body = contentView ? contentView : AnyView(WorkbenchContentPlaceholderView{});
    if (!footerShown && !headerShown) return body.clipped();
    if (insideStack) body = body.clipped();
    // A hidden header leaves an empty view in the stack. The minimum height of 0 lets this part
    // shrink, so that a tall content view does not push the footer out when the footer is
    // enlarged.
    AnyView upper = VStack({headerShown ? contentHeaderView : AnyView(), body}, {.spacing = 0})
                        .frame(FlexibleFrame{.minHeight = 0, .maxHeight = infinity});
    // Without a footer there is nothing to resize, so the upper part is returned with no split
    // pane or divider.
    if (!footerShown) return upper;
    // The divider above the panel reports the panel's height.
    return AnyView(WorkbenchSplitPane{
        .axis = Axis::vertical,
        .first = kivo_ui::appSplitDivider(std::move(upper), kivo_ui::AppSplitDividerEdge::bottom, std::nullopt,
                                          contentFooterHeight.idealHeight(), true, kivo_ui::AppSplitDividerResizeTarget::trailing,
                                          onContentFooterResize),
        .second = contentFooterView,
        .sizedPane = WorkbenchSplitPane::SizedPane::second,
        .minimum = contentFooterHeight.minHeight(),
        .length = contentFooterHeight.idealHeight(),
        .maximum = contentFooterHeight.maxHeight(),
    });
  };
  if (!paneVisible) return column(true).frame(fill);
  // A visible pane with no header, content or footer beside it takes the whole area, with no
  // divider; otherwise the column would hold only the placeholder.
  if (!(headerShown || contentView || footerShown)) return trailingPane->content().frame(fill);
  // The divider reports the pane's own width, which is what its owner stores; the split view gives
  // the pane the owner's width (a position from the leading edge would give it to the column).
  std::weak_ptr<RootViewPane> pane = trailingPane;
  // The column's minimum is given here and again as otherMinimum below; both use the same
  // constant, so the frame and the split pane agree. Beside a pane whose minWidth is 280, the two
  // minimums together come to 560.
  AnyView mainColumn = kivo_ui::appSplitDivider(column(true).frame(FlexibleFrame{.minWidth = minimumColumnWidth}),
                                                kivo_ui::AppSplitDividerEdge::trailing, std::nullopt, std::nullopt, true,
                                                kivo_ui::AppSplitDividerResizeTarget::trailing, [pane](double width) {
                                                  if (const auto target = pane.lock()) target->resize(width);
                                                });
  // Here the second pane is the sized one, so the limits and the length come from the trailing
  // pane, and a drag that resizes it shows up through the observation above.
  return AnyView(WorkbenchSplitPane{
                     .axis = Axis::horizontal,
                     .first = std::move(mainColumn),
                     .second = trailingPane->content(),
                     .sizedPane = WorkbenchSplitPane::SizedPane::second,
                     .minimum = trailingPane->minWidth(),
                     .length = trailingPane->idealWidth(),
                     .maximum = trailingPane->maxWidth(),
                     .otherMinimum = minimumColumnWidth,
                 })
      .frame(fill);
}

AnyView WorkbenchWelcomeView::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  const Color primary = theme->primary();
  const Color background = theme->background();
  // The radius depends on the space actually given, which is known only inside the reader. The
  // colours are captured by value, so the closure does not refer to locals of this body. The glow
  // fades from 0.06 opacity at the centre through 0.02 to a fully transparent background colour at
  // the radius.
  AnyView glow = GeometryReader([primary, background](Size size) {
    return Fill(RadialGradient{{primary.withOpacity(0.06), primary.withOpacity(0.02), background.withOpacity(0)},
                               UnitPoint::center(), 0, welcomeGlowRadius(size.width, size.height)});
  });
  // The texts form a stack of their own, so that title and message sit 16 apart while the outer
  // stack keeps 32 between symbol and texts.
  AnyView texts = VStack({Text(layout.welcomeTitle)
                              .font(kivo_ui::AppTypography::title2Semibold)
                              .foregroundColor(theme->textPrimary())
                              .accessibilityIdentifier("root.welcome.title"),
                          Text(layout.welcomeMessage)
                              .font(kivo_ui::AppTypography::subheadline)
                              .foregroundColor(theme->textSecondary())
                              .accessibilityIdentifier("root.welcome.description")},
                         {.spacing = 16});
  AnyView symbol = Symbol("rectangle.center.inset.filled")
                       .font(Font::system(48, FontWeight::regular))
                       .foregroundColor(primary)
                       .frame(FlexibleFrame{.maxHeight = 80});
  // The spacers above and below share the free height, which centres the symbol and texts
  // vertically.
  AnyView stack = VStack({Spacer(), symbol, texts, Spacer()}, {.spacing = 32}).padding(EdgeSet::horizontal, 32);
  // The glow comes first in the stack and is therefore drawn behind the rest.
  return ZStack({glow, stack}).frame(fill);
}

AnyView RootEmptyStateView::body() const {
  // The title is passed verbatim because the default one has already gone through localizedText();
  // a second lookup would take the translated text for a key.
  return AnyView(kivo_ui::AppEmptyState::make(systemImage, kivo_ui::ContentText::verbatim(title), std::nullopt,
                                              kivo_ui::AppEmptyState::Size::regular));
}

AnyView ConfigurableRootHostView::body(ViewContext& context) const {
  context.observe(provider);
  const auto& layout = provider->layout();
  std::vector<AnyView> column;
  // Both the layout and the composer must agree before a toolbar is shown, and the divider comes
  // and goes with it.
  if (layout.showsToolbar && RootContentComposer::hasVisibleToolbar(*provider)) {
    column.push_back(RootContentComposer::visibleToolbarView(*provider));
    column.push_back(AnyView(kivo_ui::AppDivider{Axis::horizontal}));
  }
  // The composer receives the empty-state title along with the provider, so the choice between
  // regions and empty state is not made here.
  column.push_back(RootContentComposer::compose(*provider, layout.emptyStateTitle).frame(fill));
  AnyView host = VStack(std::move(column), {.spacing = 0}).frame(fill);
  // Unlike the workbench host, this one has no theme background to fall back on: without the flag
  // it stays without a background.
  if (layout.usesMystiqueBackground) host = host.background(kivo_ui::chromeBackground(ColorView(clearColor)));
  return host;
}

AnyView WorkbenchContentPlaceholderView::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  // "Content" is looked up at each evaluation, so it follows the current locale, unlike the
  // default titles kept in statics. The colour is set on the stack and so covers both symbol and
  // text.
  return VStack({Symbol("macwindow").font(Font::system(32, FontWeight::regular)),
                 Text(localizedText("Content")).font(Font::system(TextStyle::headline))},
                {.spacing = 8})
      .foregroundColor(theme->textSecondary())
      .frame(fill);
}

}  // namespace kivo::workbench_root_view
