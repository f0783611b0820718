#pragma once

#include <concepts>
#include <memory>
#include <utility>

namespace kivo::ui_core {

// A value compared by == when its type has one (else equal only to itself): the key of a task or an
// implicit animation.
class AnyEquatable {
 public:
  AnyEquatable() = default;
  template <class T>
  explicit AnyEquatable(T value) : box_(std::make_shared<const Box<T>>(std::move(value))) {}
  // The value when it is a T.
  template <class T>
  const T* get() const {
    const auto* box = dynamic_cast<const Box<T>*>(box_.get());
    return box ? &box->value : nullptr;
  }
  bool operator==(const AnyEquatable& other) const {
    if (box_ == other.box_) return true;
    return box_ && other.box_ && box_->equals(*other.box_);
  }

 private:
  struct BoxBase {
    virtual ~BoxBase() = default;
    virtual bool equals(const BoxBase& other) const = 0;
  };
  template <class T>
  struct Box final : BoxBase {
    explicit Box(T v) : value(std::move(v)) {}
    bool equals(const BoxBase& other) const override {
      const auto* same = dynamic_cast<const Box*>(&other);
      if constexpr (std::equality_comparable<T>) return same && same->value == value;
      else return same == this;
    }
    T value;
  };
  std::shared_ptr<const BoxBase> box_;
};

}  // namespace kivo::ui_core
