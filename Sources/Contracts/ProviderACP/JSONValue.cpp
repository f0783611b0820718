/*
 * Implements a JSON value type that holds one of several kinds, with conversion to and from
 * nlohmann trees, compact text output and hashing. Text comes in through the platform parser and
 * then read(), which copies the tree recursively; it leaves through write() as a tree or through
 * appendText() as text. Whole numbers have one form each: those that fit a signed 64-bit integer
 * are kept signed, and only larger ones stay unsigned. The accessors and the hash depend on that
 * rule.
 */
#include "ProviderACP/JSONValue.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "Platform/Json/Json.hpp"
#include "Platform/Json/JsonText.hpp"
#include "ProviderACP/JSONValueCoding.hpp"

namespace kivo::provider_acp {

namespace {

using platform::json::JsonError;

// The result depends on the order of the calls, so folding 1 then 2 into a seed generally differs
// from 2 then 1, as arrays need.
std::size_t mix(std::size_t seed, std::size_t value) noexcept {
  // 64-bit variant of the usual hash_combine.
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A template because json and ordered_json are separate types that share the same value_t. It
// recurses once per nesting level, so call depth follows the depth of the input.
template <class BasicJson>
JSONValue read(const BasicJson& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::null:
      return JSONValue::null();
    case nlohmann::json::value_t::boolean:
      return JSONValue::boolean(json.template get<bool>());
    case nlohmann::json::value_t::number_integer:
      return JSONValue::integer(json.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      // nlohmann's parser stores non-negative integers as unsigned, so even a plain 5 arrives
      // here; unsignedInteger() turns it into the signed form.
      return JSONValue::unsignedInteger(json.template get<std::uint64_t>());
    }
    case nlohmann::json::value_t::number_float:
      // A float stays a number even when whole: 1.0 is not turned into the integer 1 here.
      return JSONValue::number(json.template get<double>());
    case nlohmann::json::value_t::string:
      return JSONValue::string(json.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      JSONValue::Array elements;
      elements.reserve(json.size());
      for (const auto& element : json) elements.push_back(read(element));
      return JSONValue::array(std::move(elements));
    }
    case nlohmann::json::value_t::object: {
      JSONValue::Object members;
      // Should a key occur twice, the later value replaces the earlier one.
      for (auto it = json.begin(); it != json.end(); ++it) members.insert_or_assign(it.key(), read(it.value()));
      return JSONValue::object(std::move(members));
    }
    // Neither has a counterpart in JSONValue, so both fall through to the throw below.
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      break;
  }
  throw JsonError(JsonError::Kind::invalidValue, "无法解码为 JSONValue");
}

// The tree type appears only in the return type, so callers must name it, also in the recursive
// calls.
template <class BasicJson>
BasicJson write(const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::object: {
      BasicJson object = BasicJson::object();
      for (const auto& [key, member] : *value.objectValue()) object[key] = write<BasicJson>(member);
      return object;
    }
    case JSONValue::Kind::array: {
      BasicJson array = BasicJson::array();
      for (const auto& element : *value.arrayValue()) array.push_back(write<BasicJson>(element));
      return array;
    }
    case JSONValue::Kind::string:
      // Parentheses matter in these returns: with braces, nlohmann can take the value as an
      // initializer list and wrap it in an array.
      return BasicJson(*value.stringValue());
    case JSONValue::Kind::number:
      return BasicJson(*value.numberValue());
    case JSONValue::Kind::integer:
      return BasicJson(*value.integerValue());
    case JSONValue::Kind::unsignedInteger:
      return BasicJson(*value.unsignedIntegerValue());
    case JSONValue::Kind::boolean:
      return BasicJson(*value.boolValue());
    case JSONValue::Kind::null:
      break;
  }
  return BasicJson(nullptr);
}

}  // namespace

namespace detail {

// Walks the tree with its own stack instead of recursion, so deep nesting costs heap rather than
// call stack. The pointers refer into the caller's tree, which must not change meanwhile. Throws
// at the first NaN or infinity met; integers need no test.
void requireFinite(const nlohmann::json& value) {
  std::vector<const nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    const nlohmann::json* current = pending.back();
    pending.pop_back();
    if (current->is_number_float() && !std::isfinite(current->get<double>())) {
      throw JsonError(JsonError::Kind::nonFiniteNumber, "JSON cannot express NaN or infinity");
    }
    if (current->is_structured()) {
      for (const auto& child : *current) pending.push_back(&child);
    }
  }
}

}  // namespace detail

std::optional<double> JSONValue::numberValue() const noexcept {
  // Alternatives are picked by position here and in the accessors below, so reordering Storage
  // means renumbering them all. An integer is not converted: asking the integer 3 for its
  // numberValue() gives none.
  if (const auto* number = std::get_if<3>(&storage_)) return *number;
  return std::nullopt;
}

std::optional<std::int64_t> JSONValue::integerValue() const noexcept {
  if (const auto* number = std::get_if<4>(&storage_)) return *number;
  return std::nullopt;
}

JSONValue JSONValue::unsignedInteger(std::uint64_t value) {
  // The bound itself counts as signed: 9223372036854775807 becomes an integer, while
  // 9223372036854775808 is the first value stored unsigned. Without this, one number could have
  // two forms that hash differently.
  if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return integer(static_cast<std::int64_t>(value));
  }
  return JSONValue(Storage(std::in_place_index<5>, value));
}

