#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessageSender/MessageSenderEvent.hpp"
#include "ProviderMessageSender/MessageSenderObserverHandles.hpp"

namespace kivo::provider_message_sender {

// The event handlers of a message sender, each under a fresh key. The handle's cancel() removes
// its handler (once; later calls do nothing); releasing the handle leaves the handler registered.
// Handlers are called synchronously; one cancelled by an earlier handler of the same event is
// skipped. Main actor only.
class MessageSenderObservers {
 public:
  using Callback = std::function<void(const MessageSenderEvent&)>;

  std::shared_ptr<MessageSenderObserverHandle> add(Callback callback);
  void notify(const MessageSenderEvent& event) const;

 private:
  using Registry = std::map<platform::foundation::UUID, Callback>;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

// The observers of a sender's sending flag, held weakly through their handles: the caller keeps
// the handle, a released handle is never called again and its entry goes at the next notification.
// cancel() ends the registration once. Callbacks are not called at registration. Main actor only.
class SendingStateObservers {
 public:
  using Callback = std::function<void(bool isSending)>;

  std::shared_ptr<SendingStateObserverHandle> add(Callback callback);
  // Drops released entries, then calls the live, uncancelled ones in registration order.
  void notify(bool isSending);

 private:
  class Handle;
  using Entries = std::vector<std::weak_ptr<Handle>>;
  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace kivo::provider_message_sender
