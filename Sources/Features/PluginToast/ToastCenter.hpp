#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderToast/ToastProviding.hpp"

namespace kivo::plugin_toast {

// The toast service: for the whole process at most one current toast, one loading notice and one
// error notice, each replaced at once by a newer one (no queue, no history). It holds state only;
// views follow it through observeWillChange(), not through observe(), which keeps nothing.
//
// Create it with std::make_shared: the auto-dismiss timer holds the centre weakly. Main actor only;
// the timer is a task on the main actor too, so it never races the operations.
class ToastCenter final : public provider_toast::ToastLoadingProviding,
                          public std::enable_shared_from_this<ToastCenter> {
 public:
  // The display time of a toast without a duration.
  static constexpr double defaultDisplaySeconds = 3;

  using ToastProviding::show;
  using ToastProviding::showErrorNotice;

  ToastCenter() = default;
  ToastCenter(const ToastCenter&) = delete;
  ToastCenter& operator=(const ToastCenter&) = delete;

  std::optional<provider_toast::KivoToast> currentToast() const override { return currentToast_; }
  const std::optional<provider_toast::KivoErrorNotice>& currentError() const noexcept { return currentError_; }
  std::optional<provider_toast::KivoLoadingNotice> currentLoading() const override { return currentLoading_; }

  // Removes the loading notice, makes the toast current, cancels the pending dismiss timer and
  // starts a new one for the toast's display time (see displayTime).
  void show(const provider_toast::KivoToast& toast) override;
  // Replaces the error notice with a new one under a fresh random id. The notice has no timer; the
  // toast, the loading notice and the timer stay as they are.
  void showErrorNotice(const std::string& title, const std::string& message,
                       const std::optional<std::string>& sourceWindowID) override;
  // Removes the error notice, whichever it is.
  void dismissErrorNotice() override;

  // Cancels the dismiss timer, removes the toast and shows the loading notice (no timer).
  void showLoading(const std::string& title, const std::optional<std::string>& detail) override;
  // Removes the loading notice only.
  void hideLoading() override;
  // Cancels the dismiss timer and removes the toast, the error notice and the loading notice.
  void dismissAll() override;

  // Called right before each change of currentToast, currentError or currentLoading while the
  // handle lives; cancel() or releasing the handle ends it.
  [[nodiscard]] std::shared_ptr<provider_toast::ToastProvidingObserverHandle> observeWillChange(
      std::function<void()> callback);

  // How long a toast stays: its duration in seconds, or 3 seconds without one. Zero or less ends at
  // the timer's first run. A duration that is not a number counts as none; an infinite or huge one
  // is clamped to the longest delay the clock can express, so the toast stays until it is replaced.
  static platform::async::Duration displayTime(std::optional<double> duration);

 private:
  struct WillChangeObservers;
  class WillChangeObservation;

  void willChange();
  void setToast(std::optional<provider_toast::KivoToast> toast);
  void setError(std::optional<provider_toast::KivoErrorNotice> notice);
  void setLoading(std::optional<provider_toast::KivoLoadingNotice> notice);
  void cancelDismissTask();

  // The dismiss timer: sleeps, then clears the toast unless it was cancelled or the centre is gone.
  static platform::async::Task<void> dismissAfter(std::weak_ptr<ToastCenter> center, platform::async::Duration delay);

  std::optional<provider_toast::KivoToast> currentToast_;
  std::optional<provider_toast::KivoErrorNotice> currentError_;
  std::optional<provider_toast::KivoLoadingNotice> currentLoading_;
  platform::async::TaskHandle<void> dismissTask_;
  std::shared_ptr<WillChangeObservers> willChangeObservers_;
};

}  // namespace kivo::plugin_toast
