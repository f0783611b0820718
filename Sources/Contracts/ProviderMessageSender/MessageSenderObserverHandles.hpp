#pragma once

namespace kivo::provider_message_sender {

// Ends an observation of a sender's events. Only `cancel()` ends it: releasing the handle leaves
// the observer registered. After `cancel()` returns the callback is not called again; a second
// call does nothing. Main actor only.
class MessageSenderObserverHandle {
 public:
  virtual ~MessageSenderObserverHandle() = default;
  virtual void cancel() = 0;
};

// Ends an observation of a sender's sending state. Senders hold these handles weakly, so a
// released handle is no longer called either.
class SendingStateObserverHandle {
 public:
  virtual ~SendingStateObserverHandle() = default;
  virtual void cancel() = 0;
};

// Ends an observation of an editor's events; like MessageSenderObserverHandle, only `cancel()`
// ends it.
class MessageEditingObserverHandle {
 public:
  virtual ~MessageEditingObserverHandle() = default;
  virtual void cancel() = 0;
};

class NoopMessageSenderObserverHandle final : public MessageSenderObserverHandle {
 public:
  void cancel() override {}
};

class NoopMessageEditingObserverHandle final : public MessageEditingObserverHandle {
 public:
  void cancel() override {}
};

}  // namespace kivo::provider_message_sender
