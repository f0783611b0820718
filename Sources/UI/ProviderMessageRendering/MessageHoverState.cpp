#include "ProviderMessageRendering/MessageHoverState.hpp"

#include <chrono>
#include <utility>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::provider_message_rendering {

namespace async = platform::async;

namespace {

constexpr auto hoverDelay = std::chrono::milliseconds(150);

async::Task<void> showAfterDelay(std::weak_ptr<MessageHoverState> weakState, std::function<void()> show) {
  try {
    co_await async::sleepFor(hoverDelay);
  } catch (const async::CancellationError&) {
  }
  if (async::isCancelled()) co_return;
  if (weakState.lock()) show();
}

}  // namespace

MessageHoverState::~MessageHoverState() { debounceTask_.cancel(); }

void MessageHoverState::setHovered(bool hovered) {
  async::assertMainActor("MessageHoverState.setHovered");
  debounceTask_.cancel();
  debounceTask_ = {};
  if (!hovered) {
    setIsHovered(false);
    return;
  }
  std::weak_ptr<MessageHoverState> weakSelf = weak_from_this();
  std::function<void()> show = [weakSelf] {
    if (auto self = weakSelf.lock()) self->setIsHovered(true);
  };
  debounceTask_ = async::spawn(showAfterDelay(weakSelf, std::move(show)));
}

void MessageHoverState::setIsHovered(bool hovered) {
  if (hovered != isHovered_) publish(isHovered_, hovered);
}

}  // namespace kivo::provider_message_rendering
