#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kivo::platform::defaults {

class DefaultsValue;

using DefaultsData = std::vector<std::byte>;
// Dates are kept to the microsecond in property lists; finer parts are dropped when written.
using DefaultsDate = std::chrono::system_clock::time_point;
using DefaultsArray = std::vector<DefaultsValue>;
// Keys are UTF-8 text; the map keeps them in byte order.
using DefaultsDictionary = std::map<std::string, DefaultsValue>;

// One property-list value: a Boolean, a signed 64-bit integer, a double, UTF-8 text, bytes, a
// date, an array or a dictionary. A default-constructed value is the Boolean false.
class DefaultsValue {
 public:
  using Storage = std::variant<bool, std::int64_t, double, std::string, DefaultsData, DefaultsDate, DefaultsArray,
                               DefaultsDictionary>;

  DefaultsValue() = default;
  DefaultsValue(bool value) : storage_(value) {}
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool>) DefaultsValue(Integer value) : storage_(static_cast<std::int64_t>(value)) {}
  DefaultsValue(double value) : storage_(value) {}
  DefaultsValue(std::string value) : storage_(std::move(value)) {}
  DefaultsValue(std::string_view value) : storage_(std::string(value)) {}
  DefaultsValue(const char* value) : storage_(std::string(value)) {}
  DefaultsValue(DefaultsData value) : storage_(std::move(value)) {}
  DefaultsValue(DefaultsDate value) : storage_(value) {}
  DefaultsValue(DefaultsArray value) : storage_(std::move(value)) {}
  DefaultsValue(DefaultsDictionary value) : storage_(std::move(value)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(storage_);
  }
  // The value as a T, or null when it holds another kind.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&storage_);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&storage_);
  }

  const Storage& storage() const { return storage_; }

  friend bool operator==(const DefaultsValue&, const DefaultsValue&) = default;

 private:
  Storage storage_;
};

}  // namespace kivo::platform::defaults
