/*
 * Registers observers in a mutex-guarded map and delivers posts to those that match. The centre
 * owns that map through a shared state, while tokens hold it weakly, so a token can outlive its
 * centre. Adding an observer inserts it and returns a token with its id; cancelling the token
 * erases that entry. Posting copies the matching entries under the lock, then calls them after
 * releasing it.
 */
#include "Platform/Notifications/NotificationCenter.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kivo::platform::notifications {

namespace {

struct Observer {
  std::optional<std::string> name;
  const void* object = nullptr;
  NotificationCenter::Callback callback;

  bool matches(const Notification& notification) const {
    return (!name || *name == notification.name) && (object == nullptr || object == notification.object);
  }
};

}  // namespace

struct ObserverToken::State {
  std::mutex mutex;
  unsigned long long nextID = 1;
  std::map<unsigned long long, std::shared_ptr<const Observer>> observers;  // by id: registration order

  void remove(unsigned long long id) {
    // Declared before the guard, so it is destroyed after the mutex is released. A callback may
    // own a token of this centre, whose cancel() would lock the same non-recursive mutex again.
    std::shared_ptr<const Observer> removed;  // its callback is destroyed outside the lock
    std::lock_guard lock(mutex);
    auto found = observers.find(id);
    if (found == observers.end()) return;
    removed = std::move(found->second);
    observers.erase(found);
  }
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : center_(std::move(other.center_)), id_(std::exchange(other.id_, 0)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    // Removes the observer this token held first; merely overwriting the id would leave that
    // observer registered with no token to remove it.
    cancel();
    center_ = std::move(other.center_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ObserverToken::~ObserverToken() { cancel(); }

void ObserverToken::cancel() {
  unsigned long long id = std::exchange(id_, 0);
  if (id == 0) return;
  if (auto center = center_.lock()) center->remove(id);
  center_.reset();
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<ObserverToken::State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // never destroyed: posts may come late
  return *center;
}

void NotificationCenter::post(const Notification& notification) {
  // Shared ownership keeps an observer alive through the delivery loop even if a callback cancels
  // its token.
  std::vector<std::shared_ptr<const Observer>> snapshot;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [id, observer] : state_->observers) {
      if (observer->matches(notification)) snapshot.push_back(observer);
    }
  }
  for (const auto& observer : snapshot) observer->callback(notification);
}

void NotificationCenter::post(std::string name, const void* object, std::optional<UserInfo> userInfo) {
  post(Notification{std::move(name), object, std::move(userInfo)});
}

ObserverToken NotificationCenter::addObserver(std::optional<std::string> name, const void* object, Callback callback) {
  auto observer = std::make_shared<const Observer>(Observer{std::move(name), object, std::move(callback)});
  std::lock_guard lock(state_->mutex);
  // Ids start at 1, which leaves 0 to mean an inactive token.
  unsigned long long id = state_->nextID++;
  state_->observers.emplace(id, std::move(observer));
  return ObserverToken(state_, id);
}

}  // namespace kivo::platform::notifications
