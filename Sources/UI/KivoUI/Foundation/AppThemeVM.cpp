#include "KivoUI/Foundation/AppThemeVM.hpp"

#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_ui {

std::shared_ptr<AppThemeVM> AppThemeVM::make(std::shared_ptr<KivoUIThemeRegistry> registry) {
  std::shared_ptr<AppThemeVM> model(new AppThemeVM(std::move(registry)));
  model->cancellable_ = model->registry_->observeWillChange([weak = std::weak_ptr<AppThemeVM>(model)] {
    platform::async::MainActor::post([weak] {
      if (const auto self = weak.lock()) self->announceWillChange();
    });
  });
  return model;
}

const std::shared_ptr<AppThemeVM>& AppThemeVM::shared() {
  static const std::shared_ptr<AppThemeVM> instance = make(KivoUIThemeRegistry::shared());
  return instance;
}

}  // namespace kivo::kivo_ui
