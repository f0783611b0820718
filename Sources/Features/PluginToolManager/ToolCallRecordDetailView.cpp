/*
 * Shows the selected tool call as a scrolling column: a card of its facts, then its payloads in
 * separate sections. The body observes the model, so choosing another record evaluates it again,
 * and with no selection it shows a placeholder. Each payload section keeps its own limit as view
 * state and passes its text through the cut function; the button raises that limit, which leads to
 * a new, longer cut. Optional facts and an empty result JSON are left out rather than shown blank.
 */
#include "PluginToolManager/ToolCallRecordDetailView.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppMetadataCard.hpp"
#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUI/Settings/AppSettingsSidebar.hpp"
#include "KivoUI/Content/AppTag.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "PluginToolManager/ToolCallLogListView.hpp"
#include "PluginToolManager/ToolManagerDetailParts.hpp"
#include "PluginToolManager/ToolManagerText.hpp"
#include "PluginToolManager/ToolManagerViewModel.hpp"

namespace kivo::plugin_tool_manager {

using namespace ui_core;
using provider_tool_manager::ToolCallRecord;
using tool_manager_text::localized;
namespace typography = kivo_ui::AppTypography;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Top-leading alignment keeps short content in the upper corner when the frame is larger than it.
const FlexibleFrame fillAll{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()};
const FlexibleFrame fillWidth{.maxWidth = infinity, .alignment = Alignment::leading()};

// One payload of the record: its title over the shown part of the text, with a row that shows more
// while some is left out. The limit is the section's own and stays while the section keeps its place.
struct PayloadSection {
  std::string title;
  std::string value;
  // Shown in place of an empty value, so the section does not appear blank.
  std::string fallback;
  // Base of the accessibility identifiers: the text adds ".text" and the button ".more", so two
  // sections need different values.
  std::string identifier;
  bool operator==(const PayloadSection&) const = default;

  AnyView body(ViewContext& context) const {
    const auto ui = kivo_ui::observeTheme(context).wrappedValue();
    // The initial limit is only the starting value; later evaluations get back what the button has
    // set.
    const auto visibleLimit = context.state(ToolCallRecordDetailView::initialPayloadLimit);
    // The fallback is chosen before the cut, so it falls under the same limit as a real value.
    auto cut = cutPayload(value.empty() ? fallback : value, visibleLimit.get());
    std::vector<AnyView> parts{SelectableText(std::move(cut.shown))
                                   .font(typography::captionMono)
                                   .foregroundColor(ui->textPrimary())
                                   .frame(fillWidth)
                                   .padding(12)
                                   .background(RoundedRectangle(6, ui->surface().withOpacity(0.6)))
                                   .accessibilityIdentifier(identifier + ".text")};
    // The button is there only while text is left out, and goes once the limit covers the whole
    // payload.
    if (cut.truncated)
      parts.push_back(HStack({Text(localized("Output truncated")).font(typography::caption).foregroundColor(ui->textSecondary()),
                              AnyView(kivo_ui::AppButton(localized("Show more"), "ellipsis.circle", kivo_ui::AppButton::Style::secondary,
                                                         kivo_ui::AppButton::Size::small, false,
                                                         [visibleLimit] {
                                                           // The limit is read at the time of the click, so
                                                           // each click adds one step to the current value.
                                                           visibleLimit.set(visibleLimit.get() + ToolCallRecordDetailView::payloadLimitStep);
                                                         }))
                                  .accessibilityIdentifier(identifier + ".more")},
                             {.spacing = 12}));
    return AnyView(kivo_ui::AppSettingSection{.title = title,
                                              .content = VStack(std::move(parts), {.alignment = HorizontalAlignment::leading, .spacing = 8})})
        .accessibilityIdentifier(identifier);
  }
};

// An empty value gets a dash, so its row still shows something. The callers ask for the monospaced
// font for ids.
AnyView valueText(const std::string& value, bool monospaced, const kivo_ui::UIThemePtr& ui) {
  return SelectableText(value.empty() ? "—" : value)
      .font(monospaced ? typography::captionMono : typography::caption)
      .foregroundColor(ui->textPrimary());
}

// Changes only a to z and leaves other bytes as they are, which is enough for the hexadecimal
// letters of a UUID. For 'f' the sum is 102 - 97 + 65 = 70, which is 'F'.
std::string uppercased(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

AnyView executionDetails(const ToolCallRecord& record, const kivo_ui::UIThemePtr& ui) {
  std::vector<AnyView> rows;
  // The divider goes in before a row, except the first, so a fact that is left out causes no
  // doubled or trailing line. With none of the four optional facts there are 6 rows and 5
  // dividers, 11 entries in all.
  auto add = [&](const char* label, std::string symbol, AnyView value) {
    if (!rows.empty()) rows.push_back(AnyView(kivo_ui::AppSettingsDivider{}));
    rows.push_back(AnyView(kivo_ui::AppMetadataRow{localized(label), std::move(symbol), 112, std::move(value)}));
  };
  add("Tool", "wrench.and.screwdriver", valueText(toolCallTitle(record), false, ui));
  add("Status", record.resultIsError ? "xmark.circle" : "checkmark.circle",
      AnyView(kivo_ui::AppTag(localized(record.resultIsError ? "Failed" : "Success"), record.resultIsError ? "xmark" : "checkmark",
                              kivo_ui::AppTag::Style::accent)));
  add("Risk Level", "shield", valueText(record.riskLevel, false, ui));
  add("Created At", "calendar", valueText(tool_manager_text::dateWithTime(record.createdAt), false, ui));
  add("Started At", "play.circle", valueText(tool_manager_text::dateWithTime(record.startedAt), false, ui));
  // The optional facts are tested before they are dereferenced, since reading an empty optional is
  // undefined.
  if (record.completedAt)
    add("Completed At", "checkmark.circle", valueText(tool_manager_text::dateWithTime(*record.completedAt), false, ui));
  if (record.duration) add("Duration", "clock", valueText(durationText(*record.duration), false, ui));
  add("Conversation", "bubble.left.and.bubble.right", valueText(uppercased(record.conversationID.uuidString()), true, ui));
  if (record.turnID) add("Turn", "arrow.turn.up.right", valueText(uppercased(record.turnID->uuidString()), true, ui));
  if (record.toolCallID) add("Tool Call ID", "number", valueText(*record.toolCallID, true, ui));
  return AnyView(kivo_ui::AppSettingSection{
                     .title = localized("Execution Details"),
                     .content = AnyView(kivo_ui::AppMetadataCard{10, VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 0})})})
      .accessibilityIdentifier("kivo.tool-manager.record.details");
}

}  // namespace

