/*
 * Brings the messages of the older database into the message store, off the main actor and without
 * letting an error out. The run goes through fixed gates: the marker file, the presence of old
 * data, the ids the store already holds, then the list of conversations. The set of known ids is
 * carried from one conversation to the next and grows with each import, which is what makes a
 * repeated run harmless. The reader is cleaned up before the marker is written, and the marker
 * comes last, so an interrupted run leaves none behind.
 */
#include "PluginMessageManager/MessageLegacyMigration.hpp"

#include <exception>
#include <system_error>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::plugin_message_manager {

namespace fs = std::filesystem;
namespace json = platform::json;
using platform::async::runBlocking;
using platform::async::WorkPriority;
using platform::foundation::UUID;
using platform::log::pub;
using provider_message::Message;

namespace {

std::string errorText(const std::exception_ptr& error) {
  return platform::async::errorMessage(error).value_or("unknown error");
}

}  // namespace

// With a data root of "/data/app/" the path has no file name, so it first becomes "/data/app" and
// the candidate is "/data/db_production_v4". Without that step parent_path() would only drop the
// slash and the search would happen inside the data root.
std::optional<fs::path> legacyDataRootDirectory(const fs::path& dataRoot) {
  fs::path root = dataRoot;
  if (!root.has_filename()) root = root.parent_path();  // a trailing separator
  const fs::path candidate = root.parent_path() / "db_production_v4";
  std::error_code error;
  // symlink_status does not follow a link, so a link whose target is gone still counts as present.
  // A status that cannot be determined counts as absent.
  if (!fs::exists(fs::symlink_status(candidate, error))) return std::nullopt;
  return candidate;
}

MessageLegacyMigration::MigrationPolicy MessageLegacyMigration::policy = MessageLegacyMigration::MigrationPolicy::once;

const platform::log::Logger& MessageLegacyMigration::logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "plugin.message-manager");
  return instance;
}

MessageLegacyMigration::MessageLegacyMigration(std::shared_ptr<V4MessageReader> reader,
                                               std::shared_ptr<MessageStore> store, const fs::path& directory)
    : reader_(std::move(reader)), store_(std::move(store)), migrationMarkerURL_(directory / "migration_state.json") {}

// An unreadable file, invalid JSON, a value that is not an object, or a "completed" that is
// missing or not a boolean all mean "not done". The cost of a wrong "no" is one more run, which
// skips known ids.
bool MessageLegacyMigration::isMarkerCompleted() const {
  std::error_code error;
  const auto text = platform::paths::readFile(migrationMarkerURL_, error);
  if (!text) return false;
  const auto marker = json::tryParse(*text);
  if (!marker || !marker->is_object()) return false;
  const auto completed = marker->find("completed");
  return completed != marker->end() && completed->is_boolean() && completed->get<bool>();
}

// A failure here is only logged: the messages are already in the store, and a missing marker just
// makes the next start go through them again.
void MessageLegacyMigration::writeMarker(std::int64_t importedCount) const {
  json::OrderedJson marker;
  marker["completed"] = true;
  marker["importedCount"] = importedCount;
  marker["completedAt"] = platform::foundation::Date::now().iso8601String();
  const auto text = json::tryDump(marker, {.prettyPrinted = true});
  if (!text) {
    logger().error(pub(t()), "写入消息迁移状态失败: ", "the marker cannot be encoded");
    return;
  }
  std::error_code error;
  platform::paths::writeFileAtomically(migrationMarkerURL_, *text, error);
  if (error) logger().error(pub(t()), "写入消息迁移状态失败: ", pub(error.message()));
}

platform::async::Task<void> MessageLegacyMigration::run() const { return runCopy(*this); }

// The run works on a copy made when run() is called, so the caller's value may go away meanwhile.
platform::async::Task<void> MessageLegacyMigration::runCopy(const MessageLegacyMigration self) {
  if (policy == MigrationPolicy::once) {
    const bool completed = co_await runBlocking([&self] { return self.isMarkerCompleted(); }, WorkPriority::utility);
    if (completed) co_return;
  }
  if (!self.reader_ || !self.store_) co_return;
  const bool hasLegacyData =
      co_await self.reader_->perform([](V4MessageReader& reader) { return reader.hasLegacyData(); });
  // Ending here writes no marker either, so the next start asks the reader again.
  if (!hasLegacyData) co_return;

  auto readKnownIDs = [store = self.store_] {
    std::lock_guard guard(store->lock);
    return store->allMessageIDs();
  };
  auto storedIDs = co_await runBlocking(std::move(readKnownIDs), WorkPriority::utility);
  // Without the ids already stored every legacy message would go in again: the run ends here and
  // the next start tries again.
  if (!storedIDs) {
    logger().error(pub(t()), "消息迁移失败,已跳过,下次启动将重试: ", "the stored message ids cannot be read");
    co_return;
  }
  auto known = std::move(*storedIDs);

  std::vector<UUID> conversations;
  std::exception_ptr listFailure;
  // co_await is not allowed inside a catch handler, so the exception is kept and dealt with after
  // the block, where cleanup can be awaited.
  try {
    conversations = co_await self.reader_->perform([](V4MessageReader& reader) { return reader.conversationIDs(); });
  } catch (...) {
    listFailure = std::current_exception();
  }
  if (listFailure) {
    co_await self.reader_->perform([](V4MessageReader& reader) { reader.cleanup(); });
    logger().error(pub(t()), "消息迁移失败,已跳过,下次启动将重试: ", pub(errorText(listFailure)));
    co_return;
  }

  bool failed = false;
  std::int64_t imported = 0;
  for (const auto& conversationID : conversations) {
    std::exception_ptr failure;
    std::vector<Message> messages;
    try {
      auto job = [conversationID](V4MessageReader& reader) { return reader.messages(conversationID); };
      messages = co_await self.reader_->perform(std::move(job));
      if (!messages.empty()) {
        // messages and known are captured by reference: both live in this coroutine's frame, which
        // stays suspended until the import returns.
        auto importMessages = [store = self.store_, &messages, &known] {
          std::lock_guard guard(store->lock);
          return store->importMessages(messages, known);
        };
        auto result = co_await runBlocking(std::move(importMessages), WorkPriority::utility);
        // The new ids join the set so that the same id met again in a later conversation is not
        // inserted twice.
        known.insert(result.insertedIDs.begin(), result.insertedIDs.end());
        imported += static_cast<std::int64_t>(result.inserted);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // One failed conversation does not stop the loop; it only withholds the marker at the end.
    if (failure) {
      logger().error(pub(t()), "会话 ", pub(conversationID.uuidString().substr(0, 8)), " 消息迁移失败：",
                     pub(errorText(failure)));
      failed = true;
    }
    // Gives other work a turn between conversations; one that was read without error and is empty
    // goes straight on to the next.
    if (failure || !messages.empty()) co_await platform::async::yieldNow();
  }

  co_await self.reader_->perform([](V4MessageReader& reader) { reader.cleanup(); });
  if (failed) {
    logger().error(pub(t()), "消息迁移存在失败会话，不写 marker，下次启动重试");
    co_return;
  }
  auto markCompleted = [&self, imported] { self.writeMarker(imported); };
  co_await runBlocking(std::move(markCompleted), WorkPriority::utility);
}

}  // namespace kivo::plugin_message_manager
