#include "KitLocalLMTemplate/Value.hpp"

#include <algorithm>
#include <cmath>

#include "KitLocalLMTemplate/TemplateError.hpp"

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

std::uint32_t checkedDepth(std::uint32_t childDepth) {
  if (childDepth + 1 > maxValueDepth) throw TemplateError("a list or dict nests deeper than the template's limit");
  return childDepth + 1;
}

std::uint32_t listDepth(const std::vector<Value>& items) {
  std::uint32_t deepest = 0;
  for (const auto& item : items) deepest = std::max(deepest, item.depth());
  return checkedDepth(deepest);
}

std::uint32_t dictDepth(const std::vector<std::pair<Value, Value>>& entries) {
  std::uint32_t deepest = 0;
  for (const auto& [k, v] : entries) deepest = std::max({deepest, k.depth(), v.depth()});
  return checkedDepth(deepest);
}

// Python `==`, with a bound on the nesting it follows (a namespace can be made to hold itself).
bool equalValues(const Value& a, const Value& b, std::uint32_t level);

}  // namespace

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

void DictData::set(Value key, Value value) {
  depth = std::max({depth, checkedDepth(key.depth()), checkedDepth(value.depth())});
  for (auto& [k, v] : entries) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::move(key), std::move(value));
}

Value::Value(std::string s) : kind_(Kind::String), int_(0), ptr_(std::make_shared<std::string>(std::move(s))) {}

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
  std::uint32_t depth = listDepth(items);
  v.ptr_ = std::make_shared<ListData>(ListData{std::move(items), false, depth});
  return v;
}

Value Value::tuple(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::List;
  std::uint32_t depth = listDepth(items);
  v.ptr_ = std::make_shared<ListData>(ListData{std::move(items), true, depth});
  return v;
}

Value Value::dict(std::vector<std::pair<Value, Value>> entries) {
  auto data = std::make_shared<DictData>();
  data->entries = std::move(entries);
  return dict(std::move(data));
}

Value Value::dict(std::shared_ptr<DictData> data) {
  data->depth = dictDepth(data->entries);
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

Callable* Value::callablePointer() const noexcept {
  return kind_ == Kind::Callable ? static_cast<Callable*>(ptr_.get()) : nullptr;
}

const Object* Value::objectPointer() const noexcept {
  return kind_ == Kind::Object ? static_cast<const Object*>(ptr_.get()) : nullptr;
}

std::uint32_t Value::depth() const noexcept {
  if (kind_ == Kind::List) return listData().depth;
  if (kind_ == Kind::Dict) return dictData().depth;
  return 0;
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

bool operator==(const Value& a, const Value& b) { return equalValues(a, b, 0); }

namespace {

bool equalValues(const Value& a, const Value& b, std::uint32_t level) {
  if (level > maxValueDepth) throw TemplateError("the values compared nest deeper than the template's limit");
  if (a.isNumber() && b.isNumber()) {
    if (a.isFloat() || b.isFloat()) return a.asFloat() == b.asFloat();
    return a.asInt() == b.asInt();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::None:
      return true;
    case Value::Kind::String:
      return a.sameObject(b) || a.asString() == b.asString();
    case Value::Kind::List: {
      if (a.sameObject(b)) return true;
      const auto& x = a.items();
      const auto& y = b.items();
      if (a.listData().isTuple != b.listData().isTuple || x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!equalValues(x[i], y[i], level + 1)) return false;
      }
      return true;
    }
    case Value::Kind::Dict: {
      if (a.sameObject(b)) return true;
      // A namespace equals only itself (it is an object, not a mapping).
      if (a.dictData().isNamespace || b.dictData().isNamespace) return false;
      const auto& x = a.dictData().entries;
      const auto& y = b.dictData().entries;
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x) {
        const Value* other = b.dictData().find(key);
        if (!other || !equalValues(*other, value, level + 1)) return false;
      }
      return true;
    }
    default:
      return a.sameObject(b);
  }
}

}  // namespace

}  // namespace kivo::kit_local_lm_template
