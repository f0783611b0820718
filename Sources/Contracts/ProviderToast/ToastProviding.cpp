/*
 * Reduces the convenience calls to a service's few virtual operations. The toast helpers end in
 * show(const KivoToast&) or the three-argument showErrorNotice(), while the loading helpers test
 * at run time whether the service is also a ToastLoadingProviding.
 */
#include "ProviderToast/ToastProviding.hpp"

namespace kivo::provider_toast {

std::shared_ptr<ToastProvidingObserverHandle> ToastProviding::observe(Observer) {
  // Never null, so a caller can hold or cancel the handle without a check.
  return std::make_shared<NoopToastProvidingObserverHandle>();
}

void ToastProviding::show(const std::string& title, const std::optional<std::string>& detail, KivoToastStyle style,
                          std::optional<double> duration) {
  show(KivoToast{title, detail, style, duration});
}

void ToastProviding::showInfo(const std::string& title, const std::optional<std::string>& detail, double duration) {
  show(title, detail, KivoToastStyle::info, duration);
}

void ToastProviding::showSuccess(const std::string& title, const std::optional<std::string>& detail, double duration) {
  show(title, detail, KivoToastStyle::success, duration);
}

void ToastProviding::showWarning(const std::string& title, const std::optional<std::string>& detail, double duration) {
  show(title, detail, KivoToastStyle::warning, duration);
}

void ToastProviding::showError(const std::string& title, const std::optional<std::string>& detail,
                               std::optional<double> duration) {
  // The duration's presence decides, not its value: 0 still makes a toast. With neither duration
  // nor detail, "Save failed" becomes both title and message of the notice.
  if (duration) {
    show(title, detail, KivoToastStyle::error, duration);
  } else {
    showErrorNotice(title, detail.value_or(title), std::nullopt);
  }
}

void ToastProviding::showError(const std::exception& error, const std::string& title, std::optional<double> duration) {
  // The detail is always present here, so the title never stands in for the message, even when
  // what() is empty.
  showError(title, std::string(error.what()), duration);
}

void ToastProviding::showErrorNotice(const std::string& title, const std::string& message) {
  showErrorNotice(title, message, std::nullopt);
}

std::optional<KivoLoadingNotice> ToastProviding::currentLoading() const {
  const auto* loading = dynamic_cast<const ToastLoadingProviding*>(this);
  // Called through the derived type, the name means the virtual requirement that hides this
  // non-virtual function; calling it on `this` would recurse without end.
  return loading ? loading->currentLoading() : std::nullopt;
}

void ToastProviding::showLoading(const std::string& title, const std::optional<std::string>& detail) {
  if (auto* loading = dynamic_cast<ToastLoadingProviding*>(this)) loading->showLoading(title, detail);
}

void ToastProviding::hideLoading() {
  if (auto* loading = dynamic_cast<ToastLoadingProviding*>(this)) loading->hideLoading();
}

void ToastProviding::dismissAll() {
  if (auto* loading = dynamic_cast<ToastLoadingProviding*>(this)) {
    loading->dismissAll();
  } else {
    // With no loading side, the error notice is the only message this interface can dismiss; a
    // toast on screen is left alone.
    dismissErrorNotice();
  }
}

}  // namespace kivo::provider_toast