// Gives none for whole numbers that fit the signed form, 5 for example, so code that accepts any
// whole number must ask integerValue() as well.
std::optional<std::uint64_t> JSONValue::unsignedIntegerValue() const noexcept {
  if (const auto* number = std::get_if<5>(&storage_)) return *number;
  return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const noexcept {
  if (const auto* flag = std::get_if<6>(&storage_)) return *flag;
  return std::nullopt;
}

// Null means either that this is not an object or that the key is missing; a member holding JSON
// null gives a non-null pointer. The result points at the stored member, not at a copy.
const JSONValue* JSONValue::member(std::string_view key) const {
  const Object* members = objectValue();
  if (members == nullptr) return nullptr;
  const auto found = members->find(key);
  return found == members->end() ? nullptr : &found->second;
}

// Strings come back without quotes, so the string "5" and the integer 5 give the same text.
// Booleans, null, arrays and objects give none.
std::optional<std::string> JSONValue::scalarText() const {
  if (const auto* text = stringValue()) return *text;
  if (const auto number = integerValue()) return std::to_string(*number);
  if (const auto number = unsignedIntegerValue()) return std::to_string(*number);
  if (const auto number = numberValue()) {
    char buffer[64];
    // Writes the shortest text that reads back as the same double, so 2.0 gives "2" and 1.5 gives
    // "1.5". No terminating zero is added, hence the end taken from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
    return std::string(buffer, result.ptr);
  }
  return std::nullopt;
}

JSONValue JSONValue::fromJSON(const nlohmann::json& value) { return read(value); }
JSONValue JSONValue::fromJSON(const nlohmann::ordered_json& value) { return read(value); }
nlohmann::json JSONValue::toJSON() const { return write<nlohmann::json>(*this); }
// ordered_json keeps the order in which Object is walked, whereas the plain json above sorts its
// keys.
nlohmann::ordered_json JSONValue::toOrderedJSON() const { return write<nlohmann::ordered_json>(*this); }

JSONValue JSONValue::parse(std::string_view text) { return fromJSON(platform::json::parse(text)); }

std::string JSONValue::dump() const {
  std::string text;
  appendText(text);
  return text;
}

void JSONValue::appendString(std::string_view text, std::string& out) { platform::json::appendQuoted(text, out); }

// Appends to what out already holds, so nested values share one buffer. No spaces are added: an
// array of 1 and true gives [1,true].
void JSONValue::appendText(std::string& out) const {
  switch (kind()) {
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : *objectValue()) {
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
      for (const auto& element : *arrayValue()) {
        if (!first) out.push_back(',');
        first = false;
        element.appendText(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::string:
      return appendString(*stringValue(), out);
    case Kind::number:
      // Rare in protocol messages: the project's writer gives the number its usual form and
      // refuses one that is not finite.
      out += platform::json::dump(nlohmann::json(*numberValue()));
      return;
    case Kind::integer:
      out += std::to_string(*integerValue());
      return;
    case Kind::unsignedInteger:
      out += std::to_string(*unsignedIntegerValue());
      return;
    case Kind::boolean:
      out += *boolValue() ? "true" : "false";
      return;
    case Kind::null:
      out += "null";
      return;
  }
}

std::size_t JSONValue::hashValue() const noexcept {
  // Starting from the kind's index gives integer 1 and number 1.0 different seeds.
  std::size_t seed = storage_.index();
  switch (kind()) {
    case Kind::object: {
      std::size_t members = 0;
      for (const auto& [key, member] : *objectValue()) {
        // XOR ignores order, so members hash alike however they are walked. Mixing each key with
        // its own value first keeps {"a":1,"b":2} apart from {"a":2,"b":1}.
        members ^= mix(std::hash<std::string>{}(key), member.hashValue());
      }
      return mix(seed, members);
    }
    case Kind::array: {
      const Array& elements = *arrayValue();
      seed = mix(seed, elements.size());
      for (const auto& element : elements) seed = mix(seed, element.hashValue());
      return seed;
    }
    case Kind::string:
      return mix(seed, std::hash<std::string>{}(*stringValue()));
    case Kind::number: {
      const double number = *numberValue();
      // -0.0 equals 0.0, and equal values must hash alike, so both are hashed as 0.0.
      return mix(seed, std::hash<double>{}(number == 0.0 ? 0.0 : number));
    }
    case Kind::integer:
      return mix(seed, std::hash<std::int64_t>{}(*integerValue()));
    case Kind::unsignedInteger:
      return mix(seed, std::hash<std::uint64_t>{}(*unsignedIntegerValue()));
    case Kind::boolean:
      return mix(seed, *boolValue() ? 1U : 0U);
    case Kind::null:
      break;
  }
  return seed;
}

void to_json(nlohmann::json& json, const JSONValue& value) { json = value.toJSON(); }

// The tree is converted before the assignment, so when conversion throws, value keeps its old
// content.
void from_json(const nlohmann::json& json, JSONValue& value) { value = JSONValue::fromJSON(json); }

}  // namespace kivo::provider_acp
