#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "BackgroundTasks/BackgroundTaskRecord.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_agent_loop {
class AgentLoopProviding;
}
namespace kivo::provider_message {
class MessageManaging;
}

namespace kivo::background_tasks {

class BackgroundTaskRegistry;

// The metadata keys of a notice message.
struct BackgroundTaskNoticeKeys {
  BackgroundTaskNoticeKeys() = delete;
  static constexpr std::string_view mark = "kivo.backgroundNotification";  // "1" on every notice
  static constexpr std::string_view taskID = "kivo.backgroundTaskID";
  static constexpr std::string_view status = "kivo.backgroundTaskStatus";
  static constexpr std::string_view exitCode = "kivo.backgroundTaskExitCode";  // decimal, or "" when absent
  static constexpr std::string_view outputPath = "kivo.backgroundTaskOutputPath";
};

// A task started by the sub-agent tool: its command begins with "run_subagent:".
bool isSubagentTask(std::string_view command);

// The text of the notice of a finished task, with `tail` (the end of its output file, possibly
// empty) quoted under "Last output:" or, for a sub-agent task, "Subagent conclusion:".
std::string backgroundTaskNoticeText(const BackgroundTaskRecord& record, std::string_view tail);

// The user message that tells a conversation a task has ended: the notice text, the five metadata
// entries, a fresh id and the current time.
provider_message::Message backgroundTaskNoticeMessage(const BackgroundTaskRecord& record, std::string_view tail);

// Whether a message is such a notice: its metadata holds the mark with the value "1".
bool isBackgroundTaskNotification(const provider_message::Message& message);

// What a notice's task card shows, read back from the message's metadata.
struct BackgroundTaskNoticeFields {
  std::string taskID;
  BackgroundTaskStatus status = BackgroundTaskStatus::running;
  std::optional<std::int32_t> exitCode;  // a 32-bit decimal with an optional sign, else none
  std::string outputPath;                // empty when the key is missing

  friend bool operator==(const BackgroundTaskNoticeFields&, const BackgroundTaskNoticeFields&) = default;
};

// The card's fields; none when the task id is missing or empty or the status is not one of the
// five, and the message is then shown as its plain text.
std::optional<BackgroundTaskNoticeFields> backgroundTaskNoticeFields(const provider_message::Message& message);

// Turns every finished background task into one notice message in the conversation that started
// it. A user message starts a turn when the conversation has none running and its auto-reply is not
// suppressed, so the coordinator appends the notice at once when the conversation is idle, keeps it
// until the next completed turn while a turn runs, and keeps it while the auto-reply is suppressed
// until a completed turn finds the suppression lifted. It never starts a turn itself.
//
// Confined to the main actor. Each task is taken in once. What is held lives in memory only; the
// tasks the coordinator starts hold it weakly and do nothing once it is gone.
class BackgroundTaskNotificationCoordinator
    : public std::enable_shared_from_this<BackgroundTaskNotificationCoordinator>,
      public logging_kit::SuperLog<BackgroundTaskNotificationCoordinator> {
 public:
  using UUID = platform::foundation::UUID;

  static std::string emoji() { return "🛎️"; }
  // Tail sizes quoted in a notice.
  static constexpr std::int64_t tailBytes = 2000;
  static constexpr std::int64_t subagentTailBytes = 12000;

  // The agent loop is held weakly; a null registry means notices carry no tail.
  static std::shared_ptr<BackgroundTaskNotificationCoordinator> make(
      const std::shared_ptr<provider_agent_loop::AgentLoopProviding>& agentLoop,
      std::shared_ptr<provider_message::MessageManaging> messages, std::shared_ptr<BackgroundTaskRegistry> registry);

  // A `finished` record of the registry.
  void handleFinishedTask(const BackgroundTaskRecord& record);
  // The end of a turn of the conversation whose end reason is completed.
  void handleTurnFinished(UUID conversationID);
  // Delivers the conversation's suppressed notices once its auto-reply is no longer suppressed.
  void flushSuppressedNotifications(UUID conversationID,
                                    const std::shared_ptr<provider_agent_loop::AgentLoopProviding>& agentLoop);
  // Reads the tail on the registry's executor and appends the notice to the record's conversation.
  platform::async::Task<void> deliverNotification(BackgroundTaskRecord record);

  // The records held while a turn runs, and while the auto-reply is suppressed, in arrival order.
  const std::vector<BackgroundTaskRecord>& pendingNotifications() const noexcept { return pendingNotifications_; }
  const std::vector<BackgroundTaskRecord>& suppressedNotifications() const noexcept { return suppressedNotifications_; }

 private:
  BackgroundTaskNotificationCoordinator(const std::shared_ptr<provider_agent_loop::AgentLoopProviding>& agentLoop,
                                        std::shared_ptr<provider_message::MessageManaging> messages,
                                        std::shared_ptr<BackgroundTaskRegistry> registry);

  // Delivers the records one after another, in a task of its own; with `recheck`, a record whose
  // conversation is suppressed by then goes back to the suppressed list instead.
  void startDelivery(std::vector<BackgroundTaskRecord> records,
                     std::shared_ptr<provider_agent_loop::AgentLoopProviding> recheck, bool yieldFirst);

  std::weak_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
  std::shared_ptr<provider_message::MessageManaging> messages_;
  std::shared_ptr<BackgroundTaskRegistry> registry_;
  std::unordered_set<std::string> deliveredTaskIDs_;
  std::vector<BackgroundTaskRecord> pendingNotifications_;
  std::vector<BackgroundTaskRecord> suppressedNotifications_;
};

}  // namespace kivo::background_tasks
