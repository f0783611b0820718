#include "ProviderToolManager/ToolArgumentCoding.hpp"

#include <optional>

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::provider_tool_manager {

using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using platform::json::Json;
using platform::json::JsonError;

namespace {

// Reads a text whose top level must be an object or a list; a bare value is a reader error.
Json parseContainer(std::string_view text) {
  Json value = platform::json::parse(text);
  if (!value.is_object() && !value.is_array()) {
    throw JsonError(JsonError::Kind::syntax, "JSON text did not start with array or object");
  }
  return value;
}

ToolArgumentDictionary members(const Json& object) {
  ToolArgumentDictionary arguments;
  for (const auto& [name, value] : object.items()) arguments.emplace(name, ToolArgument(value));
  return arguments;
}

// The length of the line break that ends the text, as "$" of the regular expressions sees one:
// CR LF, or one of LF, VT, FF, CR, NEL (U+0085), LS (U+2028) and PS (U+2029); 0 when there is none.
std::size_t finalLineBreakLength(std::string_view text) {
  if (text.ends_with("\r\n")) return 2;
  for (std::string_view lineBreak : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (text.ends_with(lineBreak)) return lineBreak.size();
  }
  if (!text.empty() && (text.back() == '\n' || text.back() == '\v' || text.back() == '\f' || text.back() == '\r'))
    return 1;
  return 0;
}

// The first match of "\{[^{}]*\}$": a brace-free object that ends the text, or ends it but for one
// final line break.
std::optional<std::string_view> trailingFlatObject(std::string_view text) {
  for (std::size_t trailing : {std::size_t{0}, finalLineBreakLength(text)}) {
    if (text.size() < 2 + trailing) continue;
    const std::size_t close = text.size() - 1 - trailing;
    if (text[close] != '}') continue;
    const std::size_t open = text.find_last_of("{}", close - 1);
    if (open == std::string_view::npos || text[open] != '{') continue;
    return text.substr(open, close - open + 1);
  }
  return std::nullopt;
}

}  // namespace

ToolArgumentDictionary ToolArgumentCoding::decodeArguments(std::string_view text) {
  if (text.empty()) return {};
  std::exception_ptr firstFailure;
  try {
    Json value = parseContainer(text);
    if (value.is_object()) return members(value);
    firstFailure =
        std::make_exception_ptr(JsonError(JsonError::Kind::invalidValue, "Tool arguments must be a JSON object"));
  } catch (const JsonError&) {
    firstFailure = std::current_exception();
  }
  if (auto candidate = trailingFlatObject(text)) {
    try {
      Json value = parseContainer(*candidate);
      if (value.is_object()) return members(value);
    } catch (const JsonError&) {
      // The first failure is the one reported.
    }
  }
  std::rethrow_exception(firstFailure);
}

std::string ToolArgumentCoding::encodeArguments(const ToolArgumentDictionary& arguments) {
  Json object = Json::object();
  for (const auto& [name, argument] : arguments) object[name] = argument.value();
  platform::json::DumpOptions options;
  options.escapeSlashes = true;
  return platform::json::tryDump(object, options).value_or("{}");
}

std::string ToolArgumentCoding::truncatedArguments(std::string_view text) {
  return platform::unicode::graphemePrefix(text, maximumRecordedArgumentsLength);
}

}  // namespace kivo::provider_tool_manager
