#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderConversation/ConversationSummary.hpp"

namespace kivo::plugin_conversation_manager {

class V4ConversationReaderError : public std::runtime_error {
 public:
  enum class Kind { snapshotCopyFailed, openFailed, legacyDataNotFound };

  V4ConversationReaderError(Kind kind, const std::string& underlying);
  Kind kind() const noexcept { return kind_; }
  // The failing operation's own error text (empty for legacyDataNotFound).
  const std::string& underlying() const noexcept { return underlying_; }

 private:
  Kind kind_;
  std::string underlying_;
};

// Reads the conversations of the previous major version's database ("<root>/Core/Kivo.db"), never
// opening the source: the file and its "-shm" and "-wal" companions are copied into a new directory
// "kivo_v4_conversation_migration_<UUID>" in the user's private temporary directory and the copy is
// read. An actor: operations run on `executor()`.
//
// The earlier database keeps each conversation as a row of ZCONVERSATION, one column per field
// ("Z" + the field in upper case: ZID as 16 bytes, ZCREATEDAT and ZUPDATEDAT as seconds since
// 2001); the reader looks the columns up in the file instead of assuming them.
class V4ConversationReader : public logging_kit::SuperLog<V4ConversationReader>,
                             public std::enable_shared_from_this<V4ConversationReader> {
 public:
  static std::string emoji() { return "🗂️"; }
  // Subsystem "com.vorlane.kivo", category "conversation.v4-reader".
  static const platform::log::Logger& logger();

  // What one read gave: the conversations oldest first, and how many rows could not be read (no
  // usable id or dates); such rows are left out, and an import that got any must run again.
  struct ReadResult {
    std::vector<provider_conversation::ConversationSummary> conversations;
    std::size_t unreadableRowCount = 0;
  };

  static std::shared_ptr<V4ConversationReader> make(std::optional<std::filesystem::path> sourceRootDirectory);
  // "db_production_v4" beside `dataRoot` (in its parent directory) when something exists there.
  static std::optional<std::filesystem::path> legacyRootDirectory(const std::filesystem::path& dataRoot);

  const platform::async::SerialExecutorPtr& executor() const noexcept { return executor_; }
  template <class F>
  auto perform(F function) {
    return executor_->perform(
        [self = shared_from_this(), function = std::move(function)]() mutable { return function(*self); });
  }

  const std::optional<std::filesystem::path>& sourceRootDirectory() const noexcept { return sourceRootDirectory_; }

  // A source root is set and "<root>/Core/Kivo.db" exists.
  bool hasLegacyData() const;
  // Opens (or reuses) the snapshot and reads every conversation, oldest first. Throws
  // V4ConversationReaderError for a missing, uncopyable or unopenable database, and (after logging
  // "%s读取 v4 历史会话失败：%s") the read's own error.
  ReadResult readConversations();
  // Forgets the snapshot and deletes its directory.
  void cleanupSnapshot();

  V4ConversationReader(std::optional<std::filesystem::path> sourceRootDirectory);
  ~V4ConversationReader();

 private:
  struct Snapshot;
  Snapshot& openSnapshot();

  std::optional<std::filesystem::path> sourceRootDirectory_;
  std::unique_ptr<Snapshot> snapshot_;
  platform::async::SerialExecutorPtr executor_;
};

}  // namespace kivo::plugin_conversation_manager
