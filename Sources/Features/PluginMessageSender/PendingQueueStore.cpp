/*
 * Keeps the queued messages in one JSON file that is read and replaced as a whole. load answers
 * every failure with an empty list after trying to move the file aside, whereas save reports
 * failure by throwing, which its caller has to handle.
 */
#include "PluginMessageSender/PendingQueueStore.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginMessageSender/MessageSenderLog.hpp"

namespace kivo::plugin_message_sender {

namespace fs = std::filesystem;
namespace paths = platform::paths;
using platform::log::pub;
using provider_message_sender::PendingChatMessage;

namespace {

void moveAsideUnreadable(const fs::path& file, const std::string& reason) {
  std::error_code error;
  // An empty path means the move failed; the file then stays in place and only the log tells of
  // it.
  const fs::path movedTo = paths::moveAside(file, error);
  if (movedTo.empty()) {
    sender_log::pendingQueue().error("Unreadable pending-queue file ", pub(file.string()), " (", pub(reason),
                                     ") could not be moved aside: ", pub(error.message()));
    return;
  }
  sender_log::pendingQueue().error("Unreadable pending-queue file (", pub(reason), ") moved to ",
                                   pub(movedTo.string()));
}

}  // namespace

PendingQueueStore::PendingQueueStore() : fileURL(defaultFileURL()) {}

fs::path PendingQueueStore::defaultFileURL() {
  const auto dataDirectory = paths::applicationSupportDirectory();
  return (dataDirectory ? *dataDirectory : paths::temporaryDirectory()) / "com.vorlane.Kivo" / "MessageSender" /
         fileName;
}

std::vector<PendingChatMessage> PendingQueueStore::load() const {
  std::error_code error;
  const auto text = paths::readFile(fileURL, error);
  if (!text) {
    std::error_code statusError;
    // Only a missing file counts as a normal empty start. symlink_status looks at the link itself,
    // so a link whose target is gone counts as present and is moved aside.
    if (fs::symlink_status(fileURL, statusError).type() != fs::file_type::not_found) {
      moveAsideUnreadable(fileURL, error.message());
    }
    return {};
  }
  try {
    // Bad JSON, a document that is no array and an element that does not decode all end in the
    // same handler below.
    const auto document = platform::json::parseOrdered(*text);
    if (!document.is_array()) throw std::runtime_error("the file holds no array");
    return document.get<std::vector<PendingChatMessage>>();
  } catch (const std::exception& failure) {
    moveAsideUnreadable(fileURL, failure.what());
    return {};
  }
}

void PendingQueueStore::save(const std::vector<PendingChatMessage>& messages) const {
  if (messages.empty()) {
    std::error_code error;
    // Removing a file that does not exist sets no error, so saving an empty list twice in a row
    // succeeds.
    fs::remove(fileURL, error);
    if (error) throw fs::filesystem_error("cannot delete the pending-queue file", fileURL, error);
    return;
  }
  paths::createDirectories(fileURL.parent_path());
  nlohmann::ordered_json document = nlohmann::ordered_json::array();
  for (const auto& message : messages) document.push_back(message);
  paths::writeFileAtomically(fileURL, platform::json::dump(document));
}

}  // namespace kivo::plugin_message_sender
