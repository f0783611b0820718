#pragma once

#include <memory>

#include "ProviderConversation/ConversationManaging.hpp"

namespace kivo::plugin_conversation_manager {

class ConversationManager;

// The handle of a conversation-event registration on ConversationManager. The registering service
// owns it; the manager refers to it only weakly, so releasing it ends the registration (its empty
// entry goes at the next delivery). It owns the registration a hand-over made for it on another
// manager (`forwardedHandle`), which therefore ends with it. Main actor only.
class ConversationObserverHandleImpl final : public provider_conversation::ConversationObserverHandle {
 public:
  using Callback = provider_conversation::ConversationManaging::EventCallback;

  ConversationObserverHandleImpl(std::weak_ptr<ConversationManager> owner, Callback callback)
      : owner(std::move(owner)), callback(std::move(callback)) {}

  // Acts once: marks the handle cancelled, takes its entry out of the owner's list (when the owner
  // still exists), then cancels and drops the forwarded registration.
  void cancel() override;
  bool isCancelled() const override { return cancelled; }

  std::weak_ptr<ConversationManager> owner;
  const Callback callback;
  bool cancelled = false;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> forwardedHandle;
};

// The same for selection observers.
class ConversationSelectedConversationObserverHandle final
    : public provider_conversation::SelectedConversationObserverHandle {
 public:
  using Callback = provider_conversation::ConversationManaging::SelectionCallback;

  ConversationSelectedConversationObserverHandle(std::weak_ptr<ConversationManager> owner, Callback callback)
      : owner(std::move(owner)), callback(std::move(callback)) {}

  void cancel() override;
  bool isCancelled() const override { return cancelled; }

  std::weak_ptr<ConversationManager> owner;
  const Callback callback;
  bool cancelled = false;
  std::shared_ptr<provider_conversation::SelectedConversationObserverHandle> forwardedHandle;
};

// The manager's entries: weak references to the handles, in registration order.
struct WeakConversationObserver {
  std::weak_ptr<ConversationObserverHandleImpl> handle;
};

struct WeakSelectedConversationObserver {
  std::weak_ptr<ConversationSelectedConversationObserverHandle> handle;
};

}  // namespace kivo::plugin_conversation_manager
