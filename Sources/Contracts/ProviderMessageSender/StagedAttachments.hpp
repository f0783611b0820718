#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/UserAttachment.hpp"

namespace kivo::provider_message_sender {

// What a sender keeps for the message being composed: the attachments staged for it and the
// background reads of picked files still in flight.
//
// Staging calls `changed` after each change that changes something (adding always does; removing
// or clearing only when a list lost entries). Reads are counted in batches: a read that begins
// when none is in flight starts a new batch and forgets an earlier failure; when the last read
// ends, every waiter learns whether no read of the batch failed. Ending a read that never began
// does nothing. Main actor only.
class StagedAttachments {
 public:
  using Images = std::vector<provider_message::UserImageAttachment>;
  using Files = std::vector<provider_message::UserFileAttachment>;

  explicit StagedAttachments(std::function<void()> changed) : changed_(std::move(changed)) {}

  const Images& images() const noexcept { return images_; }
  const Files& files() const noexcept { return files_; }
  // No duplicate check.
  void addImage(provider_message::UserImageAttachment attachment);
  // Removes every image with that id.
  void removeImage(platform::foundation::UUID id);
  void clearImages();
  void addFile(provider_message::UserFileAttachment attachment);
  void removeFile(platform::foundation::UUID id);
  void clearFiles();
  // Takes the sent attachments off the lists (by id), images first: `changed` once per list that
  // lost entries.
  void removeSent(const Images& images, const Files& files);

  std::int64_t readCount() const noexcept { return readCount_; }
  void beginRead();
  void endRead();
  void markReadFailed() noexcept { readFailed_ = true; }
  // True at once when no read is in flight (whatever an earlier batch did); otherwise waits,
  // without a time limit, for the batch to end.
  platform::async::Task<bool> waitForReads();

 private:
  std::function<void()> changed_;
  Images images_;
  Files files_;
  std::int64_t readCount_ = 0;
  bool readFailed_ = false;
  std::vector<platform::async::Continuation<bool>> readWaiters_;
};

}  // namespace kivo::provider_message_sender
