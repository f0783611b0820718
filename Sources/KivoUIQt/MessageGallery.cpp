// The "bubbles" gallery scene: chat messages of every role in their bubbles.

#include <string>
#include <utility>
#include <vector>

#include "KivoUI/AppMessageBubble.hpp"
#include "KivoUI/HexColor.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_qt {

using namespace ui_core;
using kivo_ui::AppMessageBubbleStyle;
using kivo_ui::MessageBubbleRole;

// Lays out one row per sample message, with a caption naming the case and the bubble beside it.
// The colours set here follow the scheme passed in, not a shared setting.
AnyView messageBubbleScene(ColorScheme scheme) {
  const bool dark = scheme == ColorScheme::dark;
  const Color background = kivo_ui::colorFromHex(dark ? "1C1C1E" : "F5F5F7");
  const Color caption = kivo_ui::colorFromHex(dark ? "98989E" : "6E6E73");
  // The picture's own appearance, not the one the shared default style was first made under.
  AppMessageBubbleStyle style = AppMessageBubbleStyle::standard();
  // Changes a local copy, so the shared default style keeps its own foreground.
  style.defaultForeground = kivo_ui::colorFromHex(dark ? "FFFFFF" : "1C1C1E");
  // Copied after the foreground is set, so both styles agree on everything but the two overrides.
  AppMessageBubbleStyle tinted = style;
  tinted.backgroundOverride = kivo_ui::colorFromHex("30D158").withOpacity(0.15);
  tinted.foregroundOverride = kivo_ui::colorFromHex(dark ? "30D158" : "248A3D");

  struct Message {
    std::string who;
    MessageBubbleRole role;
    bool isError;
    std::string text;
    // Points at one of the two local styles above, which therefore have to outlive the list.
    const AppMessageBubbleStyle* style;
  };
  // Role and error flag vary separately: the error role appears without the flag, and the flag
  // appears on an assistant and a user message. The last row sets both overrides to show that they
  // win.
  const std::vector<Message> messages = {
      {"user", MessageBubbleRole::user, false, "Can you rename the parser module? 请保留旧的接口。", &style},
      {"assistant", MessageBubbleRole::assistant, false, "Renamed it and kept a forwarding header for the old name.", &style},
      {"tool", MessageBubbleRole::tool, false, "grep -rn \"Parser\" Sources  →  14 matches", &style},
      {"status", MessageBubbleRole::status, false, "ビルドが成功しました", &style},
      {"system", MessageBubbleRole::system, false, "הקובץ נשמר בהצלחה בתיקייה הראשית", &style},
      {"error role, no flag", MessageBubbleRole::error, false, "تم تحديث الإعدادات", &style},
      {"assistant, error", MessageBubbleRole::assistant, true, "The build failed: 2 errors in Parser.cpp", &style},
      {"user, error", MessageBubbleRole::user, true, "Message could not be sent", &style},
      {"other, overrides", MessageBubbleRole::other, false, "A caller's own colours win over role and flag", &tinted},
  };
  std::vector<AnyView> rows;
  rows.push_back(Text("Message bubbles").font(Font::system(TextStyle::headline)).foregroundColor(style.defaultForeground));
  for (const Message& m : messages) {
    AnyView bubble = kivo_ui::appMessageBubble(Text(m.text).font(Font::system(TextStyle::body)), m.role, m.isError, *m.style);
    // Every caption gets the same 140 wide frame, aligned to its trailing edge, so the bubbles
    // that follow a caption directly start at one x.
    AnyView label = Text(m.who).font(Font::system(TextStyle::caption)).foregroundColor(caption).frame(140.0, std::nullopt,
                                                                                                      Alignment::trailing());
    // The user's messages sit at the far end of the column, as a chat shows them.
    rows.push_back(m.role == MessageBubbleRole::user ? HStack({label, Spacer(), bubble}, {.spacing = 12})
                                                     : HStack({label, bubble, Spacer()}, {.spacing = 12}));
  }
  // The frame fills the whole picture before the background is applied, so the colour also covers
  // the area below the last row.
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 14})
      .padding(24)
      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
      .background(Rectangle(background));
}

}  // namespace kivo::ui_qt
