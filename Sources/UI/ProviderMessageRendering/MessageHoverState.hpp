#pragma once

#include <memory>

#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::provider_message_rendering {

// Whether the pointer rests on a message, debounced: entering shows only after 0.15 s without a
// new report, leaving shows at once. Main actor only; create with std::make_shared.
class MessageHoverState : public ui_core::ObservableObject, public std::enable_shared_from_this<MessageHoverState> {
 public:
  MessageHoverState() = default;
  ~MessageHoverState();

  bool isHovered() const { return isHovered_; }
  // Pointer entry (true) or exit (false). Each call ends the wait a previous entry started.
  void setHovered(bool hovered);

 private:
  void setIsHovered(bool hovered);

  bool isHovered_ = false;
  platform::async::TaskHandle<void> debounceTask_;
};

}  // namespace kivo::provider_message_rendering
