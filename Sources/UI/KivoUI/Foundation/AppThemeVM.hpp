#pragma once

#include <memory>

#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::kivo_ui {

// Hands the theme registry's change announcements on to the views that observe it, one main-actor
// turn later: each announcement queues a task that announces this model's own change, and a model
// released before its task runs announces nothing. The workbench host puts the shared one into the
// views' environment. Main actor only; make it with make().
class AppThemeVM final : public ui_core::ObservableObject, public std::enable_shared_from_this<AppThemeVM> {
 public:
  static std::shared_ptr<AppThemeVM> make(std::shared_ptr<KivoUIThemeRegistry> registry);
  // Over the shared registry, made on first use; lives for the process.
  static const std::shared_ptr<AppThemeVM>& shared();

  const std::shared_ptr<KivoUIThemeRegistry>& registry() const noexcept { return registry_; }
  // The registry's published chrome theme, read at each call.
  const ChromeThemePtr& chromeTheme() const noexcept { return registry_->chromeTheme(); }

 private:
  explicit AppThemeVM(std::shared_ptr<KivoUIThemeRegistry> registry) : registry_(std::move(registry)) {}

  std::shared_ptr<KivoUIThemeRegistry> registry_;
  std::shared_ptr<platform::observation::ObservationHandle> cancellable_;
};

// The environment entry of the workbench's theme model (none: not given).
struct AppThemeVMKey {
  using Value = std::shared_ptr<AppThemeVM>;
  static Value defaultValue() { return nullptr; }
};

}  // namespace kivo::kivo_ui
