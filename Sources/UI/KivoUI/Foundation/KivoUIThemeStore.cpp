/*
 * Holds the current UI theme and passes each new one to the will-change observers and the
 * publisher's subscribers before storing it.
 */
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"

#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_ui {

KivoUIThemeStore::KivoUIThemeStore(UIThemePtr initial) : theme_(std::move(initial)) {}

const std::shared_ptr<KivoUIThemeStore>& KivoUIThemeStore::shared() {
  // Leaked on purpose: views and observers may still hold it while the process exits.
  static const auto* store =
      new std::shared_ptr<KivoUIThemeStore>(std::make_shared<KivoUIThemeStore>(std::make_shared<KivoDefaultTheme>()));
  return *store;
}

void KivoUIThemeStore::setTheme(UIThemePtr theme) {
  platform::async::assertMainActor("KivoUIThemeStore::setTheme");
  if (!theme) return;
  announceWillChange();
  // Has to precede the move below, which leaves the parameter null.
  publisher_.send(theme);
  theme_ = std::move(theme);
}

void KivoUIThemeStore::notifyChange() {
  platform::async::assertMainActor("KivoUIThemeStore::notifyChange");
  announceWillChange();
}

std::shared_ptr<platform::observation::ObservationHandle> KivoUIThemeStore::ThemePublisher::subscribe(
    std::function<void(const UIThemePtr&)> receive) {
  // Registered before the first delivery, so a theme written from inside receive reaches this
  // subscriber too. receive is not moved, because the next line still calls it.
  auto handle = subscribers_.add(receive);
  receive(store_.theme());
  return handle;
}

}  // namespace kivo::kivo_ui
