/*
 * Keeps the staged attachment lists and counts background reads, suspending waiters until the
 * count returns to zero. Each list is changed before the callback runs, so a callback that reads
 * the lists sees the new state.
 */
#include "ProviderMessageSender/StagedAttachments.hpp"

#include <algorithm>
#include <utility>

namespace kivo::provider_message_sender {

using platform::async::Continuation;
using platform::foundation::UUID;

namespace {

template <class Attachment>
bool removeWithID(std::vector<Attachment>& staged, const UUID& id) {
  return std::erase_if(staged, [&](const Attachment& attachment) { return attachment.id == id; }) > 0;
}

// Matching against the sent list, rather than clearing, keeps attachments that were staged after
// the send was put together.
template <class Attachment>
bool removeAmong(std::vector<Attachment>& staged, const std::vector<Attachment>& sent) {
  if (sent.empty()) return false;
  return std::erase_if(staged, [&](const Attachment& attachment) {
           return std::any_of(sent.begin(), sent.end(),
                              [&](const Attachment& other) { return other.id == attachment.id; });
         }) > 0;
}

}  // namespace

void StagedAttachments::addImage(provider_message::UserImageAttachment attachment) {
  images_.push_back(std::move(attachment));
  changed_();
}

void StagedAttachments::removeImage(UUID id) {
  if (removeWithID(images_, id)) changed_();
}

void StagedAttachments::clearImages() {
  if (images_.empty()) return;
  images_.clear();
  changed_();
}

void StagedAttachments::addFile(provider_message::UserFileAttachment attachment) {
  files_.push_back(std::move(attachment));
  changed_();
}

void StagedAttachments::removeFile(UUID id) {
  if (removeWithID(files_, id)) changed_();
}

void StagedAttachments::clearFiles() {
  if (files_.empty()) return;
  files_.clear();
  changed_();
}

void StagedAttachments::removeSent(const Images& images, const Files& files) {
  if (removeAmong(images_, images)) changed_();
  if (removeAmong(files_, files)) changed_();
}

void StagedAttachments::beginRead() {
  // Only the first read of a batch resets the flag; a read that joins later must not hide a
  // failure already marked.
  if (readCount_ == 0) readFailed_ = false;
  ++readCount_;
}

void StagedAttachments::endRead() {
  if (readCount_ < 1) return;
  // With two reads begun and one marked failed, the first end leaves the count at 1 and returns;
  // the second brings it to 0 and resumes the waiters with false.
  if (--readCount_ > 0) return;
  const bool succeeded = !readFailed_;
  // The result and the waiter list are taken out before anyone resumes, so a waiter that begins a
  // new read and waits again joins the next batch without disturbing this loop.
  for (const auto& waiter : std::exchange(readWaiters_, {})) waiter.resume(succeeded);
}

platform::async::Task<bool> StagedAttachments::waitForReads() {
  if (readCount_ < 1) co_return true;
  // The waiter stays suspended until endRead brings the count to zero, so every beginRead needs
  // its endRead, on failure too.
  co_return co_await platform::async::withContinuation<bool>(
      [this](Continuation<bool> waiter) { readWaiters_.push_back(std::move(waiter)); });
}

}  // namespace kivo::provider_message_sender
