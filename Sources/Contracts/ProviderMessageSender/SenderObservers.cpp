/*
 * Registers and calls two kinds of callbacks that differ in who owns them: the registry owns event
 * handlers, while sending-state callbacks live inside the handles given to the callers. Both
 * notify loops walk a snapshot and check each entry again just before its call, so a callback may
 * add or cancel observers while a notification runs.
 */
#include "ProviderMessageSender/SenderObservers.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Observation/CancelOnceHandle.hpp"

namespace kivo::provider_message_sender {

using platform::foundation::UUID;

std::shared_ptr<MessageSenderObserverHandle> MessageSenderObservers::add(Callback callback) {
  const UUID key = UUID::random();
  registry_->emplace(key, std::move(callback));
  return std::make_shared<platform::observation::CancelOnceHandle>([weak = std::weak_ptr(registry_), key] {
    if (const auto registry = weak.lock()) registry->erase(key);
  });
}

void MessageSenderObservers::notify(const MessageSenderEvent& event) const {
  // This second owner keeps the map alive even if a handler destroys the observers object.
  const auto registry = registry_;
  std::vector<UUID> keys;
  keys.reserve(registry->size());
  // Keys come out in UUID order, and the UUIDs are random, so handlers must not rely on
  // registration order. One added during this loop first hears the next event.
  for (const auto& entry : *registry) keys.push_back(entry.first);
  for (const UUID& key : keys) {
    const auto found = registry->find(key);
    if (found == registry->end()) continue;  // cancelled by an earlier handler
    // A handler that cancels itself erases its entry from the map; the copy keeps the function
    // alive until it returns.
    const Callback callback = found->second;
    callback(event);
  }
}

class SendingStateObservers::Handle final : public SendingStateObserverHandle {
 public:
  Handle(std::weak_ptr<Entries> owner, Callback callback) : owner_(std::move(owner)), callback_(std::move(callback)) {}

  void cancel() override {
    if (isCancelled_) return;
    isCancelled_ = true;
    if (const auto entries = owner_.lock()) {
      std::erase_if(*entries, [this](const std::weak_ptr<Handle>& entry) { return entry.lock().get() == this; });
    }
  }

  bool isCancelled() const noexcept override { return isCancelled_; }
  const Callback& callback() const noexcept { return callback_; }

 private:
  std::weak_ptr<Entries> owner_;
  Callback callback_;
  bool isCancelled_ = false;
};

std::shared_ptr<SendingStateObserverHandle> SendingStateObservers::add(Callback callback) {
  auto handle = std::make_shared<Handle>(entries_, std::move(callback));
  entries_->push_back(handle);
  return handle;
}

void SendingStateObservers::notify(bool isSending) {
  std::erase_if(*entries_, [](const std::weak_ptr<Handle>& entry) { return entry.expired(); });
  // A callback that registers another observer can reallocate the live vector, so the loop runs
  // over a copy.
  const Entries snapshot = *entries_;
  for (const auto& entry : snapshot) {
    const auto handle = entry.lock();
    if (handle == nullptr || handle->isCancelled()) continue;
    const Callback callback = handle->callback();
    callback(isSending);
  }
}

}  // namespace kivo::provider_message_sender
