#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Notifications/Notification.hpp"

namespace kivo::platform::notifications {

class NotificationCenter;

// Keeps an observer registered while it lives; destroying it or calling `cancel()` removes the
// observer (`cancel()` is idempotent, callable from any thread, and harmless once the centre is
// gone). A delivery already under way when the observer is removed still reaches it, so a callback
// that refers to its owner should hold it weakly.
class ObserverToken {
 public:
  ObserverToken() = default;
  ObserverToken(ObserverToken&& other) noexcept;
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  ObserverToken(const ObserverToken&) = delete;
  ObserverToken& operator=(const ObserverToken&) = delete;
  ~ObserverToken();

  void cancel();
  bool isActive() const { return id_ != 0; }

 private:
  friend class NotificationCenter;
  struct State;
  ObserverToken(std::weak_ptr<State> center, unsigned long long id) : center_(std::move(center)), id_(id) {}

  std::weak_ptr<State> center_;
  unsigned long long id_ = 0;
};

// An in-process notification centre. Posting delivers synchronously, on the posting thread, to the
// observers registered for that name (or for every name) and for that sender (or any sender), in
// registration order. The observers are those registered when the post began: one added during a
// delivery hears only later posts, one removed during a delivery still hears this one. Callbacks
// never run under the centre's lock, so they may post, add and remove observers freely.
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process-wide centre; it lives for the rest of the process.
  static NotificationCenter& defaultCenter();

  void post(const Notification& notification);
  void post(std::string name, const void* object = nullptr, std::optional<UserInfo> userInfo = std::nullopt);

  // `name` none: every name; `object` null: any sender.
  [[nodiscard]] ObserverToken addObserver(std::optional<std::string> name, const void* object, Callback callback);
  [[nodiscard]] ObserverToken addObserver(std::optional<std::string> name, Callback callback) {
    return addObserver(std::move(name), nullptr, std::move(callback));
  }

 private:
  std::shared_ptr<ObserverToken::State> state_;
};

}  // namespace kivo::platform::notifications
