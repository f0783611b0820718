#pragma once

// The small static pictures beside the setup steps: miniature editor windows built from a few
// shared blocks, with the element the step talks about marked. Nothing in them reacts to input.

#include <string>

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
