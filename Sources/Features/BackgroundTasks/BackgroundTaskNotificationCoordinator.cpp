#include "BackgroundTasks/BackgroundTaskNotificationCoordinator.hpp"

#include <charconv>

#include "BackgroundTasks/BackgroundTaskRegistry.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderAgentLoop/SubagentToolPolicy.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::background_tasks {

using platform::async::Task;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_agent_loop::AgentLoopProviding;
using provider_message::Message;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.tool-manager", "BackgroundTaskNotification");
  return instance;
}

std::string_view statusPhrase(BackgroundTaskStatus status) {
  switch (status) {
    case BackgroundTaskStatus::running:
      return "is still running";
    case BackgroundTaskStatus::completed:
      return "completed successfully";
    case BackgroundTaskStatus::failed:
      return "failed";
    case BackgroundTaskStatus::stopped:
      return "was stopped";
    case BackgroundTaskStatus::interrupted:
      return "was interrupted";
  }
  return "failed";
}

// Removes the records of the conversation from the list and returns them, in order.
std::vector<BackgroundTaskRecord> takeRecords(std::vector<BackgroundTaskRecord>& list, const UUID& conversationID) {
  std::vector<BackgroundTaskRecord> taken;
  std::vector<BackgroundTaskRecord> kept;
  for (auto& record : list) {
    (record.conversationID == conversationID ? taken : kept).push_back(std::move(record));
  }
  list = std::move(kept);
  return taken;
}

}  // namespace

bool isSubagentTask(std::string_view command) {
  const std::string_view name = provider_agent_loop::SubagentToolPolicy::subagentToolName;
  return command.size() > name.size() && command.starts_with(name) && command[name.size()] == ':';
}

std::string backgroundTaskNoticeText(const BackgroundTaskRecord& record, std::string_view tail) {
  const bool subagent = isSubagentTask(record.command);
  std::string text = "Background task " + record.id + " " + std::string(statusPhrase(record.status)) +
                     ".\nOutput file: " + record.outputPath;
  if (record.exitCode) text += "\nExit code: " + std::to_string(*record.exitCode);
  if (!tail.empty()) {
    text += subagent ? "\n\nSubagent conclusion:\n" : "\n\nLast output:\n";
    text += tail;
  }
  text += subagent ? "\n\nRelay the conclusion above to the user; it has not been shown to them. Do not read or poll "
                     "the output file, and do not re-dispatch the same task."
                   : "\n\nUse read_file on the output file path to see the full output.";
  return text;
}

Message backgroundTaskNoticeMessage(const BackgroundTaskRecord& record, std::string_view tail) {
  using Keys = BackgroundTaskNoticeKeys;
  return Message{.id = UUID::random(),
                 .conversationID = record.conversationID,
                 .role = provider_message::MessageRole::user,
                 .content = backgroundTaskNoticeText(record, tail),
                 .createdAt = Date::now(),
                 .metadata = {
                     {std::string(Keys::mark), "1"},
                     {std::string(Keys::taskID), record.id},
                     {std::string(Keys::status), std::string(toString(record.status))},
                     {std::string(Keys::exitCode), record.exitCode ? std::to_string(*record.exitCode) : ""},
                     {std::string(Keys::outputPath), record.outputPath},
                 }};
}

bool isBackgroundTaskNotification(const Message& message) {
  const auto mark = message.metadata.find(std::string(BackgroundTaskNoticeKeys::mark));
  return mark != message.metadata.end() && mark->second == "1";
}

std::optional<BackgroundTaskNoticeFields> backgroundTaskNoticeFields(const Message& message) {
  using Keys = BackgroundTaskNoticeKeys;
  auto value = [&](std::string_view key) -> std::optional<std::string> {
    const auto found = message.metadata.find(std::string(key));
    if (found == message.metadata.end()) return std::nullopt;
    return found->second;
  };
  const auto taskID = value(Keys::taskID);
  const auto statusText = value(Keys::status);
  const auto status = statusText ? backgroundTaskStatusFromString(*statusText) : std::nullopt;
  if (!taskID || taskID->empty() || !status) return std::nullopt;

  std::optional<std::int32_t> exitCode;
  if (const auto code = value(Keys::exitCode)) {
    // A sign and decimal digits only; from_chars takes a "-" but not a "+".
    std::string_view digits = *code;
    const bool plus = digits.starts_with('+');
    if (plus) digits.remove_prefix(1);
    std::int32_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (!digits.empty() && !(plus && digits.front() == '-') && error == std::errc() &&
        end == digits.data() + digits.size()) {
      exitCode = parsed;
    }
  }
  return BackgroundTaskNoticeFields{*taskID, *status, exitCode, value(Keys::outputPath).value_or("")};
}

