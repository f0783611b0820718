#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Platform/Observation/WeakObserverList.hpp"

namespace kivo::ui_core {

// An object whose views follow it: it tells its observers before one of its published fields
// changes (or, where the owner says so, right after), and the views read the new state afterwards.
// An observation lasts as long as its handle. Main actor only.
class ObservableObject {
 public:
  virtual ~ObservableObject() = default;

  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observeWillChange(
      std::function<void()> callback) {
    return willChange_.add(std::move(callback));
  }

 protected:
  ObservableObject() = default;
  ObservableObject(const ObservableObject&) = delete;
  ObservableObject& operator=(const ObservableObject&) = delete;

  void announceWillChange() { willChange_.notify(); }

  // Announces, then stores: the write of a published field.
  template <class T, class U>
  void publish(T& field, U&& value) {
    announceWillChange();
    field = std::forward<U>(value);
  }

 private:
  platform::observation::WeakObserverList<> willChange_;
};

}  // namespace kivo::ui_core
