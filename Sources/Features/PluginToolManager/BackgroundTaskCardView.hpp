#pragma once
// The card that stands in the conversation for a background task: its identity, status, exit code,
// command and output file, the end of its output, and a Stop button while it runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BackgroundTasks/BackgroundTaskRecord.hpp"
#include "KivoUICore/AnyView.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::ui_core {
class ViewContext;
}
namespace kivo::background_tasks {
class BackgroundTaskRegistry;
}

namespace kivo::plugin_tool_manager {

// The command a notice names: the second non-blank trimmed line before "Output file:"; none
// without the marker or without a second line.
std::optional<std::string> backgroundTaskCommand(std::string_view content);

// What the card shows for a status: its symbol and its text (a key of the tool manager's strings).
struct BackgroundTaskStatusLook {
  const char* symbol;
  const char* text;
};
BackgroundTaskStatusLook backgroundTaskStatusLook(background_tasks::BackgroundTaskStatus status);

// The card of one notice. A notice of a running task with a registry polls the registry once a
// second while the card is shown, for the task's status and the last 2000 bytes of its output,
// until the task has left `running`; disappearing cancels the poll. Stop asks the registry to stop
// the task; the next poll shows the outcome.
struct BackgroundTaskCardView {
  std::string taskID;
  background_tasks::BackgroundTaskStatus status = background_tasks::BackgroundTaskStatus::running;
  std::optional<std::int32_t> exitCode;
  std::string outputPath;
  std::string content;
  std::shared_ptr<background_tasks::BackgroundTaskRegistry> registry;
  bool operator==(const BackgroundTaskCardView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// A notice whose metadata lacks a usable task id or status: its text as written, selectable.
struct BackgroundTaskCardFallbackView {
  std::string content;
  bool operator==(const BackgroundTaskCardFallbackView&) const = default;
  ui_core::AnyView body() const;
};

// The view of a background-task notice: the card from its metadata (the registry asked for once,
// now), or the fallback view when the task id or the status cannot be read.
ui_core::AnyView backgroundTaskNotificationView(
    const provider_message::Message& message,
    const std::function<std::shared_ptr<background_tasks::BackgroundTaskRegistry>()>& registryProvider);

}  // namespace kivo::plugin_tool_manager
