#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// A text as a content view shows it: verbatim, or a key of the application's string table looked
// up when it is drawn.
struct ContentText {
  std::string text;
  bool localized = false;
  static ContentText verbatim(std::string text) { return {std::move(text), false}; }
  static ContentText key(std::string key) { return {std::move(key), true}; }
  bool operator==(const ContentText&) const = default;
  ui_core::AnyView view() const;
};

// The placeholder of a page or list with nothing to show: a large symbol, a title, an optional
// line of explanation and an optional action button, centred. The regular size fills the area
// offered; the compact one hugs its content.
struct AppEmptyState {
  enum class Size { regular, compact };

  std::string icon;
  ContentText title;
  std::optional<ContentText> description;
  std::optional<ContentText> actionTitle;
  std::function<void()> action;
  Size size = Size::regular;

  // Without an action (the form pages use).
  static AppEmptyState make(std::string icon, ContentText title, std::optional<ContentText> description, Size size) {
    return {std::move(icon), std::move(title), std::move(description), std::nullopt, {}, size};
  }
  // With an action button; always the regular size.
  static AppEmptyState make(std::string icon, ContentText title, std::optional<ContentText> description,
                            ContentText actionTitle, std::function<void()> action) {
    return {std::move(icon), std::move(title), std::move(description), std::move(actionTitle), std::move(action), Size::regular};
  }

  bool operator==(const AppEmptyState& other) const {
    return icon == other.icon && title == other.title && description == other.description && actionTitle == other.actionTitle &&
           size == other.size && !action && !other.action;
  }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
