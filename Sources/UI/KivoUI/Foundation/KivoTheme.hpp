#pragma once

#include <array>
#include <memory>

#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"

namespace kivo::kivo_ui {

// How a view reads the active UI theme: a value holding the shared theme store and the shared theme
// registry. A view evaluates again whenever either announces a change (it observes both, see
// observedObjects), and reads the store's theme afresh each time. Not the theme service's record of
// the same name (provider_theme::KivoTheme). Main actor.
class KivoTheme {
 public:
  // The shared store first, then the shared registry (each made on first use).
  KivoTheme() : store_(KivoUIThemeStore::shared()), registry_(KivoUIThemeRegistry::shared()) {}

  // The store's theme now.
  const UIThemePtr& wrappedValue() const noexcept { return store_->theme(); }
  const KivoUITheme* operator->() const noexcept { return store_->theme().get(); }

  const std::shared_ptr<KivoUIThemeStore>& store() const noexcept { return store_; }
  const std::shared_ptr<KivoUIThemeRegistry>& registry() const noexcept { return registry_; }
  // What the view observes: the store, then the registry.
  std::array<std::shared_ptr<ui_core::ObservableObject>, 2> observedObjects() const { return {store_, registry_}; }

 private:
  std::shared_ptr<KivoUIThemeStore> store_;
  std::shared_ptr<KivoUIThemeRegistry> registry_;
};

}  // namespace kivo::kivo_ui
