/*
 * Draws the content area: the host asks the service for its resolved view at each evaluation and
 * falls back to the placeholder when there is none. The service's events reach the host through an
 * observation attached to the view it returns. The loading indicator stands apart from this path
 * and depends on its own fields and the theme.
 */
#include "ProviderContentView/ContentViews.hpp"

#include "KivoUI/Content/ActivitySpinner.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/ObservedRevision.hpp"
#include "ProviderContentView/DefaultContentViewProviding.hpp"
#include "ProviderTheme/ModuleResourceBundle.hpp"

namespace kivo::provider_content_view {

using namespace ui_core;

namespace {

const provider_theme::ModuleStrings localized("KivoProviders_ProviderContentView.bundle", "com.vorlane.kivo.provider-content-view");

}  // namespace

AnyView ContentHostView::body(ViewContext& context) const {
  const ObservedRevision observation(context);
  AnyView resolved = provider->resolvedContentView();
  AnyView shown = resolved ? resolved : AnyView(ContentPlaceholderView{});
  // The frame wraps either choice, so hosted content and placeholder are both offered the whole
  // area.
  return observation.attach(shown.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}),
                            [provider = provider](std::function<void()> bump) {
                              // The provider is copied into the closure, which therefore does not
                              // depend on this view value still existing when it runs. The event
                              // itself is ignored, because body() reads the complete content
                              // again.
                              return provider->observe([bump = std::move(bump)](ContentViewEvent) { bump(); });
                            });
}

AnyView ContentPlaceholderView::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  return VStack({Symbol("macwindow").font(Font::system(32, FontWeight::regular)).foregroundColor(theme->textSecondary()),
                 Text(localized("No plugin view registered"))
                     .font(Font::system(TextStyle::headline))
                     .foregroundColor(theme->textSecondary()),
                 Text(localized("A plugin must register a main content view for this workspace."))
                     .font(Font::system(TextStyle::subheadline))
                     .foregroundColor(theme->textTertiary())
                     .multilineTextAlignment(HorizontalAlignment::center)},
                {.spacing = 8})
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
}

double ContentLoadingIndicator::spinnerScale(ControlSize size) {
  switch (size) {
    case ControlSize::mini: return 0.5;
    case ControlSize::small: return 0.8;
    case ControlSize::large: return 1.5;
    // Regular shares the final return. With no default label, a compiler that checks switches over
    // enums can point out a newly added size.
    case ControlSize::regular: break;
  }
  return 1.0;
}

AnyView ContentLoadingIndicator::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  // The spinner takes the room of its drawn size, so a larger control size pushes the message down.
  const double scale = spinnerScale(controlSize);
  // This side is the room reserved in the layout: half of naturalSize at mini, one and a half
  // times at large.
  const double side = kivo_ui::ActivitySpinner::naturalSize * scale;
  return VStack({AnyView(kivo_ui::ActivitySpinner{}).scaleEffect(scale).frame(side, side),
                 Text(message)
                     .font(Font::system(TextStyle::caption))
                     .foregroundColor(theme->textSecondary())
                     .multilineTextAlignment(HorizontalAlignment::center)},
                {.spacing = 6})
      .accessibilityElement(AccessibilityChildBehavior::combine);
}

}  // namespace kivo::provider_content_view
