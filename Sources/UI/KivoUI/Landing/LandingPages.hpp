#pragma once

#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// Ready-made landing pages composed of the landing blocks, their fixed copy in Chinese with the
// given name put in as it stands. Every body makes its items anew (fresh identities, so the
// blocks appear again when the page is rebuilt). Main actor.

// A language-model provider: hero, the four core features, three steps to start.
struct LLMProviderLandingPage {
  std::string displayName;
  std::string icon;
  ui_core::AnyView body() const;
};

// Opening the current project in an outside application: hero, the action's spotlight, three
// steps of how it works.
struct OpenInLandingPage {
  std::string displayName;
  std::string icon;
  std::string appDescription;
  ui_core::AnyView body() const;
};

// A theme plugin: hero, a spotlight with five swatches of the current theme (primary, info,
// success, warning, error), the four core features.
struct ThemeLandingPage {
  std::string displayName;
  std::string icon;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The texts the pages put a name into.
struct LandingPageCopy {
  static std::string providerTagline(const std::string& displayName);
  static std::string providerSecondStep(const std::string& displayName);
  static std::string openInTitle(const std::string& displayName);
  static std::string themeTagline(const std::string& displayName);
  static std::string themeMessage(const std::string& displayName);
};

}  // namespace kivo::kivo_ui
