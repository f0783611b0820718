#include "Platform/Json/Json.hpp"

#include <vector>

namespace kivo::platform::json {

namespace {

// Counts bracket nesting outside strings without building anything, so that a hostile text is
// refused before any value (and any later recursive walk over it) exists.
void checkDepth(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth) {
          throw JsonError(JsonError::Kind::depthLimitExceeded,
                          "JSON nested deeper than " + std::to_string(maxDepth) + " levels");
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
}

template <typename BasicJson>
BasicJson parseText(std::string_view text, const ParseLimits& limits) {
  checkDepth(text, limits.maxDepth);
  try {
    return BasicJson::parse(text.data(), text.data() + text.size());
  } catch (const nlohmann::json::exception& error) {
    throw JsonError(JsonError::Kind::syntax, detail::libraryMessage(error));
  }
}

template <typename BasicJson>
void checkFinite(const BasicJson& root) {
  std::vector<const BasicJson*> pending{&root};
  while (!pending.empty()) {
    const BasicJson* value = pending.back();
    pending.pop_back();
    if (value->is_number_float()) {
      if (!std::isfinite(value->template get<double>())) {
        throw JsonError(JsonError::Kind::nonFiniteNumber, "JSON cannot express NaN or infinity");
      }
    } else if (value->is_structured()) {
      for (const auto& child : *value) pending.push_back(&child);
    }
  }
}

template <typename BasicJson>
std::string dumpValue(const BasicJson& value, const DumpOptions& options) {
  checkFinite(value);
  std::string text = value.dump(options.prettyPrinted ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (options.escapeSlashes && text.find('/') != std::string::npos) {
    // A "/" can only occur inside a string of the written text (never in a number, a literal or
    // the structure, nor inside a multi-byte UTF-8 sequence), so every one of them is escaped.
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (const char c : text) {
      if (c == '/') escaped += '\\';
      escaped += c;
    }
    text = std::move(escaped);
  }
  return text;
}

template <typename BasicJson>
std::optional<std::string> tryDumpValue(const BasicJson& value, const DumpOptions& options) {
  try {
    return dump(value, options);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

}  // namespace

namespace detail {

std::string libraryMessage(const std::exception& error) {
  std::string_view message = error.what();
  if (message.starts_with("[json.exception.")) {
    const auto end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

void requireFinite(const Json& value) { checkFinite(value); }

}  // namespace detail

Json parse(std::string_view text, const ParseLimits& limits) { return parseText<Json>(text, limits); }

OrderedJson parseOrdered(std::string_view text, const ParseLimits& limits) {
  return parseText<OrderedJson>(text, limits);
}

std::optional<Json> tryParse(std::string_view text, const ParseLimits& limits) {
  try {
    return parse(text, limits);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

std::string dump(const Json& value, const DumpOptions& options) { return dumpValue(value, options); }

std::string dump(const OrderedJson& value, const DumpOptions& options) {
  if (options.sortedKeys) return dumpValue(Json(value), options);
  return dumpValue(value, options);
}

std::optional<std::string> tryDump(const Json& value, const DumpOptions& options) {
  return tryDumpValue(value, options);
}

std::optional<std::string> tryDump(const OrderedJson& value, const DumpOptions& options) {
  return tryDumpValue(value, options);
}

}  // namespace kivo::platform::json
