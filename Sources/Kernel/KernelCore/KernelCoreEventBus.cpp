/*
 * Keeps typed handlers in a two-level map, event type first and then subscription id, and hands an
 * event to the handlers stored under its type. Direct posts and notifications bridged by observe()
 * meet in State::deliver. The bus holds the lasting reference to State, while the closures given
 * to subscriptions and to the centre hold it weakly and do nothing once the bus is gone. The map
 * has no lock, so the main-actor rule is what protects it.
 */
#include "KernelCore/KernelCoreEventBus.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Async/MainActor.hpp"

namespace kivo::kernel_core {

using platform::foundation::UUID;
using platform::notifications::Notification;
using platform::notifications::NotificationCenter;
using platform::notifications::ObserverToken;

struct KernelCoreEventBus::State {
  explicit State(NotificationCenter& center) : notificationCenter(center) {}

  void deliver(const KernelEvent& event) {
    // Through a reference to a polymorphic type, typeid yields the dynamic type. That matches the
    // key stored by subscribe<E>() and makes its static_cast valid.
    const auto found = subscribers.find(std::type_index(typeid(event)));
    if (found == subscribers.end()) return;
    // Handlers added or cancelled by a handler take effect with the next event.
    std::vector<Handler> handlers;
    // The copy keeps this loop valid when a handler subscribes or cancels, and keeps a handler
    // that cancels itself alive until it returns. Handlers run in no defined order.
    handlers.reserve(found->second.size());
    for (const auto& [id, handler] : found->second) handlers.push_back(handler);
    for (const auto& handler : handlers) handler(event);
  }

  // Held by reference, so the centre has to outlive the bus.
  NotificationCenter& notificationCenter;
  std::unordered_map<std::type_index, std::unordered_map<UUID, Handler>> subscribers;
};

KernelCoreEventBus::KernelCoreEventBus(NotificationCenter& notificationCenter)
    : state_(std::make_shared<State>(notificationCenter)) {}

KernelCoreEventBus::~KernelCoreEventBus() = default;

std::shared_ptr<KernelEventSubscription> KernelCoreEventBus::subscribe(std::type_index eventType, Handler handler) {
  const UUID id = UUID::random();
  state_->subscribers[eventType].emplace(id, std::move(handler));
  std::weak_ptr<State> weakState = state_;
  return std::make_shared<KernelEventSubscription>(id, [weakState, eventType, id] {
    if (auto state = weakState.lock()) {
      // An emptied inner map stays.
      if (auto found = state->subscribers.find(eventType); found != state->subscribers.end()) found->second.erase(id);
    }
  });
}

std::shared_ptr<KernelEventSubscription> KernelCoreEventBus::observe(std::string name, Transform transform) {
  std::weak_ptr<State> weakState = state_;
  // The observer's own callback keeps its token, so the observer stays on the centre for as long as
  // the centre lives unless the subscription is cancelled.
  auto token = std::make_shared<ObserverToken>();
  auto receive = [weakState, transform = std::move(transform)](const Notification& notification) {
    auto event = transform(notification);
    if (!event) return;
    if (auto state = weakState.lock()) state->deliver(*event);
  };
  *token = state_->notificationCenter.addObserver(
      std::move(name), [receive = std::move(receive), token](const Notification& notification) {
        if (platform::async::MainActor::isCurrent()) {
          receive(notification);
        } else {
          // The closure owns copies because it may run after the centre's callback has returned.
          platform::async::MainActor::post([receive, notification] { receive(notification); });
        }
      });
  std::weak_ptr<ObserverToken> weakToken = token;
  return std::make_shared<KernelEventSubscription>(UUID::random(), [weakState, weakToken] {
    if (weakState.expired()) return;
    if (auto observer = weakToken.lock()) observer->cancel();
  });
}

void KernelCoreEventBus::post(const KernelEvent& event, std::string name,
                              std::optional<platform::notifications::UserInfo> userInfo) {
  // An exception from a typed handler leaves here, and the notification is then not posted.
  state_->deliver(event);
  state_->notificationCenter.post(std::move(name), nullptr, std::move(userInfo));
}

void KernelCoreEventBus::deliver(const KernelEvent& event) { state_->deliver(event); }

std::size_t KernelCoreEventBus::subscriberCount() const {
  std::size_t count = 0;
  // Observers added by observe() live on the centre and are not counted; an emptied inner map adds
  // zero.
  for (const auto& [type, handlers] : state_->subscribers) count += handlers.size();
  return count;
}

NotificationCenter& KernelCoreEventBus::notificationCenter() const noexcept { return state_->notificationCenter; }

}  // namespace kivo::kernel_core
