#include "Platform/Json/Value.hpp"

#include <charconv>
#include <limits>
#include <type_traits>

#include "Platform/Json/Json.hpp"
#include "Platform/Json/JsonText.hpp"

namespace kivo::platform::json {

namespace {

std::size_t mix(std::size_t seed, std::size_t value) noexcept {
  // 64-bit variant of the usual hash_combine.
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class V>
const V* findMember(const SortedMembers<V>& members, std::string_view key) {
  const auto found = members.find(key);
  return found == members.end() ? nullptr : &found->second;
}

template <class V>
const V* findMember(const InsertionOrderedMembers<V>& members, std::string_view key) {
  return members.find(key);
}

template <class V>
void setMember(SortedMembers<V>& members, std::string key, V value) {
  members.insert_or_assign(std::move(key), std::move(value));
}

template <class V>
void setMember(InsertionOrderedMembers<V>& members, std::string key, V value) {
  members.set(std::move(key), std::move(value));
}

template <class V, class BasicJson>
V read(const BasicJson& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::null:
      return V::null();
    case nlohmann::json::value_t::boolean:
      return V::boolean(json.template get<bool>());
    case nlohmann::json::value_t::number_integer:
      return V::integer(json.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return V::unsignedInteger(json.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return V::number(json.template get<double>());
    case nlohmann::json::value_t::string:
      return V::string(json.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      typename V::Array elements;
      elements.reserve(json.size());
      for (const auto& element : json) elements.push_back(read<V>(element));
      return V::array(std::move(elements));
    }
    case nlohmann::json::value_t::object: {
      typename V::Object members;
      for (auto it = json.begin(); it != json.end(); ++it) setMember(members, it.key(), read<V>(it.value()));
      return V::object(std::move(members));
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      break;
  }
  throw JsonError(JsonError::Kind::invalidValue, "无法解码为 JSONValue");
}

template <class BasicJson, class V>
BasicJson write(const V& value) {
  switch (value.kind()) {
    case ValueKind::object: {
      BasicJson object = BasicJson::object();
      for (const auto& [key, member] : *value.asObject()) object[key] = write<BasicJson>(member);
      return object;
    }
    case ValueKind::array: {
      BasicJson array = BasicJson::array();
      for (const auto& element : *value.asArray()) array.push_back(write<BasicJson>(element));
      return array;
    }
    case ValueKind::string:
      return BasicJson(*value.asString());
    case ValueKind::number:
      return BasicJson(*value.asDouble());
    case ValueKind::integer:
      return BasicJson(*value.asInt());
    case ValueKind::unsignedInteger:
      return BasicJson(*value.asUnsigned());
    case ValueKind::boolean:
      return BasicJson(*value.asBool());
    case ValueKind::null:
      break;
  }
  return BasicJson(nullptr);
}

// The document type the reader of a flavour builds: the ordered one keeps the text's member order.
template <class V>
using DocumentFor = std::conditional_t<std::is_same_v<typename V::Object, SortedMembers<V>>, Json, OrderedJson>;

}  // namespace

// The members, for every instantiation. M is the member container, S whether the scalars convert
// implicitly, U what a reader makes of a whole number above the signed range.

template <template <class> class M, bool S, LargeUnsigned U>
BasicValue<M, S, U> BasicValue<M, S, U>::unsignedInteger(std::uint64_t value) {
  if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return integer(static_cast<std::int64_t>(value));
  }
  if constexpr (U == LargeUnsigned::number) {
    return number(static_cast<double>(value));
  } else {
    return BasicValue(Storage(std::in_place_index<5>, value));
  }
}

template <template <class> class M, bool S, LargeUnsigned U>
const BasicValue<M, S, U>* BasicValue<M, S, U>::member(std::string_view key) const {
  const Object* members = asObject();
  return members == nullptr ? nullptr : findMember(*members, key);
}

template <template <class> class M, bool S, LargeUnsigned U>
std::optional<std::string> BasicValue<M, S, U>::scalarText() const {
  if (const auto* text = asString()) return *text;
  if (const auto* number = asInt()) return std::to_string(*number);
  if (const auto* number = asUnsigned()) return std::to_string(*number);
  if (const auto* number = asDouble()) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
    return std::string(buffer, result.ptr);
  }
  return std::nullopt;
}

template <template <class> class M, bool S, LargeUnsigned U>
BasicValue<M, S, U> BasicValue<M, S, U>::fromJSON(const Json& value) {
  return read<BasicValue>(value);
}

template <template <class> class M, bool S, LargeUnsigned U>
BasicValue<M, S, U> BasicValue<M, S, U>::fromJSON(const OrderedJson& value) {
  return read<BasicValue>(value);
}

template <template <class> class M, bool S, LargeUnsigned U>
Json BasicValue<M, S, U>::toJSON() const {
  return write<Json>(*this);
}

template <template <class> class M, bool S, LargeUnsigned U>
OrderedJson BasicValue<M, S, U>::toOrderedJSON() const {
  return write<OrderedJson>(*this);
}

template <template <class> class M, bool S, LargeUnsigned U>
BasicValue<M, S, U> BasicValue<M, S, U>::parse(std::string_view text) {
  if constexpr (std::is_same_v<DocumentFor<BasicValue>, Json>) {
    return fromJSON(platform::json::parse(text));
  } else {
    return fromJSON(platform::json::parseOrdered(text));
  }
}

template <template <class> class M, bool S, LargeUnsigned U>
std::optional<BasicValue<M, S, U>> BasicValue<M, S, U>::tryParse(std::string_view text) {
  try {
    return parse(text);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

template <template <class> class M, bool S, LargeUnsigned U>
std::string BasicValue<M, S, U>::dump() const {
  std::string text;
  appendText(text);
  return text;
}

template <template <class> class M, bool S, LargeUnsigned U>
std::optional<std::string> BasicValue<M, S, U>::compactText() const {
  try {
    return dump();
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

template <template <class> class M, bool S, LargeUnsigned U>
void BasicValue<M, S, U>::appendString(std::string_view text, std::string& out) {
  appendQuoted(text, out);
}

template <template <class> class M, bool S, LargeUnsigned U>
void BasicValue<M, S, U>::appendText(std::string& out) const {
  switch (kind()) {
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : *asObject()) {
        if (!first) out.push_back(',');
        first = false;
        appendString(key, out);
        out.push_back(':');
        member.appendText(out);
      }
      out.push_back('}');
      return;
    }
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : *asArray()) {
        if (!first) out.push_back(',');
        first = false;
        element.appendText(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::string:
      return appendString(*asString(), out);
    case Kind::number:
      // The platform's writer gives the number its usual form and refuses one that is not finite.
      out += platform::json::dump(Json(*asDouble()));
      return;
    case Kind::integer:
      out += std::to_string(*asInt());
      return;
    case Kind::unsignedInteger:
      out += std::to_string(*asUnsigned());
      return;
    case Kind::boolean:
      out += *asBool() ? "true" : "false";
      return;
    case Kind::null:
      out += "null";
      return;
  }
}

template <template <class> class M, bool S, LargeUnsigned U>
std::size_t BasicValue<M, S, U>::hashValue() const noexcept {
  std::size_t seed = storage_.index();
  switch (kind()) {
    case Kind::object: {
      std::size_t members = 0;
      for (const auto& [key, member] : *asObject()) {
        members ^= mix(std::hash<std::string>{}(key), member.hashValue());
      }
      return mix(seed, members);
    }
    case Kind::array: {
      const Array& elements = *asArray();
      seed = mix(seed, elements.size());
      for (const auto& element : elements) seed = mix(seed, element.hashValue());
      return seed;
    }
    case Kind::string:
      return mix(seed, std::hash<std::string>{}(*asString()));
    case Kind::number: {
      const double number = *asDouble();
      return mix(seed, std::hash<double>{}(number == 0.0 ? 0.0 : number));
    }
    case Kind::integer:
      return mix(seed, std::hash<std::int64_t>{}(*asInt()));
    case Kind::unsignedInteger:
      return mix(seed, std::hash<std::uint64_t>{}(*asUnsigned()));
    case Kind::boolean:
      return mix(seed, *asBool() ? 1U : 0U);
    case Kind::null:
      break;
  }
  return seed;
}

template class BasicValue<SortedMembers, false, LargeUnsigned::unsignedInteger>;
template class BasicValue<InsertionOrderedMembers, true, LargeUnsigned::number>;

void to_json(Json& json, const Value& value) { json = value.toJSON(); }

void from_json(const Json& json, Value& value) { value = Value::fromJSON(json); }

}  // namespace kivo::platform::json
