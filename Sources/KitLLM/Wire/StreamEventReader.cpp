#include "KitLLM/Wire/StreamEventReader.hpp"

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "KitLLM/Wire/ByteScan.hpp"

namespace kivo::kit_llm {

namespace {

namespace od = simdjson::ondemand;
using Text = std::optional<std::string_view>;
using Count = std::optional<std::int64_t>;

// Deeper values are left to the full parser, which has its own depth limit.
constexpr int maxDepth = 64;

// Longer texts are left to the full parser too, so that the reader's buffers, which it keeps for
// the next event, stay small.
constexpr std::size_t maxTextBytes = 64 * 1024;

// The members of one object that the readers take, each at most once: a second one is left to the
// full parser, which keeps the last.
class Members {
 public:
  bool first(unsigned slot) {
    const std::uint32_t bit = std::uint32_t{1} << slot;
    if ((seen_ & bit) != 0) return false;
    seen_ |= bit;
    return true;
  }

 private:
  std::uint32_t seen_ = 0;
};

bool check(od::value value, int depth);

// A member's key. Most keys have no escape: they are read where they stand, the rest unescaped.
// The first stage has checked that every string of the text is closed and free of raw control
// characters.
bool readKey(od::field& field, std::string_view& key) {
  const char* start = field.key().raw();
  const char* end = start;
  while (*end != '"' && *end != '\\') ++end;
  if (*end == '"') {
    key = std::string_view(start, static_cast<std::size_t>(end - start));
    return true;
  }
  return field.unescaped_key().get(key) == simdjson::SUCCESS;
}

// Short texts are scanned in place: a library call costs more than the scan.
bool hasBackslash(std::string_view text) {
  for (const char c : text) {
    if (c == '\\') return true;
  }
  return false;
}

// Calls `take(key, value)` for every member, in order; false when the object is malformed or `take`
// answers false.
template <typename Take>
bool forEachMember(od::object object, Take&& take) {
  for (auto entry : object) {
    od::field field;
    if (std::move(entry).get(field) != simdjson::SUCCESS) return false;
    std::string_view key;
    if (!readKey(field, key)) return false;
    if (!take(key, field.value())) return false;
  }
  return true;
}

template <typename Take>
bool forEachMember(od::value value, Take&& take) {
  od::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  return forEachMember(object, std::forward<Take>(take));
}

template <typename Take>
bool forEachElement(od::value value, Take&& take) {
  od::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return false;
  for (auto entry : array) {
    od::value element;
    if (std::move(entry).get(element) != simdjson::SUCCESS) return false;
    if (!take(element)) return false;
  }
  return true;
}

// Reads the value through, checking every byte of it as the full parser would.
bool check(od::value value, int depth) {
  if (depth > maxDepth) return false;
  od::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return false;
  switch (type) {
    case od::json_type::object:
      return forEachMember(value, [depth](std::string_view, od::value member) { return check(member, depth + 1); });
    case od::json_type::array:
      return forEachElement(value, [depth](od::value element) { return check(element, depth + 1); });
    case od::json_type::string: {
      // A string without escapes is sound as the first stage left it (the token runs to the next
      // member or element, so it holds the closing quote): it is passed without a copy. Values are
      // always consumed: what follows one that is not is skipped unchecked.
      std::string_view text;
      if (!hasBackslash(value.raw_json_token())) {
        od::raw_json_string raw;
        return value.get_raw_json_string().get(raw) == simdjson::SUCCESS;
      }
      return value.get_string().get(text) == simdjson::SUCCESS;
    }
    case od::json_type::number: {
      od::number number;
      return value.get_number().get(number) == simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool flag;
      return value.get_bool().get(flag) == simdjson::SUCCESS;
    }
    case od::json_type::null: {
      bool null = false;
      return value.is_null().get(null) == simdjson::SUCCESS && null;
    }
  }
  return false;
}

od::json_type typeOf(od::value value) {
  od::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return od::json_type::null;  // `check` then refuses it
  return type;
}

// A text, or absent for any other kind of value.
bool readText(od::value value, int depth, Text& text) {
  if (typeOf(value) != od::json_type::string) return check(value, depth);
  std::string_view read;
  if (value.get_string().get(read) != simdjson::SUCCESS) return false;
  text = read;
  return true;
}

// An object's JSON text, or absent for any other kind of value. The text is checked by whoever
// parses it.
bool readObjectText(od::value value, int depth, Text& text) {
  if (typeOf(value) != od::json_type::object) return check(value, depth);
  od::object object;
  std::string_view raw;
  if (value.get_object().get(object) != simdjson::SUCCESS || object.raw_json().get(raw) != simdjson::SUCCESS) {
    return false;
  }
  text = raw;
  return true;
}

std::optional<std::int64_t> wholeValue(double number) {
  if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
      number < 9223372036854775808.0) {
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

// A number as the full parser sees it: a literal without fraction or exponent is an integer (signed,
// or unsigned above the signed range), any other a double. `whole` is its value when that is whole
// and fits 64 signed bits; integers past the unsigned range are left to the full parser.
struct Number {
  bool integerLiteral = false;
  Count whole;
};

bool readNumber(od::value value, int depth, std::optional<Number>& number) {
  if (typeOf(value) != od::json_type::number) return check(value, depth);
  const std::string_view token = value.raw_json_token();
  Number read;
  read.integerLiteral = token.find_first_of(".eE") == std::string_view::npos;
  if (read.integerLiteral) {
    std::int64_t signedValue;
    std::uint64_t unsignedValue;
    if (value.get_int64().get(signedValue) == simdjson::SUCCESS) {
      read.whole = signedValue;
    } else if (value.get_uint64().get(unsignedValue) != simdjson::SUCCESS) {
      return false;
    }
  } else {
    double floating;
    if (value.get_double().get(floating) != simdjson::SUCCESS) return false;
    read.whole = wholeValue(floating);
  }
  number = read;
  return true;
}

bool readWholeNumber(od::value value, int depth, Count& count) {
  std::optional<Number> number;
  if (!readNumber(value, depth, number)) return false;
  if (number) count = number->whole;
  return true;
}

bool readIntegerLiteral(od::value value, int depth, Count& count) {
  std::optional<Number> number;
  if (!readNumber(value, depth, number)) return false;
  if (number && number->integerLiteral) count = number->whole;
  return true;
}

// Reads the members of an object value with `take` (an absent value for any other kind).
template <typename Take>
bool readObject(od::value value, int depth, Take&& take) {
  if (typeOf(value) != od::json_type::object) return check(value, depth);
  Members members;
  return forEachMember(value, [&](std::string_view key, od::value member) { return take(members, key, member); });
}

// "error" → "message" (and, when asked for, "type"), the in-stream error of both formats.
bool readError(od::value value, Text& message, Text* type = nullptr) {
  return readObject(value, 1, [&](Members& members, std::string_view key, od::value member) {
    if (key == "message") return members.first(0) && readText(member, 2, message);
    if (type && key == "type") return members.first(1) && readText(member, 2, *type);
    return check(member, 2);
  });
}

// --- Chat completions ----------------------------------------------------------------------------

bool readToolCallElement(od::value element, ChatCompletionsEvent& event) {
  constexpr int depth = 5;  // root, choices, choice, delta, tool_calls: the element's members are deeper
  if (typeOf(element) != od::json_type::object) return false;  // the whole list is then ignored
  ChatCompletionsEvent::ToolCallElement call;
  bool hasFunction = false;
  Members members;
  const bool read = forEachMember(element, [&](std::string_view key, od::value member) {
    if (key == "id") return members.first(0) && readText(member, depth + 1, call.id);
    if (key == "index") return members.first(1) && readIntegerLiteral(member, depth + 1, call.index);
    if (key == "function") {
      if (!members.first(2)) return false;
      hasFunction = typeOf(member) == od::json_type::object;
      return readObject(member, depth + 1, [&](Members& inner, std::string_view name, od::value value) {
        if (name == "id") return inner.first(0) && readText(value, depth + 2, call.functionID);
        if (name == "name") return inner.first(1) && readText(value, depth + 2, call.name);
        if (name == "arguments") return inner.first(2) && readText(value, depth + 2, call.arguments);
        return check(value, depth + 2);
      });
    }
    return check(member, depth + 1);
  });
  if (read && hasFunction) event.toolCalls.push_back(call);
  return read;
}

bool readDelta(od::value value, ChatCompletionsEvent& event) {
  constexpr int depth = 4;
  if (typeOf(value) != od::json_type::object) return check(value, depth - 1);
  event.hasDelta = true;
  Members members;
  return forEachMember(value, [&](std::string_view key, od::value member) {
    if (key == "content") return members.first(0) && readText(member, depth, event.content);
    if (key == "reasoning_content") return members.first(1) && readText(member, depth, event.reasoningContent);
    if (key == "reasoning") return members.first(2) && readText(member, depth, event.reasoning);
    if (key == "refusal") return members.first(3) && readText(member, depth, event.refusal);
    if (key == "stop_reason") return members.first(4) && readText(member, depth, event.stopReason);
    if (key == "tool_calls") {
      if (!members.first(5)) return false;
      if (typeOf(member) != od::json_type::array) return check(member, depth);
      bool any = false;
      const bool read = forEachElement(member, [&](od::value element) {
        any = true;
        return readToolCallElement(element, event);
      });
      event.hasToolCalls = any;
      return read;
    }
    if (key == "images") return false;  // images are rare: the full parser reads them
    return check(member, depth);
  });
}

bool readChoices(od::value value, ChatCompletionsEvent& event) {
  constexpr int depth = 2;
  if (typeOf(value) != od::json_type::array) return check(value, depth - 1);
  bool first = true;
  return forEachElement(value, [&](od::value choice) {
    if (typeOf(choice) != od::json_type::object) return false;  // no choice is then read
    if (!std::exchange(first, false)) return check(choice, depth);
    Members members;
    return forEachMember(choice, [&](std::string_view key, od::value member) {
      if (key == "delta") return members.first(0) && readDelta(member, event);
      if (key == "finish_reason") return members.first(1) && readText(member, depth + 1, event.finishReason);
      return check(member, depth + 1);
    });
  });
}

bool readChatCompletionsRoot(od::object root, ChatCompletionsEvent& event) {
  Members members;
  return forEachMember(root, [&](std::string_view key, od::value member) {
    if (key == "id") return members.first(0) && readText(member, 1, event.id);
    if (key == "choices") return members.first(1) && readChoices(member, event);
    if (key == "usage") return members.first(2) && readObjectText(member, 1, event.usageJSON);
    if (key == "error") return members.first(3) && readError(member, event.errorMessage);
    return check(member, 1);
  });
}

// --- Messages ------------------------------------------------------------------------------------

bool readMessagesRoot(od::object root, MessagesEvent& event) {
  Members members;
  return forEachMember(root, [&](std::string_view key, od::value member) {
    if (key == "type") return members.first(0) && readText(member, 1, event.type);
    if (key == "index") return members.first(1) && readWholeNumber(member, 1, event.index);
    if (key == "delta") {
      return members.first(2) && readObject(member, 1, [&](Members& inner, std::string_view name, od::value value) {
               if (name == "text_delta") return inner.first(0) && readText(value, 2, event.deltaTextDelta);
               if (name == "text") return inner.first(1) && readText(value, 2, event.deltaText);
               if (name == "thinking_delta") return inner.first(2) && readText(value, 2, event.deltaThinkingDelta);
               if (name == "thinking") return inner.first(3) && readText(value, 2, event.deltaThinking);
               if (name == "partial_json") return inner.first(4) && readText(value, 2, event.deltaPartialJson);
               if (name == "stop_reason") return inner.first(5) && readText(value, 2, event.deltaStopReason);
               if (name == "signature") {
                 event.deltaHasSignature = true;
                 return inner.first(6) && readText(value, 2, event.deltaSignature);
               }
               return check(value, 2);
             });
    }
    if (key == "content_block") {
      return members.first(3) && readObject(member, 1, [&](Members& inner, std::string_view name, od::value value) {
               if (name == "type") return inner.first(0) && readText(value, 2, event.blockType);
               if (name == "text") return inner.first(1) && readText(value, 2, event.blockText);
               if (name == "id") return inner.first(2) && readText(value, 2, event.blockID);
               if (name == "name") return inner.first(3) && readText(value, 2, event.blockName);
               if (name == "data") return inner.first(4) && readText(value, 2, event.blockData);
               return check(value, 2);
             });
    }
    if (key == "message") {
      return members.first(4) && readObject(member, 1, [&](Members& inner, std::string_view name, od::value value) {
               if (name == "id") return inner.first(0) && readText(value, 2, event.messageID);
               if (name == "usage") return inner.first(1) && readObjectText(value, 2, event.messageUsageJSON);
               return check(value, 2);
             });
    }
    if (key == "usage") return members.first(5) && readObjectText(member, 1, event.usageJSON);
    if (key == "stop_reason") return members.first(6) && readText(member, 1, event.stopReason);
    if (key == "error") return members.first(7) && readError(member, event.errorMessage, &event.errorType);
    return check(member, 1);
  });
}

// --- Responses -----------------------------------------------------------------------------------

bool readResponsesRoot(od::object root, ResponsesEvent& event) {
  Members members;
  return forEachMember(root, [&](std::string_view key, od::value member) {
    if (key == "type") return members.first(0) && readText(member, 1, event.type);
    if (key == "delta") return members.first(1) && readText(member, 1, event.delta);
    return check(member, 1);
  });
}

}  // namespace

struct StreamEventReader::State {
  // The parser takes its kernel from the library's run-time choice: the first stage and the
  // unescaping of texts run the best one of the processor. The navigation compiled into this file
  // is the library's portable build (simdjson::fallback::ondemand); it is scalar code in every
  // build, and building this file for the machine (-march=native) measured no faster.
  od::parser parser;
  std::vector<char> buffer;  // the text being read, followed by the parser's padding
  ChatCompletionsEvent chatCompletions;
  MessagesEvent messages;
  ResponsesEvent responses;

