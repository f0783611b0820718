/*
 * Holds the current toast, error notice and loading notice, and tells observers just before one of
 * them changes. Changes go through three setters that ignore an equal value, notify, then store. A
 * toast and a loading notice displace each other, while the error notice is independent of both.
 * Each shown toast gets a timer task that clears it later, and that task is cancelled before
 * another toast's timer starts or loading begins.
 */
#include "PluginToast/ToastCenter.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "Platform/Async/Sleep.hpp"

namespace kivo::plugin_toast {

using platform::async::Duration;
using provider_toast::KivoErrorNotice;
using provider_toast::KivoLoadingNotice;
using provider_toast::KivoToast;
using provider_toast::ToastProvidingObserverHandle;

// Observations hold this weakly, so a handle may outlive the center. Ids only count up, so an old
// handle cannot erase a later callback.
struct ToastCenter::WillChangeObservers {
  std::uint64_t nextID = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};

class ToastCenter::WillChangeObservation final : public ToastProvidingObserverHandle {
 public:
  WillChangeObservation(std::weak_ptr<WillChangeObservers> owner, std::uint64_t id)
      : owner_(std::move(owner)), id_(id) {}
  ~WillChangeObservation() override { cancel(); }

  // Repeated calls do nothing more, since the owner is released the first time. The destructor
  // calls this too, so dropping the handle ends the observation.
  void cancel() override {
    cancelled_ = true;
    if (auto owner = owner_.lock()) owner->callbacks.erase(id_);
    owner_.reset();
  }
  bool isCancelled() const override { return cancelled_; }

 private:
  std::weak_ptr<WillChangeObservers> owner_;
  std::uint64_t id_;
  bool cancelled_ = false;
};

platform::async::Task<void> ToastCenter::dismissAfter(std::weak_ptr<ToastCenter> center, Duration delay) {
  try {
    co_await platform::async::sleepFor(delay);
  } catch (const platform::async::CancellationError&) {
  }
  // Cancellation ends the sleep early and lands here as well; without this check a replaced timer
  // would clear the newer toast.
  if (platform::async::isCancelled()) co_return;
  if (auto strong = center.lock()) strong->setToast(std::nullopt);
}

Duration ToastCenter::displayTime(std::optional<double> duration) {
  // A missing or NaN duration takes the default, and zero or less gives no delay: 2.5 waits two
  // and a half seconds, -1 clears the toast as soon as the task runs.
  const double seconds = duration && !std::isnan(*duration) ? *duration : defaultDisplaySeconds;
  if (seconds <= 0) return Duration::zero();
  return platform::async::toDuration(std::chrono::duration<double>(seconds));
}

void ToastCenter::show(const KivoToast& toast) {
  setLoading(std::nullopt);
  setToast(toast);
  // The timer restarts even when the toast equals the current one and setToast did nothing, so
  // repeating a message extends its display.
  cancelDismissTask();
  dismissTask_ = platform::async::spawn(dismissAfter(weak_from_this(), displayTime(toast.duration)));
}

void ToastCenter::showErrorNotice(const std::string& title, const std::string& message,
                                  const std::optional<std::string>& sourceWindowID) {
  setError(KivoErrorNotice{platform::foundation::UUID::random(), title, message, sourceWindowID});
}

void ToastCenter::dismissErrorNotice() { setError(std::nullopt); }

void ToastCenter::showLoading(const std::string& title, const std::optional<std::string>& detail) {
  cancelDismissTask();
  setToast(std::nullopt);
  setLoading(KivoLoadingNotice{title, detail});
}

void ToastCenter::hideLoading() { setLoading(std::nullopt); }

void ToastCenter::dismissAll() {
  cancelDismissTask();
  setToast(std::nullopt);
  setError(std::nullopt);
  setLoading(std::nullopt);
}

std::shared_ptr<ToastProvidingObserverHandle> ToastCenter::observeWillChange(std::function<void()> callback) {
  if (!willChangeObservers_) willChangeObservers_ = std::make_shared<WillChangeObservers>();
  const auto id = willChangeObservers_->nextID++;
  willChangeObservers_->callbacks.emplace(id, std::move(callback));
  return std::make_shared<WillChangeObservation>(willChangeObservers_, id);
}

void ToastCenter::willChange() {
  if (!willChangeObservers_) return;
  // A callback may end its own or another observation: each is looked up again right before its call.
  std::vector<std::uint64_t> ids;
  // Iterating over a copy of the ids lets callbacks add or remove observations. With ids 1, 2 and
  // 3, if 1 cancels 2, the lookup skips 2 and still calls 3; one added meanwhile waits for the
  // next change.
  for (const auto& [id, callback] : willChangeObservers_->callbacks) ids.push_back(id);
  for (const auto id : ids) {
    const auto found = willChangeObservers_->callbacks.find(id);
    if (found == willChangeObservers_->callbacks.end()) continue;
    // The copy keeps the function alive if it cancels its own observation while running.
    const auto callback = found->second;
    callback();
  }
}

void ToastCenter::setToast(std::optional<KivoToast> toast) {
  if (toast == currentToast_) return;
  // Observers run before the assignment, so reading the toast inside a callback still gives the
  // old value.
  willChange();
  currentToast_ = std::move(toast);
}

void ToastCenter::setError(std::optional<KivoErrorNotice> notice) {
  if (notice == currentError_) return;
  willChange();
  currentError_ = std::move(notice);
}

void ToastCenter::setLoading(std::optional<KivoLoadingNotice> notice) {
  if (notice == currentLoading_) return;
  willChange();
  currentLoading_ = std::move(notice);
}

void ToastCenter::cancelDismissTask() {
  if (dismissTask_.valid()) dismissTask_.cancel();
}

}  // namespace kivo::plugin_toast
