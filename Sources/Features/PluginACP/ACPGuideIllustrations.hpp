#pragma once

// The small static pictures beside the setup steps: miniature editor windows built from a few
// shared blocks, with the element the step talks about marked. Nothing in them reacts to input.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::plugin_acp {

// A miniature window: traffic-light dots and a centred title over the content, clipped to a
// radius-8 outline.
struct MockWindow {
  std::string title;
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Marks its content with a tint and a 1.5-point accent outline of radius 5; adds no padding.
struct HighlightBox {
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The picture of step `stepIndex` (0-based) of the guide `appId`; no view for any other guide or step.
struct ACPGuideIllustration {
  std::string appId;
  int stepIndex = 0;
  bool operator==(const ACPGuideIllustration&) const = default;
  ui_core::AnyView body() const;
};

// The settings-file lines of the Zed picture: indent level, text, and whether it is marked.
struct ZedSettingsLine {
  int indent;
  const char* text;
  bool marked;
};
inline constexpr ZedSettingsLine zedSettingsLines[] = {
    {0, "{", false},          {1, "\"agent_servers\": {", true}, {2, "\"Kivo\": {", true},
    {3, "\"type\": \"custom\",", true}, {3, "\"command\": \"\u2026/kivo-acp\",", true}, {3, "\"args\": [],", true},
    {3, "\"env\": {}", true}, {2, "}", true}, {1, "}", true},
    {0, "}", false},
};

}  // namespace kivo::plugin_acp

namespace kivo::plugin_acp {

// The Xcode-style blocks of the Xcode step pictures.

// The window frame of the Xcode pictures: smaller dots, a 25-point title bar and a trailing
// "ellipsis.circle".
struct XcodeRealWindow {
  std::string title;
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A settings sidebar, 126 points wide; only the row titled exactly "Intelligence" is selected.
struct XcodeRealSidebar {
  std::vector<std::pair<std::string, std::string>> items;  // title, symbol name
  bool operator==(const XcodeRealSidebar&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A drawing of a small push button, accent-filled or plain; it has no action.
struct XcodeRealButton {
  std::string title;
  bool filled = false;
  bool operator==(const XcodeRealButton&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A labelled one-line field; a value too long for it loses its middle, so both ends stay visible.
struct XcodeRealFormField {
  std::string label;
  std::string value;
  bool placeholder = false;
  bool operator==(const XcodeRealFormField&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// An agent with its vendor and a "Get" button.
struct XcodeRealAgentRow {
  std::string name;
  std::string vendor;
  bool operator==(const XcodeRealAgentRow&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// Xcode's Intelligence settings page; `highlightAddAgent` marks its "Add an Agent…" row.
struct XcodeRealIntelligencePane {
  bool highlightAddAgent = false;
  bool operator==(const XcodeRealIntelligencePane&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// `text` cut to at most `maxCharacters` code points by putting "…" in place of its middle; the
// start keeps the extra character of an odd split. Whole UTF-8 sequences only.
std::string middleElided(const std::string& text, std::size_t maxCharacters);

}  // namespace kivo::plugin_acp
