#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_qt {

// The pack themes the content scenes are also shown in (scene names "content-midnight",
// "notices-latte" and so on): a dark and a light one.
std::vector<std::string> contentGalleryPackThemes();

// Puts a scene's theme in the shared store the views read: the built-in one made under the scheme,
// or the pack theme of that name (one of contentGalleryPackThemes()) as its chrome colours in the
// scheme it declares. False, changing nothing, for an unknown pack theme.
bool applyGalleryTheme(ui_core::ColorScheme scheme, const std::string& packTheme);

// The gallery's "content" scene: the library's cards in their three looks, avatars, dividers,
// error banners, empty states in both sizes and two HTTP responses. Under the built-in theme made
// for the scheme, or the pack theme of that name (one of contentGalleryPackThemes()); either
// replaces the shared theme. None for an unknown pack theme.
std::optional<ui_core::AnyView> contentGalleryScene(ui_core::ColorScheme scheme, const std::string& packTheme = {});

// The "notices" scene: status banners of every kind, a loading overlay, the sheet header, info,
// metadata and sidebar rows, the chat avatars, the error icon and a drop overlay over a list.
std::optional<ui_core::AnyView> noticesGalleryScene(ui_core::ColorScheme scheme, const std::string& packTheme = {});

}  // namespace kivo::ui_qt
