#pragma once

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_qt {

// The gallery's "content" scene: the library's cards in their three looks, avatars, dividers,
// error banners, empty states in both sizes and two HTTP responses, under the built-in theme made
// for the scheme (it replaces the shared theme).
ui_core::AnyView contentGalleryScene(ui_core::ColorScheme scheme);

}  // namespace kivo::ui_qt