PayloadCut cutPayload(std::string_view text, long long limit) {
  // A negative limit counts as 0; converted straight to size_t it would wrap to a huge number and
  // let the whole text through.
  const std::size_t count = limit < 0 ? 0 : static_cast<std::size_t>(limit);
  // The limit counts graphemes while substr works in bytes, so it is turned into a byte offset
  // first and the cut does not split a character. For "héllo", 6 bytes in UTF-8 with a
  // one-code-point é, and a limit of 2, end is 3: "hé" is shown and truncated is true.
  const std::size_t end = platform::unicode::graphemeByteOffset(text, count);
  // The shown part is a copy, so the result does not depend on how long the viewed text lives. An
  // offset equal to the size means nothing was cut.
  return {std::string(text.substr(0, end)), end < text.size()};
}

std::string durationText(double seconds) { return tool_manager_text::fixedDecimal(seconds, 3) + " s"; }

AnyView ToolCallRecordDetailView::body(ViewContext& context) const {
  context.observe(viewModel);
  const auto ui = kivo_ui::observeTheme(context).wrappedValue();
  const auto record = viewModel->selectedRecord();
  // This return has to come before the sections, which dereference the record without testing it
  // again.
  if (!record)
    return detail_parts::detailPlaceholder("doc.text.magnifyingglass", "Select a tool call",
                                           "Select a record from the list to inspect its arguments and result.");

  // Arguments and result are listed for every record, with a fallback for empty text.
  std::vector<AnyView> sections{executionDetails(*record, ui),
                                AnyView(PayloadSection{localized("Arguments"), record->argumentsJSON, "{}", "kivo.tool-manager.record.arguments"}),
                                AnyView(PayloadSection{localized("Result"), record->resultContent, localized("No result content"),
                                                       "kivo.tool-manager.record.result"})};
  // Both tests are needed: the JSON may be absent, or present but empty, and neither case gets a
  // section.
  if (record->resultJSON && !record->resultJSON->empty())
    sections.push_back(AnyView(PayloadSection{localized("Result JSON"), *record->resultJSON, "{}", "kivo.tool-manager.record.result-json"}));
  return ScrollView(VStack(std::move(sections), {.alignment = HorizontalAlignment::leading, .spacing = 18}).padding(22).frame(fillAll))
      .background(ColorView(ui->surface()))
      .frame(fillAll);
}

}  // namespace kivo::plugin_tool_manager
