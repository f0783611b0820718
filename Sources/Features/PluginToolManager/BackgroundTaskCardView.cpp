/*
 * Draws a background task notice as a card with status, details, recent output and a Stop button,
 * or as plain selectable text when its metadata can't be used. backgroundTaskNotificationView()
 * reads the metadata and chooses between the two. The card starts from the status in the notice;
 * once it appears with a running task and a registry, pollLoop() writes newer status and output
 * into the view states that body() reads. The handle of that loop is itself a view state, so
 * onAppear and onDisappear can cancel it.
 */
#include "PluginToolManager/BackgroundTaskCardView.hpp"

#include <charconv>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "BackgroundTasks/BackgroundTaskNotificationCoordinator.hpp"
#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppCard.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginToolManager/ToolManagerText.hpp"

namespace kivo::plugin_tool_manager {

using namespace ui_core;
using background_tasks::BackgroundTaskRegistry;
using background_tasks::BackgroundTaskStatus;
using platform::async::Task;
using tool_manager_text::localized;

namespace {

constexpr std::int64_t tailBytes = 2000;

// Strips spaces and tabs only. In "  ls" plus a tab, the first kept index is 2 and the last 3, so
// 3 - 2 + 1 = 2 characters remain. The result is a view into text.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

Color statusColor(BackgroundTaskStatus status, const kivo_ui::UIThemePtr& theme) {
  switch (status) {
    case BackgroundTaskStatus::running: return theme->primary();
    case BackgroundTaskStatus::completed: return theme->success();
    case BackgroundTaskStatus::failed: return theme->error();
    case BackgroundTaskStatus::stopped: return theme->textSecondary();
    case BackgroundTaskStatus::interrupted: return theme->warning();
  }
  return theme->textSecondary();
}

// Until the task leaves `running` or the poll is cancelled: the record's status, then the end of
// its output, once a second. A task the registry does not hold keeps being asked for.
Task<void> pollLoop(std::shared_ptr<BackgroundTaskRegistry> registry, std::string taskID, State<BackgroundTaskStatus> live,
                    State<std::string> tail) {
  // Cancellation is the usual end when the card goes away, so it is swallowed and the task
  // finishes normally.
  try {
    for (;;) {
      if (const auto record = co_await registry->record(taskID)) {
        live.set(record->status);
        tail.set(co_await registry->outputTail(taskID, tailBytes));
        // Checked after the tail is stored, and the tail is read after the record, so a finished
        // task's last output still reaches the card before the loop ends.
        if (record->status != BackgroundTaskStatus::running) co_return;
      }
      // Also reached when no record was found, so a missing task doesn't turn this into a busy
      // loop.
      co_await platform::async::sleepFor(std::chrono::seconds(1));
    }
  } catch (const platform::async::CancellationError&) {
  }
}

// label is a lookup key, while value is shown untranslated. The fixed label width lines up the
// values of the rows, and cutting long values in the middle keeps both ends of a path readable.
AnyView detailRow(const char* symbol, const char* label, std::string value, const kivo_ui::UIThemePtr& theme) {
  return HStack({Symbol(symbol).font(Font::system(11, FontWeight::medium)).foregroundColor(theme->textSecondary()).frame(16, std::nullopt),
                 Text(localized(label))
                     .font(kivo_ui::AppTypography::caption)
                     .foregroundColor(theme->textSecondary())
                     .frame(FlexibleFrame{.minWidth = 68, .maxWidth = 68, .alignment = Alignment::leading()}),
                 SelectableText(std::move(value))
                     .font(kivo_ui::AppTypography::caption)
                     .foregroundColor(theme->textPrimary())
                     .lineLimit(2)
                     .truncationMode(TruncationMode::middle)
                     .fixedSize(false, true),
                 Spacer(0)},
                {.alignment = VerticalAlignment::firstTextBaseline, .spacing = 8});
}

}  // namespace

// Takes the second non-blank line before "Output file:" as the command. From the lines "Started",
// "  ls -la" and "Output file: /tmp/a" it returns "ls -la". Without the marker, or with fewer than
// two such lines, there is no command.
std::optional<std::string> backgroundTaskCommand(std::string_view content) {
  const auto marker = content.find("Output file:");
  if (marker == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::string_view before = content.substr(0, marker);
  while (!before.empty()) {
    const auto end = before.find('\n');
    const auto piece = trimmed(before.substr(0, end));
    if (!piece.empty()) pieces.push_back(piece);
    // npos + 1 is 0, so without this break remove_prefix() would drop nothing and the loop
    // wouldn't end.
    if (end == std::string_view::npos) break;
    before.remove_prefix(end + 1);
  }
  if (pieces.size() < 2) return std::nullopt;
  return std::string(pieces[1]);
}

BackgroundTaskStatusLook backgroundTaskStatusLook(BackgroundTaskStatus status) {
  switch (status) {
    case BackgroundTaskStatus::running: return {"arrow.triangle.2.circlepath", "Running in background"};
    case BackgroundTaskStatus::completed: return {"checkmark.circle.fill", "Completed successfully"};
    case BackgroundTaskStatus::failed: return {"xmark.octagon.fill", "Failed"};
    case BackgroundTaskStatus::stopped: return {"stop.circle.fill", "Stopped"};
    case BackgroundTaskStatus::interrupted: return {"exclamationmark.triangle.fill", "Interrupted"};
  }
  return {"questionmark.circle", ""};
}

AnyView BackgroundTaskCardFallbackView::body() const {
  return SelectableText(content).font(Font::system(TextStyle::callout)).fixedSize(false, true);
}

AnyView backgroundTaskNotificationView(const provider_message::Message& message,
                                       const std::function<std::shared_ptr<BackgroundTaskRegistry>()>& registryProvider) {
  using Keys = background_tasks::BackgroundTaskNoticeKeys;
  auto value = [&](std::string_view key) -> std::optional<std::string> {
    const auto found = message.metadata.find(std::string(key));
    return found == message.metadata.end() ? std::nullopt : std::optional(found->second);
  };
  const auto taskID = value(Keys::taskID);
  const auto statusText = value(Keys::status);
  const auto status = statusText ? background_tasks::backgroundTaskStatusFromString(*statusText) : std::nullopt;
  // The card can't poll or stop a task without an ID, nor pick its look without a known status, so
  // the notice's own text is shown instead.
  if (!taskID || taskID->empty() || !status) return AnyView(BackgroundTaskCardFallbackView{message.content});
  std::optional<std::int32_t> exitCode;
  if (const auto text = value(Keys::exitCode)) {
    std::string_view digits = *text;
    // from_chars takes no plus sign, so one is dropped first: "+7" gives 7.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int32_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // The number must fill the rest of the text and fit 32 bits; otherwise, as with "7x", exitCode
    // stays empty and its row is left out.
    if (!digits.empty() && digits.front() != '+' && error == std::errc() && end == digits.data() + digits.size())
      exitCode = parsed;
  }
  // registryProvider may be an empty function, and calling one throws, so it is tested first. With
  // a null registry no poll starts and the card keeps the notice's status.
  return AnyView(BackgroundTaskCardView{*taskID, *status, exitCode, value(Keys::outputPath).value_or(""), message.content,
                                        registryProvider ? registryProvider() : nullptr});
}

AnyView BackgroundTaskCardView::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  // Begins as the notice's status and is then overwritten by pollLoop(), so the look, tint and
  // Stop button below follow live, while the status member keeps the notice's value.
  const auto live = context.state(status);
  const auto tail = context.state(std::string());
  const auto poll = context.state(std::optional<platform::async::TaskHandle<void>>());
  const auto look = backgroundTaskStatusLook(live.get());
  const Color tint = statusColor(live.get(), theme);

  AnyView header = HStack({Symbol(look.symbol).font(Font::system(15, FontWeight::medium)).foregroundColor(tint).frame(24, 24),
                           VStack({Text(localized("Background Task"))
                                       .font(Font::system(TextStyle::callout, FontWeight::semibold))
                                       .foregroundColor(theme->textPrimary()),
                                   Text(localized(look.text)).font(kivo_ui::AppTypography::caption).foregroundColor(theme->textSecondary())},
                                  {.alignment = HorizontalAlignment::leading, .spacing = 3}),
                           Spacer(8)},
                          {.alignment = VerticalAlignment::top, .spacing = 10});
  std::vector<AnyView> rows{detailRow("number", "Task ID", taskID, theme), detailRow("doc.text", "Output File", outputPath, theme)};
  if (exitCode) rows.push_back(detailRow("number.circle", "Exit Code", std::to_string(*exitCode), theme));
  if (const auto command = backgroundTaskCommand(content)) rows.push_back(detailRow("terminal", "Command", *command, theme));

  std::vector<AnyView> parts{std::move(header), Rectangle(theme->divider().withOpacity(0.6)).frame(std::nullopt, 1),
                             VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 6})};
  // Empty until a poll has brought some output, so a notice that is not polled shows no output
  // panel.
  if (!tail.get().empty())
    parts.push_back(VStack({Text(localized("Last Output")).font(kivo_ui::AppTypography::caption2).foregroundColor(theme->textSecondary()),
                            SelectableText(tail.get())
                                .font(Font::monospaced(TextStyle::caption2))
                                .foregroundColor(theme->textPrimary())
                                .lineLimit(12)
                                .fixedSize(false, true)
                                .accessibilityIdentifier("kivo.background-task.tail")},
                           {.alignment = HorizontalAlignment::leading, .spacing = 4})
                        .padding(10)
                        .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading()})
                        .background(RoundedRectangle(8, theme->background().withOpacity(0.4))));
  if (live.get() == BackgroundTaskStatus::running) {
    auto stop = [registry = registry, id = taskID] {
      if (!registry) return;
      // stop() is awaited in a spawned task because the button's action is a plain function. Its
      // result is dropped: the card changes when a later poll reads the new status.
      platform::async::spawn([registry, id]() -> Task<void> { (void)co_await registry->stop(id); });
    };
    parts.push_back(HStack({Spacer(), AnyView(kivo_ui::AppButton(localized("Stop"), "stop.circle", kivo_ui::AppButton::Style::secondary,
                                                               kivo_ui::AppButton::Size::small, false, std::move(stop)))
                                          .accessibilityIdentifier("kivo.background-task.stop")}));
  }
  AnyView card(kivo_ui::AppCard{.style = kivo_ui::AppCardStyle::subtle,
                                .cornerRadius = 12,
                                .padding = EdgeInsets{16, 16, 16, 16},
                                .showShadow = true,
                                .shadowIntensity = 1.0,
                                .glowColor = std::nullopt,
                                .borderIntensity = 0.08,
                                .content = VStack(std::move(parts), {.alignment = HorizontalAlignment::leading, .spacing = 12})});
  return card
      .onAppear([status = status, registry = registry, id = taskID, live, tail, poll] {
        // Tests the notice's status and not live, so a card that appears again polls again even
        // after the task has ended; that loop then stops at the first record it gets.
        if (status != BackgroundTaskStatus::running || !registry) return;
        // An earlier loop has to go first, or two would write to the same states and only the
        // newer could still be cancelled.
        if (const auto& running = poll.get()) running->cancel();
        poll.set(platform::async::spawn(pollLoop(registry, id, live, tail)));
      })
      .onDisappear([poll] {
        // Ends the loop with the card; otherwise it would go on asking the registry for as long as
        // the task runs.
        if (const auto& running = poll.get()) running->cancel();
        poll.set(std::nullopt);
      })
      .accessibilityIdentifier("kivo.background-task.card");
}

}  // namespace kivo::plugin_tool_manager
