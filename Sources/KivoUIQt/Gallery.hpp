#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_qt {

// The back end's showcase scenes, drawn by the gallery command and the golden-image tests:
//   "gallery"  a 1 000-row lazy list mixing Chinese, English, Japanese, Korean, Hebrew, Arabic and
//              emoji beside a glass panel with a backdrop blur, a shadowed card with a gradient badge
//              and a button with its popover open;
//   "rows"     the list alone; "glass" the panel alone; "card" the card alone.
std::optional<ui_core::AnyView> galleryScene(const std::string& name, ui_core::ColorScheme scheme);
std::vector<std::string> gallerySceneNames();

}  // namespace kivo::ui_qt
