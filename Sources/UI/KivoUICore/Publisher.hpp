#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "KivoUICore/NoopObservationHandle.hpp"
#include "Platform/Observation/WeakObserverList.hpp"

namespace kivo::ui_core {

// A stream of values that never fails. A subscriber gets the current value at once and then every
// later one, for as long as it keeps its handle. Main actor only.
template <class T>
class Publisher {
 public:
  virtual ~Publisher() = default;
  [[nodiscard]] virtual std::shared_ptr<platform::observation::ObservationHandle> subscribe(
      std::function<void(const T&)> receive) = 0;
};

// A publisher of one value, delivered once to each subscriber.
template <class T>
class JustPublisher final : public Publisher<T> {
 public:
  explicit JustPublisher(T value) : value_(std::move(value)) {}
  std::shared_ptr<platform::observation::ObservationHandle> subscribe(std::function<void(const T&)> receive) override {
    receive(value_);
    return std::make_shared<NoopObservationHandle>();
  }

 private:
  T value_;
};

// Holds a current value and publishes every value sent to it, also an unchanged one.
template <class T>
class CurrentValueSubject final : public Publisher<T> {
 public:
  explicit CurrentValueSubject(T value) : value_(std::move(value)) {}

  const T& value() const { return value_; }
  void send(T value) {
    value_ = std::move(value);
    const T current = value_;
    subscribers_.notify(current);
  }

  std::shared_ptr<platform::observation::ObservationHandle> subscribe(std::function<void(const T&)> receive) override {
    auto handle = subscribers_.add(receive);
    receive(value_);
    return handle;
  }

 private:
  T value_;
  platform::observation::WeakObserverList<T> subscribers_;
};

}  // namespace kivo::ui_core
