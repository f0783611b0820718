#pragma once

#include <memory>

#include "Platform/Async/Spawn.hpp"
#include "Platform/Observation/WeakObserverList.hpp"

namespace kivo::provider_message_rendering {

// Whether the pointer rests on a message, debounced: entering shows only after 0.15 s without a
// new report, leaving shows at once. Main actor only; create with std::make_shared.
class MessageHoverState : public std::enable_shared_from_this<MessageHoverState> {
 public:
  MessageHoverState() = default;
  ~MessageHoverState();
  MessageHoverState(const MessageHoverState&) = delete;
  MessageHoverState& operator=(const MessageHoverState&) = delete;

  bool isHovered() const { return isHovered_; }
  // Pointer entry (true) or exit (false). Each call ends the wait a previous entry started.
  void setHovered(bool hovered);

  // Called before each change of isHovered; the handle's release ends the observation.
  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observeObjectWillChange(
      std::function<void()> callback) {
    return objectWillChange_.add(std::move(callback));
  }

 private:
  void publish(bool hovered);

  bool isHovered_ = false;
  platform::async::TaskHandle<void> debounceTask_;
  platform::observation::WeakObserverList<> objectWillChange_;
};

}  // namespace kivo::provider_message_rendering
