#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Observation/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderToast/ToastRecords.hpp"

namespace kivo::provider_toast {

// Ends a toast observation on cancel().
using ToastProvidingObserverHandle = platform::observation::ObservationHandle;

// A handle without state whose cancel() does nothing.
using NoopToastProvidingObserverHandle = platform::observation::NoopObservationHandle;

// How any part of the system tells the user something briefly: toasts, the persistent error notice
// and (see ToastLoadingProviding) the loading notice. Main actor only; no operation fails.
//
// The conveniences below are non-virtual: their translation into one requirement call is fixed for
// every service. A service that overrides show() or showErrorNotice() brings them back into its own
// scope with `using ToastProviding::show;` and `using ToastProviding::showErrorNotice;`.
class ToastProviding {
 public:
  using Observer = std::function<void(const ToastProvidingEvent&)>;

  virtual ~ToastProviding() = default;

  // The toast on screen now. Default: none.
  virtual std::optional<KivoToast> currentToast() const { return std::nullopt; }
  // Default: a new no-op handle; the callback is never called.
  [[nodiscard]] virtual std::shared_ptr<ToastProvidingObserverHandle> observe(Observer callback);
  virtual void show(const KivoToast& toast) = 0;
  virtual void showErrorNotice(const std::string& title, const std::string& message,
                               const std::optional<std::string>& sourceWindowID) = 0;
  virtual void dismissErrorNotice() = 0;

  // --- Conveniences -------------------------------------------------------------------------------

  // show() with a toast of the four values.
  void show(const std::string& title, const std::optional<std::string>& detail, KivoToastStyle style,
            std::optional<double> duration);
  // show() with the style and a present duration.
  void showInfo(const std::string& title, const std::optional<std::string>& detail, double duration);
  void showSuccess(const std::string& title, const std::optional<std::string>& detail, double duration);
  void showWarning(const std::string& title, const std::optional<std::string>& detail, double duration);
  // With a duration a passing toast of style error; without one the persistent error notice, whose
  // message is the detail (the title again when there is none), with no window id.
  void showError(const std::string& title, const std::optional<std::string>& detail, std::optional<double> duration);
  // showError(title, error.what(), duration).
  void showError(const std::exception& error, const std::string& title, std::optional<double> duration);
  // showErrorNotice() with no window id.
  void showErrorNotice(const std::string& title, const std::string& message);

  // The loading side, found at each call: these forward to the service's ToastLoadingProviding
  // requirements when it has them. Without one, currentLoading() is none, showLoading() and
  // hideLoading() do nothing and dismissAll() dismisses the error notice.
  std::optional<KivoLoadingNotice> currentLoading() const;
  void showLoading(const std::string& title, const std::optional<std::string>& detail);
  void hideLoading();
  void dismissAll();
};

// The two values of a window's view environment through which its views find the toast service and
// their window; the host sets both for each window's content. Absent by default.
struct ToastProvidingEnvironmentKey {
  using Value = std::shared_ptr<ToastProviding>;
  static Value defaultValue() { return nullptr; }
};
// The id of the window a view is in; an error notice that names a window shows only there.
struct ToastWindowIDEnvironmentKey {
  using Value = std::optional<std::string>;
  static Value defaultValue() { return std::nullopt; }
};

// A toast service that also shows the loading notice. Calls through this interface reach the
// requirements directly.
class ToastLoadingProviding : public ToastProviding {
 public:
  virtual std::optional<KivoLoadingNotice> currentLoading() const = 0;
  virtual void showLoading(const std::string& title, const std::optional<std::string>& detail) = 0;
  virtual void hideLoading() = 0;
  // Removes every message the service shows.
  virtual void dismissAll() = 0;
};

}  // namespace kivo::provider_toast