std::shared_ptr<BackgroundTaskNotificationCoordinator> BackgroundTaskNotificationCoordinator::make(
    const std::shared_ptr<AgentLoopProviding>& agentLoop, std::shared_ptr<provider_message::MessageManaging> messages,
    std::shared_ptr<BackgroundTaskRegistry> registry) {
  return std::shared_ptr<BackgroundTaskNotificationCoordinator>(
      new BackgroundTaskNotificationCoordinator(agentLoop, std::move(messages), std::move(registry)));
}

BackgroundTaskNotificationCoordinator::BackgroundTaskNotificationCoordinator(
    const std::shared_ptr<AgentLoopProviding>& agentLoop, std::shared_ptr<provider_message::MessageManaging> messages,
    std::shared_ptr<BackgroundTaskRegistry> registry)
    : agentLoop_(agentLoop), messages_(std::move(messages)), registry_(std::move(registry)) {}

void BackgroundTaskNotificationCoordinator::handleFinishedTask(const BackgroundTaskRecord& record) {
  if (!deliveredTaskIDs_.insert(record.id).second) return;
  const auto agentLoop = agentLoop_.lock();
  if (!agentLoop) {
    logger().error(platform::log::pub(t()), "无法投递后台任务通知：AgentLoop 已释放");
    return;
  }
  if (agentLoop->isAutoReplySuppressed(record.conversationID)) {
    suppressedNotifications_.push_back(record);
    return;
  }
  if (agentLoop->hasActiveTurn(record.conversationID)) {
    pendingNotifications_.push_back(record);
    return;
  }
  startDelivery({record}, nullptr, false);
}

void BackgroundTaskNotificationCoordinator::handleTurnFinished(UUID conversationID) {
  const auto agentLoop = agentLoop_.lock();
  if (!agentLoop) return;
  flushSuppressedNotifications(conversationID, agentLoop);
  auto taken = takeRecords(pendingNotifications_, conversationID);
  if (taken.empty()) return;
  startDelivery(std::move(taken), agentLoop, true);
}

void BackgroundTaskNotificationCoordinator::flushSuppressedNotifications(
    UUID conversationID, const std::shared_ptr<AgentLoopProviding>& agentLoop) {
  auto taken = takeRecords(suppressedNotifications_, conversationID);
  if (taken.empty()) return;
  if (agentLoop && agentLoop->isAutoReplySuppressed(conversationID)) {
    suppressedNotifications_.insert(suppressedNotifications_.end(), taken.begin(), taken.end());
    return;
  }
  startDelivery(std::move(taken), nullptr, false);
}

void BackgroundTaskNotificationCoordinator::startDelivery(std::vector<BackgroundTaskRecord> records,
                                                          std::shared_ptr<AgentLoopProviding> recheck,
                                                          bool yieldFirst) {
  auto walk = [](std::weak_ptr<BackgroundTaskNotificationCoordinator> weak, std::vector<BackgroundTaskRecord> records,
                 std::shared_ptr<AgentLoopProviding> recheck, bool yieldFirst) -> Task<void> {
    if (yieldFirst) co_await platform::async::yieldNow();
    for (auto& record : records) {
      auto coordinator = weak.lock();
      if (!coordinator) co_return;
      if (recheck && recheck->isAutoReplySuppressed(record.conversationID)) {
        coordinator->suppressedNotifications_.push_back(std::move(record));
        continue;
      }
      auto delivery = coordinator->deliverNotification(std::move(record));
      co_await std::move(delivery);
    }
  };
  platform::async::spawn(walk(weak_from_this(), std::move(records), std::move(recheck), yieldFirst));
}

Task<void> BackgroundTaskNotificationCoordinator::deliverNotification(BackgroundTaskRecord record) {
  auto self = shared_from_this();
  std::string tail;
  if (registry_) {
    const std::int64_t maximum = isSubagentTask(record.command) ? subagentTailBytes : tailBytes;
    auto read = registry_->outputTail(record.id, maximum);
    tail = co_await std::move(read);
  }
  const UUID conversationID = record.conversationID;
  messages_->insertMessage(backgroundTaskNoticeMessage(record, tail), conversationID);
}

}  // namespace kivo::background_tasks
