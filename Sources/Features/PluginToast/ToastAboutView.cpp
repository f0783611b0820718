/*
 * Builds the about page as one leading-aligned column: a hero, then a feature grid and a step
 * flow, each of those two inside a titled section. The blocks are built first as local values and
 * then moved into the column, so none of them can be read after that.
 */
#include "PluginToast/ToastAboutView.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Landing/Landing.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::plugin_toast {

using namespace ui_core;
using namespace kivo_ui;

AnyView ToastAboutView::body(ViewContext& context) const {
  const auto theme = observeTheme(context).wrappedValue();
  // The English sentence itself is the lookup key, so rewording a text here also means changing
  // its key in the string table.
  auto t = [](const char* key) {
    return localization_kit::KivoLocalization::moduleString(key, "KivoPluginToast_PluginToast.bundle");
  };
  // "3s" and "Top" skip the lookup and are plain literals. The "3s" is not derived from
  // ToastCenter's defaultDisplaySeconds, so a change to that default has to be repeated here by
  // hand.
  LandingHero hero{"bell.badge.fill", theme->warning(), t("Lightweight notifications that never get in your way."),
                   {t("Auto-dismiss"), t("Non-blocking"), t("Throttled")},
                   {{"3s", t("default duration")}, {"Top", t("display position")}}};
  LandingFeatureGrid features{
      {{.icon = "timer", .tint = theme->warning(), .title = t("Auto-Dismiss"),
        .description = t("Each toast fades away on its own after a few seconds.")},
       {.icon = "rectangle.compress.vertical", .tint = theme->info(), .title = t("Replacement Throttle"),
        .description = t("Rapid-fire messages refresh the current toast instead of stacking.")},
       {.icon = "arrow.up.to.line", .tint = theme->success(), .title = t("Top Overlay"),
        .description = t("Toasts render at the top of the window, above all content.")}},
      210};
  LandingStepFlow steps{{{.title = t("Show"), .description = t("Any plugin calls the toast service with a message and style."),
                          .icon = "bell.badge"},
                         {.title = t("Display"), .description = t("The root overlay renders the toast at the top of the window."),
                          .icon = "rectangle.topthird.inset.filled"},
                         {.title = t("Dismiss"),
                          .description = t("The timer clears it automatically — or a newer toast takes its place."), .icon = "timer"}}};
  // The number given to landingAppear grows by 0.05 from block to block, following their order
  // from top to bottom; a block inserted between them should keep that progression.
  return VStack({landingAppear(AnyView(std::move(hero)), 0),
                 landingAppear(AnyView(LandingSection{t("Core Capabilities"), "square.grid.2x2", std::nullopt, 14, AnyView(std::move(features))}), 0.05),
                 landingAppear(AnyView(LandingSection{t("How It Works"), "arrow.triangle.branch.and.merge", std::nullopt, 14, AnyView(std::move(steps))}), 0.1)},
                {.alignment = HorizontalAlignment::leading, .spacing = 22});
}

}  // namespace kivo::plugin_toast