  // Reads `json` as one object with `readRoot`; false when it is not one or was not read through.
  template <typename Event, typename ReadRoot>
  bool read(std::string_view json, Event& event, ReadRoot readRoot) {
    if (json.size() > maxTextBytes) return false;
    const std::size_t capacity = json.size() + simdjson::SIMDJSON_PADDING;
    if (buffer.size() < capacity) buffer.resize(std::max(capacity, 2 * buffer.size()));
    std::memcpy(buffer.data(), json.data(), json.size());
    od::document document;
    if (parser.iterate(buffer.data(), json.size(), buffer.size()).get(document) != simdjson::SUCCESS) return false;
    od::object root;
    if (document.get_object().get(root) != simdjson::SUCCESS) return false;
    // Nothing may follow the object: the document has no location left.
    return readRoot(root, event) && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }
};

StreamEventReader::StreamEventReader() : state_(std::make_unique<State>()) {}

StreamEventReader::~StreamEventReader() = default;

StreamEventReader& StreamEventReader::forThisThread() {
  thread_local StreamEventReader reader;
  return reader;
}

const ChatCompletionsEvent* StreamEventReader::readChatCompletions(std::string_view json) {
  ChatCompletionsEvent& event = state_->chatCompletions;
  std::vector<ChatCompletionsEvent::ToolCallElement> toolCalls = std::move(event.toolCalls);
  toolCalls.clear();
  event = ChatCompletionsEvent{};
  event.toolCalls = std::move(toolCalls);  // keeps its memory
  if (!state_->read(json, event, readChatCompletionsRoot)) return nullptr;
  if (!event.hasToolCalls) event.toolCalls.clear();
  return &event;
}

const MessagesEvent* StreamEventReader::readMessages(std::string_view json) {
  MessagesEvent& event = state_->messages;
  event = MessagesEvent{};
  if (!state_->read(json, event, readMessagesRoot)) return nullptr;
  return &event;
}

const ResponsesEvent* StreamEventReader::readResponses(std::string_view json) {
  ResponsesEvent& event = state_->responses;
  event = ResponsesEvent{};
  if (!state_->read(json, event, readResponsesRoot)) return nullptr;
  return &event;
}

bool StreamEventReader::readsAsJSONObject(std::string_view json) {
  int unused = 0;
  const auto readThrough = [](od::object object, int&) {
    return forEachMember(object, [](std::string_view, od::value member) { return check(member, 1); });
  };
  return state_->read(json, unused, readThrough);
}

bool StreamEventReader::isValidUTF8(std::string_view text) noexcept {
  // Events are mostly ASCII, and most are short: sixteen bytes at a time up to the first that is not
  // ASCII, then the library's check from there (a sequence cannot start before it).
  const std::size_t i = wire::scan::asciiPrefix(text);
  return i == text.size() || simdjson::validate_utf8(text.data() + i, text.size() - i);
}

std::string_view StreamEventReader::kernelName() { return simdjson::get_active_implementation()->name(); }

}  // namespace kivo::kit_llm
