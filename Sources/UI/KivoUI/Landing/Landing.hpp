#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Settings/AppSettingsPluginRows.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// The building blocks of landing and about pages. Texts are shown as given (pages pass them in the
// user's language); numbers the blocks draw themselves are keys "%lld" of the application's string
// table, shown as plain integers without a translation. Untinted blocks take the theme's primary
// colour; every colour is read from the current theme when a body is built. Main actor.

// A fresh random identity for a list item of a block.
std::string landingItemID();

// `content` fading in, sliding up 16 points and growing from 0.97 (anchored at its top) over an
// ease-out of 0.45 s, `delay` seconds after it first comes on screen; shown at once, in place, when
// motion is reduced or animations are off. Once shown it stays shown.
ui_core::AnyView landingAppear(ui_core::AnyView content, double delay);

struct LandingAppear {
  ui_core::AnyView content;
  double delay = 0;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The banner at the top of a landing page: a symbol tile beside the tagline on an accent gradient,
// then up to four chips and up to four metrics (further ones are left out).
struct LandingHero {
  std::string icon;
  std::optional<Color> tint;
  std::string tagline;
  std::vector<std::string> chips;
  std::vector<AppPluginPosterMetric> metrics;
  static constexpr std::size_t maximumShown = 4;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct LandingFeatureItem {
  std::string id = landingItemID();
  std::string icon;
  std::optional<Color> tint;
  std::string title;
  std::string description;
};

// One feature: a symbol tile beside a title and its description, lightening and growing to 1.006
// under the pointer (the growth only where motion is allowed).
struct LandingFeatureCard {
  std::string icon;
  std::optional<Color> tint;
  std::string title;
  std::string description;
  static constexpr double hoverScale = 1.006;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The features as a grid of as many columns of at least `minColumnWidth` as fit (12 apart, rows 12
// apart), card i appearing after i × 0.05 s.
struct LandingFeatureGrid {
  std::vector<LandingFeatureItem> items;
  double minColumnWidth = 210;
  static constexpr double spacing = 12;
  ui_core::AnyView body() const;
};

struct LandingInventoryItem {
  std::string id = landingItemID();
  std::string icon;
  std::string title;
  std::optional<std::string> description;
  bool mono = false;
};

// A panel of rows (symbol, name, optional one-line note) with dividers between them.
struct LandingInventory {
  std::optional<Color> tint;
  std::vector<LandingInventoryItem> items;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct LandingStage {
  std::string id = landingItemID();
  std::string icon;
  std::string title;
  std::optional<std::string> subtitle;
};

// Stages side by side, equally wide, chevrons between them; the strip appears after 0.05 s.
struct LandingPipeline {
  std::optional<Color> tint;
  std::vector<LandingStage> stages;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A titled block: the glass section header (with a symbol, its spacing 16; without, 8) over the
// content, `spacing` apart.
struct LandingSection {
  std::string title;
  std::optional<std::string> icon;
  std::optional<std::string> subtitle;
  double spacing = 14;
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct LandingShortcut {
  std::string id = landingItemID();
  std::string keys;
  std::string description;
};

// A description with its keys in a key cap at the trailing edge.
struct LandingShortcutRow {
  LandingShortcut shortcut;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Shortcut rows in one outlined panel, dividers between them.
struct LandingShortcutList {
  std::vector<LandingShortcut> shortcuts;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A call-out: a gradient symbol tile beside a title, a message and optional trailing content,
// on a softly tinted, outlined card.
struct LandingSpotlight {
  std::string icon;
  std::optional<Color> tint;
  std::string title;
  std::string message;
  // Built at every evaluation; none: nothing follows the message.
  std::function<ui_core::AnyView()> trailing;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Headline figures as a wrapping grid of outlined tiles at least 92 wide, identified by position.
struct LandingStatStrip {
  std::optional<Color> tint;
  std::vector<AppPluginPosterMetric> metrics;
  static constexpr double minimumTileWidth = 92;
  static constexpr double spacing = 10;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

struct LandingStep {
  std::string id = landingItemID();
  std::string title;
  std::string description;
  // None: the badge shows the step's position.
  std::optional<std::string> icon;
};

// Numbered steps on a connector line, row i appearing after i × 0.06 s.
struct LandingStepFlow {
  std::vector<LandingStep> steps;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
