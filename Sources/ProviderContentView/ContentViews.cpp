#include "ProviderContentView/ContentViews.hpp"

#include "KivoUI/ContentViewSupport.hpp"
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
  return observation.attach(shown.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}),
                            [provider = provider](std::function<void()> bump) {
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
                     .foregroundColor(theme->textTertiary())},
                {.spacing = 8})
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});
}

}  // namespace kivo::provider_content_view
