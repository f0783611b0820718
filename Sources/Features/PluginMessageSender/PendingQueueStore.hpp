#pragma once

#include <filesystem>
#include <vector>

#include "ProviderMessageSender/PendingChatMessage.hpp"

namespace kivo::plugin_message_sender {

// The file that keeps the sender's queued messages across restarts: one JSON array of pending
// messages (the element form of PendingChatMessage), conversations by ascending id text, each queue
// in send order. Attachment contents travel inside the file.
//
// The default location is "pending-queues.json" in the folder "MessageSender" of the folder
// "com.vorlane.Kivo" in the user's data directory ($XDG_DATA_HOME, else ~/.local/share), or in the
// user's private temporary directory when there is none. It does not move with the plugins' data
// directories. Main actor only; reads and writes are synchronous.
struct PendingQueueStore {
  static constexpr const char* fileName = "pending-queues.json";

  // The default location, computed now.
  PendingQueueStore();
  explicit PendingQueueStore(std::filesystem::path fileURL) : fileURL(std::move(fileURL)) {}

  static std::filesystem::path defaultFileURL();

  // Every queued message in the file; none when there is no file. A file that cannot be read or
  // does not decode as a whole (one bad element spoils it) gives none too and is moved aside, so the
  // next save starts a new file without destroying what the old one held.
  std::vector<provider_message_sender::PendingChatMessage> load() const;
  // Writes the list atomically (the directory is created when missing), or deletes the file for an
  // empty list. Throws std::filesystem::filesystem_error or the encoder's error.
  void save(const std::vector<provider_message_sender::PendingChatMessage>& messages) const;

  std::filesystem::path fileURL;

  friend bool operator==(const PendingQueueStore&, const PendingQueueStore&) = default;
};

}  // namespace kivo::plugin_message_sender
