/*
 * Implements the dynamically typed value of the template engine: a kind tag, a small scalar and
 * one type-erased shared pointer for strings, lists, dicts, callables and objects. The factories
 * set tag and pointer together, and the accessors test the tag before they cast the pointer back.
 * Asked for a kind the value does not hold, they return a shared empty object, zero or null
 * instead of throwing. Truthiness, equality and dict lookup are built on these accessors.
 */
#include "KitLocalLMTemplate/Value.hpp"

#include <cmath>

namespace kivo::kit_local_lm_template {

namespace {

const std::string& emptyString() {
  static const std::string empty;
  return empty;
}

const std::shared_ptr<const std::string>& emptySharedString() {
  static const std::shared_ptr<const std::string> empty = std::make_shared<const std::string>();
  return empty;
}

const ListData& emptyList() {
  static const ListData empty;
  return empty;
}

DictData& emptyDict() {
  static DictData empty;
  return empty;
}

}  // namespace

// Searches in insertion order, in linear time. Keys match by operator==, so the Int 1 also finds
// an entry stored under the Float 1.0. The result points into the entries and may dangle once set
// appends another.
const Value* DictData::find(const Value& key) const {
  if (key.isString()) return find(std::string_view(key.asString()));
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

const Value* DictData::find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k.isString() && k.asString() == key) return &v;
  }
  return nullptr;
}

// An existing entry keeps its place and its original key: setting 1.0 where 1 is present changes
// only the value under 1. New keys go to the end, which keeps insertion order.
void DictData::set(Value key, Value value) {
  for (auto& [k, v] : entries) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::move(key), std::move(value));
}

Value::Value(std::string s) : kind_(Kind::String), int_(0), ptr_(std::make_shared<std::string>(std::move(s))) {}

// Shares the caller's string without copying it. The const is cast away only because the
// type-erased pointer is not const. The pointer must not be null, since asString dereferences it.
Value::Value(std::shared_ptr<const std::string> s) noexcept
    : kind_(Kind::String), int_(0), ptr_(std::const_pointer_cast<std::string>(std::move(s))) {}

Value Value::none() noexcept {
  Value v;
  v.kind_ = Kind::None;
  return v;
}

Value Value::list(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  v.ptr_ = std::make_shared<ListData>(ListData{std::move(items), false});
  return v;
}

// A tuple has the kind List and differs only in the isTuple flag, so testing the kind does not
// tell the two apart.
Value Value::tuple(std::vector<Value> items) {
  Value v = list({});
  static_cast<ListData*>(v.ptr_.get())->items = std::move(items);
  static_cast<ListData*>(v.ptr_.get())->isTuple = true;
  return v;
}

// The entries are moved in without the key search of set, so equal keys would both stay and find
// would return the first.
Value Value::dict(std::vector<std::pair<Value, Value>> entries) {
  auto data = std::make_shared<DictData>();
  data->entries = std::move(entries);
  return dict(std::move(data));
}

// The dict is shared, not copied: changes made through the caller's pointer show in this value.
Value Value::dict(std::shared_ptr<DictData> data) {
  Value v;
  v.kind_ = Kind::Dict;
  v.ptr_ = std::move(data);
  return v;
}

Value Value::callable(std::shared_ptr<Callable> callable) {
  Value v;
  v.kind_ = Kind::Callable;
  v.ptr_ = std::move(callable);
  return v;
}

Value Value::object(std::shared_ptr<Object> object) {
  Value v;
  v.kind_ = Kind::Object;
  v.ptr_ = std::move(object);
  return v;
}

// Strings are not parsed and give 0.0, as do all other kinds that are not numbers. Integers beyond
// 2^53 may be rounded.
double Value::asFloat() const noexcept {
  switch (kind_) {
    case Kind::Float:
      return float_;
    case Kind::Int:
      return static_cast<double>(int_);
    case Kind::Bool:
      return bool_ ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

const std::string& Value::asString() const noexcept {
  return kind_ == Kind::String ? *static_cast<const std::string*>(ptr_.get()) : emptyString();
}

// Unlike the reference from asString, this pointer keeps the text alive after the value is gone.
std::shared_ptr<const std::string> Value::sharedString() const noexcept {
  if (kind_ != Kind::String) return emptySharedString();
  return std::static_pointer_cast<const std::string>(ptr_);
}

const std::vector<Value>& Value::items() const noexcept { return listData().items; }

const ListData& Value::listData() const noexcept {
  return kind_ == Kind::List ? *static_cast<const ListData*>(ptr_.get()) : emptyList();
}

const DictData& Value::dictData() const noexcept {
  return kind_ == Kind::Dict ? *static_cast<const DictData*>(ptr_.get()) : emptyDict();
}

DictData& Value::mutableDictData() const noexcept {
  return kind_ == Kind::Dict ? *static_cast<DictData*>(ptr_.get()) : emptyDict();
}

std::shared_ptr<Callable> Value::asCallable() const noexcept {
  return kind_ == Kind::Callable ? std::static_pointer_cast<Callable>(ptr_) : nullptr;
}

// Borrowed: the callable lives only as long as some value or asCallable result still owns it.
Callable* Value::callablePointer() const noexcept {
  return kind_ == Kind::Callable ? static_cast<Callable*>(ptr_.get()) : nullptr;
}

const Object* Value::objectPointer() const noexcept {
  return kind_ == Kind::Object ? static_cast<const Object*>(ptr_.get()) : nullptr;
}

bool Value::truthy() const noexcept {
  switch (kind_) {
    case Kind::Undefined:
    case Kind::None:
      return false;
    case Kind::Bool:
      return bool_;
    case Kind::Int:
      return int_ != 0;
    case Kind::Float:
      // NaN differs from 0.0 and therefore counts as true.
      return float_ != 0.0;
    case Kind::String:
      return !asString().empty();
    case Kind::List:
      return !items().empty();
    case Kind::Dict:
      return !dictData().entries.empty();
    case Kind::Callable:
    case Kind::Object:
      return true;
  }
  return false;
}

// Numbers compare by value across kinds, so 1 equals 1.0; other values of different kinds are
// unequal. Containers compare by content, callables and objects by identity.
bool operator==(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    // One Float makes the comparison run in double, where the Int 9007199254740993 (2^53 + 1)
    // equals 9007199254740992.0. Two integers are compared exactly.
    if (a.isFloat() || b.isFloat()) return a.asFloat() == b.asFloat();
    return a.asInt() == b.asInt();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::None:
      return true;
    case Value::Kind::String:
      // The pointer test spares the character comparison when both values share one string.
      return a.ptr_ == b.ptr_ || a.asString() == b.asString();
    case Value::Kind::List: {
      const auto& x = a.items();
      const auto& y = b.items();
      if (a.listData().isTuple != b.listData().isTuple || x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
    case Value::Kind::Dict: {
      const auto& x = a.dictData().entries;
      const auto& y = b.dictData().entries;
      // With equal sizes and distinct keys, finding each entry of one dict in the other is enough,
      // so the order of entries does not matter.
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x) {
        const Value* other = b.dictData().find(key);
        if (!other || !(*other == value)) return false;
      }
      return true;
    }
    default:
      return a.ptr_ == b.ptr_;
  }
}

}  // namespace kivo::kit_local_lm_template
