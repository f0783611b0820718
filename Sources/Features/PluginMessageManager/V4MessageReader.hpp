#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/UserAttachment.hpp"

namespace kivo::plugin_message_manager {

class V4MessageReaderError : public std::runtime_error {
 public:
  enum class Kind { snapshotCopyFailed, openFailed, legacyDataNotFound };
  V4MessageReaderError(Kind kind, const std::string& underlying);
  Kind kind() const noexcept { return kind_; }
  // The failing operation's own error text (empty for legacyDataNotFound).
  const std::string& underlying() const noexcept { return underlying_; }

 private:
  Kind kind_;
  std::string underlying_;
};

// Reads the chat messages of the previous major version's database ("<root>/Core/Kivo.db") without
// ever opening the source: the file and its "-shm" and "-wal" companions are copied into a new
// directory "kivo_v4_message_migration_<UUID>" in the user's private temporary directory, and every
// query until `cleanup()` reads that one copy. An actor: operations run on `executor()`.
//
// The earlier database keeps messages in ZCHATMESSAGEENTITY and image attachments in
// ZIMAGEATTACHMENTENTITY, one column per attribute ("Z" + the name in upper case; ids as 16 bytes,
// dates as seconds since 2001); the reader looks the columns up in the file instead of assuming them.
class V4MessageReader : public logging_kit::SuperLog<V4MessageReader>,
                        public std::enable_shared_from_this<V4MessageReader> {
 public:
  static std::string emoji() { return "💬"; }
  // Subsystem "com.vorlane.kivo", category "message.v4-reader".
  static const platform::log::Logger& logger();

  static std::shared_ptr<V4MessageReader> make(std::optional<std::filesystem::path> sourceRootDirectory);
  explicit V4MessageReader(std::optional<std::filesystem::path> sourceRootDirectory);
  ~V4MessageReader();

  const platform::async::SerialExecutorPtr& executor() const noexcept { return executor_; }
  // Awaitable: runs `function(reader)` on the reader's executor.
  template <class F>
  auto perform(F function) {
    return executor_->perform(
        [self = shared_from_this(), function = std::move(function)]() mutable { return function(*self); });
  }

  const std::optional<std::filesystem::path>& sourceRootDirectory() const noexcept { return sourceRootDirectory_; }
  // A source root is set and "<root>/Core/Kivo.db" exists. Copies nothing.
  bool hasLegacyData() const;
  // The distinct conversation ids of the legacy messages, in no defined order. Throws
  // V4MessageReaderError from opening, or (after logging) the read's own error.
  std::vector<platform::foundation::UUID> conversationIDs();
  // The conversation's messages by (timestamp, id); rows with an unknown role are left out. Throws as
  // conversationIDs, and (after logging) when the image attachments cannot be read.
  std::vector<provider_message::Message> messages(const platform::foundation::UUID& conversationID);
  // Forgets the copy and the attachment cache and deletes the copy's directory.
  void cleanup();

  // A legacy tool-call list; none when the text is not a list of well-formed calls.
  static std::optional<std::vector<provider_message::MessageToolCall>> decodeToolCalls(const std::string& text);

 private:
  struct Snapshot;
  Snapshot& openSnapshot();
  const std::unordered_map<platform::foundation::UUID, std::vector<provider_message::UserImageAttachment>>&
  loadAttachmentsByMessageID();

  std::optional<std::filesystem::path> sourceRootDirectory_;
  std::unique_ptr<Snapshot> snapshot_;
  std::optional<std::unordered_map<platform::foundation::UUID, std::vector<provider_message::UserImageAttachment>>>
      attachmentsByMessageID_;
  platform::async::SerialExecutorPtr executor_;
};

}  // namespace kivo::plugin_message_manager
