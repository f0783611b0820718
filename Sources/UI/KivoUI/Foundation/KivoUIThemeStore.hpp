#pragma once

#include <functional>
#include <memory>

#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "KivoUICore/Publisher.hpp"
#include "Platform/Observation/WeakObserverList.hpp"

namespace kivo::kivo_ui {

using UIThemePtr = std::shared_ptr<const KivoUITheme>;

// The active UI theme of the process, the one value every themed view reads its colours from. The
// theme registry and the desktop host's theme synchroniser replace it as a whole. A write (also of
// the same theme) tells, in this order, the will-change observers, then the subscribers of the theme
// publisher with the new value, and only then stores it: whoever reads `theme()` inside either
// callback still sees the old theme. Main actor only; the shared store is made safely on first use.
class KivoUIThemeStore final : public ui_core::ObservableObject {
 public:
  explicit KivoUIThemeStore(UIThemePtr initial);

  // The process's store, made on first use with a new KivoDefaultTheme (its colours picked under
  // the active chrome theme of that moment) and never released.
  static const std::shared_ptr<KivoUIThemeStore>& shared();
  // The shared store's theme.
  static UIThemePtr current() { return shared()->theme(); }
  static void setCurrent(UIThemePtr theme) { shared()->setTheme(std::move(theme)); }

  const UIThemePtr& theme() const noexcept { return theme_; }
  // A null theme is ignored.
  void setTheme(UIThemePtr theme);
  // Sends the will-change signal and keeps the theme.
  void notifyChange();

  // Delivers the current theme at once on subscribing, then every written one.
  ui_core::Publisher<UIThemePtr>& themePublisher() noexcept { return publisher_; }

 private:
  class ThemePublisher final : public ui_core::Publisher<UIThemePtr> {
   public:
    explicit ThemePublisher(const KivoUIThemeStore& store) : store_(store) {}
    std::shared_ptr<platform::observation::ObservationHandle> subscribe(
        std::function<void(const UIThemePtr&)> receive) override;
    void send(const UIThemePtr& theme) { subscribers_.notify(theme); }

   private:
    const KivoUIThemeStore& store_;
    platform::observation::WeakObserverList<UIThemePtr> subscribers_;
  };

  UIThemePtr theme_;
  ThemePublisher publisher_{*this};
};

}  // namespace kivo::kivo_ui
