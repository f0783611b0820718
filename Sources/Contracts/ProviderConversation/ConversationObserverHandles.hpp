#pragma once

namespace kivo::provider_conversation {

// Handles of the two observations of a conversation manager. The manager holds a registration
// through a weak reference to its handle: the caller keeps the handle alive for as long as it
// wants events, and releasing it ends the registration as cancel() does. cancel() ends it once;
// later calls do nothing. Main actor only.
class ConversationObserverHandle {
 public:
  virtual ~ConversationObserverHandle() = default;
  virtual void cancel() = 0;
};

class SelectedConversationObserverHandle {
 public:
  virtual ~SelectedConversationObserverHandle() = default;
  virtual void cancel() = 0;
};

// Returned where nothing is registered; cancel() does nothing.
class NoopConversationObserverHandle final : public ConversationObserverHandle {
 public:
  void cancel() override {}
};

class NoopSelectedConversationObserverHandle final : public SelectedConversationObserverHandle {
 public:
  void cancel() override {}
};

}  // namespace kivo::provider_conversation
