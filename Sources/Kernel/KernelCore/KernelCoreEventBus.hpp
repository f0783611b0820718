#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "KernelCore/KernelEvent.hpp"
#include "KernelCore/KernelEventSubscription.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace kivo::kernel_core {

// Carries typed events between components in-process and mirrors each posted event as a
// notification on its centre, so listeners by type and listeners by name both hear it; observe()
// bridges notifications of a name back into typed events. The kernel holds no bus: components
// create one and share it. Main actor only.
//
// Neither the bus nor a subscription keeps the other alive.
class KernelCoreEventBus {
 public:
  using Handler = std::function<void(const KernelEvent&)>;
  using Transform = std::function<std::unique_ptr<KernelEvent>(const platform::notifications::Notification&)>;

  explicit KernelCoreEventBus(platform::notifications::NotificationCenter& notificationCenter);
  ~KernelCoreEventBus();
  KernelCoreEventBus(const KernelCoreEventBus&) = delete;
  KernelCoreEventBus& operator=(const KernelCoreEventBus&) = delete;

  // Calls `handler` with every later event of exactly type E.
  template <class E>
  std::shared_ptr<KernelEventSubscription> subscribe(std::function<void(const E&)> handler) {
    static_assert(std::is_base_of_v<KernelEvent, E>, "events derive from KernelEvent");
    return subscribe(std::type_index(typeid(E)), [handler = std::move(handler)](const KernelEvent& event) {
      handler(static_cast<const E&>(event));
    });
  }
  std::shared_ptr<KernelEventSubscription> subscribe(std::type_index eventType, Handler handler);

  // Turns every notification of `name` (from any sender) into an event through `transform` and
  // delivers it to the typed subscribers, on the main actor; a null result delivers nothing. The
  // event is not posted again. The observer stays on the centre until cancelled, even when the bus
  // is gone (its results are then dropped).
  std::shared_ptr<KernelEventSubscription> observe(std::string name, Transform transform);

  // Delivers the event to its typed subscribers, then posts a notification of `name` with no
  // sender and the user-info map (the event itself is not part of it).
  void post(const KernelEvent& event, std::string name,
            std::optional<platform::notifications::UserInfo> userInfo = std::nullopt);

  // Calls the handlers of the event's dynamic type registered when delivery begins, synchronously.
  void deliver(const KernelEvent& event);

  // The number of typed handlers over all event types.
  std::size_t subscriberCount() const;

  platform::notifications::NotificationCenter& notificationCenter() const noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kivo::kernel_core
