/*
 * Builds the about page as one column of three blocks: a hero, a grid of capabilities and a list
 * of steps. Each block is first made as a local value and then moved into the column, so the
 * locals must not be read after the final statement.
 */
#include "PluginCommand/CommandAboutView.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Landing/Landing.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginCommand/CommandPlugin.hpp"

namespace kivo::plugin_command {

using namespace ui_core;
using namespace kivo_ui;

AnyView CommandAboutView::body(ViewContext& context) const {
  // Reading the theme through the context makes the page follow a theme change, since the tints
  // below are taken from it anew at each build.
  const auto theme = observeTheme(context).wrappedValue();
  // Texts have to pass through this lookup to be translated; the key is the English text itself,
  // so rewording one here also changes the key its translation is found under.
  auto t = [](const char* key) { return CommandPlugin::localizedString(key); };
  LandingHero hero{"command", theme->info(), t("Every action, reachable from the keyboard."),
                   {t("Ctrl+K"), t("Fuzzy"), t("Extensible")}, {{"1", t("shortcut")}, {"N", t("commands")}}};
  LandingFeatureGrid features{
      {{.icon = "keyboard", .tint = theme->info(), .title = t("Command Palette"),
        .description = t("Press the shortcut to open every command in one fuzzy list.")},
       {.icon = "puzzlepiece.extension", .tint = theme->primary(), .title = t("Plugin Extensible"),
        .description = t("Any plugin can register its own commands into the palette.")},
       {.icon = "text.magnifyingglass", .tint = theme->warning(), .title = t("Fuzzy Matching"),
        .description = t("Type a few letters and the best command rises to the top.")}},
      210};
  LandingStepFlow steps{{{.title = t("Press Ctrl+K"), .description = t("The palette opens over the workspace."), .icon = "command"},
                         {.title = t("Type & match"), .description = t("Commands are fuzzy-matched against your input."),
                          .icon = "text.magnifyingglass"},
                         {.title = t("Run"), .description = t("Selecting a command triggers its plugin action."), .icon = "bolt.fill"}}};
  // The second argument of landingAppear grows with the position, 0, 0.05 and 0.1, so a section
  // added at the end would continue with 0.15.
  return VStack({landingAppear(AnyView(std::move(hero)), 0),
                 landingAppear(AnyView(LandingSection{t("Core Capabilities"), "square.grid.2x2", std::nullopt, 14, AnyView(std::move(features))}), 0.05),
                 landingAppear(AnyView(LandingSection{t("How It Works"), "arrow.triangle.branch.and.merge", std::nullopt, 14, AnyView(std::move(steps))}), 0.1)},
                {.alignment = HorizontalAlignment::leading, .spacing = 22});
}

}  // namespace kivo::plugin_command
