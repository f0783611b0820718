#pragma once

// The values a template works on: the JSON-like kinds (none, bool, int, float, string, list,
// dict) plus undefined, callables (macros, bound methods, globals) and engine objects (`loop`).
// Lists and dicts are shared and never change once built; only a `namespace()` object takes new
// attributes. Dicts keep insertion order. Strings hold UTF-8.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::kit_local_lm_template {

class Value;
class Callable;
class Object;

// Lists and dicts nest at most this deep (a deeper value is refused where it is built), so that
// walking and releasing a value stays within the stack.
inline constexpr std::uint32_t maxValueDepth = 512;

struct ListData {
  std::vector<Value> items;
  bool isTuple = false;  // printed as (a, b); otherwise a list
  std::uint32_t depth = 1;
};

struct DictData {
  std::vector<std::pair<Value, Value>> entries;
  bool isNamespace = false;  // the result of namespace(): takes attribute assignments
  std::uint32_t depth = 1;

  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const;
  // Replaces the value of an existing key in place, or appends the pair.
  void set(Value key, Value value);
};

class Value {
 public:
  enum class Kind : std::uint8_t { Undefined, None, Bool, Int, Float, String, List, Dict, Callable, Object };

  Value() noexcept : kind_(Kind::Undefined), int_(0) {}
  Value(bool b) noexcept : kind_(Kind::Bool), bool_(b) {}
  Value(int i) noexcept : kind_(Kind::Int), int_(i) {}
  Value(std::int64_t i) noexcept : kind_(Kind::Int), int_(i) {}
  Value(double f) noexcept : kind_(Kind::Float), float_(f) {}
  Value(std::string s);
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(const char* s) : Value(std::string(s)) {}
  Value(std::shared_ptr<const std::string> s) noexcept;

  static Value none() noexcept;
  static Value undefined() noexcept { return Value(); }
  static Value list(std::vector<Value> items);
  static Value tuple(std::vector<Value> items);
  static Value dict(std::vector<std::pair<Value, Value>> entries = {});
  static Value dict(std::shared_ptr<DictData> data);
  static Value callable(std::shared_ptr<Callable> callable);
  static Value object(std::shared_ptr<Object> object);

  Kind kind() const noexcept { return kind_; }
  bool isUndefined() const noexcept { return kind_ == Kind::Undefined; }
  bool isNone() const noexcept { return kind_ == Kind::None; }
  bool isBool() const noexcept { return kind_ == Kind::Bool; }
  bool isInt() const noexcept { return kind_ == Kind::Int; }
  bool isFloat() const noexcept { return kind_ == Kind::Float; }
  bool isNumber() const noexcept { return kind_ == Kind::Int || kind_ == Kind::Float || kind_ == Kind::Bool; }
  bool isString() const noexcept { return kind_ == Kind::String; }
  bool isList() const noexcept { return kind_ == Kind::List; }
  bool isDict() const noexcept { return kind_ == Kind::Dict; }
  bool isCallable() const noexcept { return kind_ == Kind::Callable; }
  bool isObject() const noexcept { return kind_ == Kind::Object; }

  bool asBool() const noexcept { return bool_; }
  std::int64_t asInt() const noexcept { return kind_ == Kind::Bool ? (bool_ ? 1 : 0) : int_; }
  double asFloat() const noexcept;  // any number kind
  const std::string& asString() const noexcept;
  std::shared_ptr<const std::string> sharedString() const noexcept;
  const std::vector<Value>& items() const noexcept;  // a list's or tuple's items
  const ListData& listData() const noexcept;
  const DictData& dictData() const noexcept;
  DictData& mutableDictData() const noexcept;  // namespace assignment only
  std::shared_ptr<Callable> asCallable() const noexcept;
  Callable* callablePointer() const noexcept;
  const Object* objectPointer() const noexcept;

  // How deep lists and dicts nest in this value: 0 for anything else.
  std::uint32_t depth() const noexcept;

  // Python truth: empty strings, lists and dicts, zero, none and undefined are false.
  bool truthy() const noexcept;
  // Python `==`: numbers compare by value across int, float and bool; lists and dicts deeply.
  friend bool operator==(const Value& a, const Value& b);
  // The same string, list, dict, callable or object (not only an equal one).
  bool sameObject(const Value& other) const noexcept { return ptr_ && ptr_ == other.ptr_; }

 private:
  Kind kind_;
  union {
    bool bool_;
    std::int64_t int_;
    double float_;
  };
  std::shared_ptr<void> ptr_;
};

// Attributes computed on demand by the engine's own objects (the `loop` variable).
class Object {
 public:
  virtual ~Object() = default;
  virtual Value attribute(std::string_view name) const = 0;
  virtual std::string typeName() const = 0;
};

}  // namespace kivo::kit_local_lm_template
