#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_core {
class ViewGraph;
}

namespace kivo::ui_qt {

class TextEditing;

// The back end's showcase scenes, drawn by the gallery command and the golden-image tests:
//   "gallery"  a 1 000-row lazy list mixing Chinese, English, Japanese, Korean, Hebrew, Arabic and
//              emoji beside a glass panel with a backdrop blur, a shadowed card with a gradient badge,
//              text fields (a message being composed by an input method and an API key in bullets)
//              and a button with its popover open;
//   "rows"     the list alone; "glass" the panel alone; "card" the card alone; "fields" the fields alone;
//   "content"  cards, avatars, dividers, error banners, empty states, tags and HTTP responses;
//   "notices"  status banners, a loading overlay, the sheet header, info, metadata and sidebar rows,
//              chat avatars and a drop overlay; both content scenes also as "content-midnight",
//              "notices-latte" and so on, under a dark and a light pack theme;
//   "bubbles"  chat messages of every role in their bubbles;
//   "surfaces" the named surfaces beside section and size labels, tags, role badges,
//              list rows and skeletons;
//   "controls" the design system's buttons, fields, segmented controls, activity and tab bars;
//   "panels"   toolbar chips, toggle rows, playback controls, a panel bar and split panes; both
//              control scenes also under the pack themes ("controls-midnight", "panels-latte", ...);
//   "charts"   every chart kind from fixed data, the first line chart hovered.
//   "glassviews" the glass views over a busy backdrop; "settings" a settings window.
std::optional<ui_core::AnyView> galleryScene(const std::string& name, ui_core::ColorScheme scheme);
// What the scene's fields hold before the picture is taken (RenderOptions::prepareEditing), if anything.
std::function<void(ui_core::ViewGraph&, TextEditing&)> galleryEditing(const std::string& name);
std::vector<std::string> gallerySceneNames();

}  // namespace kivo::ui_qt
