#pragma once

// JSON helpers of the wire adapters, for their source files only (pulls in the JSON library).
//
// Strict helpers (`readMember`, `readList`) serve the typed answer records: a wrong kind anywhere
// fails the whole body with a JsonError naming the key path. Lenient helpers (`textMember`,
// `integerMember`, `objectMember`) serve the stream parsers, which check the kind of every value
// they take and skip what does not fit.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Provider/LLMToolSchemaProviding.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm::wire {

using nlohmann::json;

// Runs `read` on the member `key`; a missing or null member is absent, or an error when `required`.
template <typename Read>
auto readMember(const json& object, std::string_view key, bool required, Read read)
    -> std::optional<decltype(read(object))> {
  namespace pj = platform::json;
  const json* member = pj::detail::findMember(object, key);
  if (member == nullptr || member->is_null()) {
    if (required) {
      throw pj::JsonError(member == nullptr ? pj::JsonError::Kind::missingKey : pj::JsonError::Kind::typeMismatch,
                          member == nullptr ? "required key is missing" : "expected a value, found null",
                          std::string(key));
    }
    return std::nullopt;
  }
  try {
    return read(*member);
  } catch (const pj::JsonError& error) {
    throw error.nestedIn(std::string(key));
  }
}

template <typename Read>
auto readList(const json& value, Read read) -> std::vector<decltype(read(value))> {
  namespace pj = platform::json;
  if (!value.is_array()) {
    throw pj::JsonError(pj::JsonError::Kind::typeMismatch,
                        "expected an array, found " + std::string(value.type_name()));
  }
  std::vector<decltype(read(value))> items;
  items.reserve(value.size());
  for (std::size_t index = 0; index < value.size(); ++index) {
    try {
      items.push_back(read(value[index]));
    } catch (const pj::JsonError& error) {
      throw error.nestedIn(std::to_string(index));
    }
  }
  return items;
}

// The member when `object` is an object that has it; null otherwise.
inline const json* member(const json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto found = object->find(key);
  return found == object->end() ? nullptr : &*found;
}

inline const json* objectMember(const json* object, std::string_view key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

inline const std::string* textMember(const json* object, std::string_view key) {
  const json* value = member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A member's text as a view (valid while the document lives), and a view's text as a copy.
inline std::optional<std::string_view> textView(const std::string* text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

inline std::optional<std::string> ownedText(std::optional<std::string_view> text) {
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

inline std::optional<std::string> optionalText(const json* object, std::string_view key) {
  const std::string* text = textMember(object, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A JSON number with a whole value that fits a 64-bit integer.
inline std::optional<std::int64_t> wholeNumber(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (std::in_range<std::int64_t>(number)) return static_cast<std::int64_t>(number);
    return std::nullopt;
  }
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
        number < 9223372036854775808.0) {
      return static_cast<std::int64_t>(number);
    }
  }
  return std::nullopt;
}

inline std::optional<std::int64_t> integerMember(const json* object, std::string_view key) {
  return wholeNumber(member(object, key));
}

// `outer` → `inner`, read only when `outer` holds an object.
inline std::optional<std::int64_t> nestedIntegerMember(const json* object, std::string_view outer,
                                                       std::string_view inner) {
  return integerMember(objectMember(object, outer), inner);
}

// The first present value.
inline std::optional<std::int64_t> firstPresent(std::initializer_list<std::optional<std::int64_t>> candidates) {
  for (const auto& candidate : candidates) {
    if (candidate) return candidate;
  }
  return std::nullopt;
}

// The message of an error answer, {"error": {"message": text}} (both formats send this shape).
inline std::string errorAnswerMessage(const json& body) {
  namespace pj = platform::json;
  return *readMember(body, "error", true, [](const json& error) { return pj::require<std::string>(error, "message"); });
}

// The "tools" list of a body: one entry per tool, in order; nothing for an absent or empty list.
template <typename Format>
std::optional<json> toolEntries(const std::optional<LLMToolSchemaList>& tools, Format format) {
  if (!tools || tools->empty()) return std::nullopt;
  json entries = json::array();
  for (const auto& tool : *tools) {
    if (tool) entries.push_back(format(*tool));
  }
  return entries;
}

// The text of `head` with `messages` (the text of a JSON array) as its member "messages": the
// members in key order, as the JSON writer writes a document holding both, byte for byte.
inline std::string bodyWithMessages(const json& head, std::string_view messages) {
  namespace pj = platform::json;
  constexpr std::string_view key = "messages";
  std::string text;
  text.reserve(messages.size() + 512);
  text += '{';
  bool placed = false;
  auto placeMessages = [&] {
    if (text.size() > 1) text += ',';
    text += "\"messages\":";
    text += messages;
    placed = true;
  };
  for (auto member = head.begin(); member != head.end(); ++member) {
    if (!placed && member.key() > key) placeMessages();
    if (text.size() > 1) text += ',';
    text += pj::dump(json(member.key()));
    text += ':';
    text += pj::dump(member.value());
  }
  if (!placed) placeMessages();
  text += '}';
  return text;
}

}  // namespace kivo::kit_llm::wire
