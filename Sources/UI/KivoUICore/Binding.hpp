#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace kivo::ui_core {

// A two-way connection to a value that something else owns (a view's state, a model's field): a
// view reads it and writes it without owning it. Bindings to the same place compare equal, so a
// child view handed an unchanged binding is not re-evaluated. Main actor only.
template <class T>
class Binding {
 public:
  Binding() = default;
  Binding(std::function<T()> get, std::function<void(T)> set, std::shared_ptr<const void> place = nullptr)
      : get_(std::move(get)), set_(std::move(set)), place_(place ? std::move(place) : std::make_shared<const int>(0)) {}

  // A binding that always reads `value` and ignores writes.
  static Binding constant(T value) {
    return Binding([value] { return value; }, [](T) {});
  }

  T get() const { return get_ ? get_() : T{}; }
  void set(T value) const {
    if (set_) set_(std::move(value));
  }
  explicit operator bool() const { return static_cast<bool>(get_); }

  // A binding that reads through `get` and writes through `set` on this one's value.
  template <class U>
  Binding<U> map(std::function<U(const T&)> get, std::function<T(const U&, const T&)> set) const {
    auto self = *this;
    return Binding<U>([self, get] { return get(self.get()); },
                      [self, set](U value) { self.set(set(value, self.get())); });
  }

  // A binding whose reads and writes are limited to lower ... upper.
  Binding clamped(T lower, T upper) const {
    auto self = *this;
    return Binding([self, lower, upper] { return std::clamp(self.get(), lower, upper); },
                   [self, lower, upper](T value) { self.set(std::clamp(value, lower, upper)); });
  }

  // Whether both bind the same place (state slot, model field) in the same way.
  bool operator==(const Binding& other) const { return place_ == other.place_ && sameShape_(other); }

 private:
  bool sameShape_(const Binding& other) const {
    return get_.target_type() == other.get_.target_type() && set_.target_type() == other.set_.target_type();
  }
  std::function<T()> get_;
  std::function<void(T)> set_;
  std::shared_ptr<const void> place_;
};

}  // namespace kivo::ui_core
