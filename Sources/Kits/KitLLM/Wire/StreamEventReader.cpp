#include "KitLLM/Wire/StreamEventReader.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "KitLLM/Wire/ByteScan.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_llm {

namespace {

using Text = std::optional<std::string_view>;
using Count = std::optional<std::int64_t>;

// Deeper values are left to the full parser, which has its own depth limit.
constexpr int maxDepth = 64;

// Longer texts are left to the full parser too, so that the reader's buffers, which it keeps for
// the next event, stay small.
constexpr std::size_t maxTextBytes = 64 * 1024;

// Zero bytes after the text: a scan sixteen bytes at a time may look past its end, and stops at the
// first of them (a zero byte is refused wherever it stands in JSON).
constexpr std::size_t paddingBytes = StreamEventReader::zeroBytesAfterText;

// The members of one object that the readers take, each at most once: a second one is left to the
// full parser, which keeps the last.
class Members {
 public:
  Members() = default;
  explicit Members(std::uint32_t seen) : seen_(seen) {}

  std::uint32_t seen() const { return seen_; }

  bool first(unsigned slot) {
    const std::uint32_t bit = std::uint32_t{1} << slot;
    if ((seen_ & bit) != 0) return false;
    seen_ |= bit;
    return true;
  }

 private:
  std::uint32_t seen_ = 0;
};

enum class Kind { object, array, string, number, literal, other };

// Walks one JSON text, checking every byte as the full parser does. Texts with escapes are
// unescaped into `strings`, which has room for the whole text, so that views into it stay valid.
// Forms the full parser reads but this one leaves to it: numbers with an exponent, integer parts of
// more than 300 digits, and the used numbers noted where they are read.
struct Cursor {
  const char* at;
  std::string* strings;
  bool lineFeed = false;  // an LF was passed over as white space (no string holds one)

  static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  void skipSpace() {
    // Vendors write compact JSON: a token follows at once nearly everywhere.
    if (static_cast<unsigned char>(*at) <= ' ') [[unlikely]] {
      skipSpaceRun();
    }
  }

  // Kept out of line, so that the readers' inlined scans stay small.
  [[gnu::noinline]] void skipSpaceRun() {
    while (isSpace(*at)) {
      lineFeed = lineFeed || *at == '\n';
      ++at;
    }
  }

  Kind kind() const { return kindTable[static_cast<unsigned char>(*at)]; }

  static constexpr std::array<Kind, 256> kindTable = [] {
    std::array<Kind, 256> kinds{};
    kinds.fill(Kind::other);
    kinds['{'] = Kind::object;
    kinds['['] = Kind::array;
    kinds['"'] = Kind::string;
    kinds['-'] = Kind::number;
    for (char digit = '0'; digit <= '9'; ++digit) kinds[static_cast<unsigned char>(digit)] = Kind::number;
    kinds['t'] = kinds['f'] = kinds['n'] = Kind::literal;
    return kinds;
  }();

  // A string at its opening quote, read through its closing one.
  [[gnu::always_inline]] bool string(std::string_view& text) {
    const char* start = at + 1;
    const char* end = start;
    std::uint32_t stops;
    for (;;) {
      const wire::scan::EscapeMasks masks = wire::scan::escapeMasks16(end);
      stops = masks.quotes | masks.controls;
      if (stops != 0) break;
      end += 16;
    }
    end += std::countr_zero(stops);
    if (*end == '"') [[likely]] {
      text = std::string_view(start, static_cast<std::size_t>(end - start));
      at = end + 1;
      return true;
    }
    at = end;
    return *end == '\\' && unescaped(start, text);  // else a control character
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u" at `at`.
  bool codeUnit(std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigit(at[i]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    at += 4;
    return true;
  }

  // What a one-letter escape stands for; 0 for none.
  static char escaped(char letter) {
    switch (letter) {
      case '"':
      case '\\':
      case '/':
        return letter;
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return 0;
    }
  }

  // The rest of a string from its first backslash at `at`; `start` is its first byte.
  [[gnu::noinline]] bool unescaped(const char* start, std::string_view& text) {
    std::string& out = *strings;
    const std::size_t begin = out.size();
    out.append(start, static_cast<std::size_t>(at - start));
    for (;;) {
      const char c = *at;
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        ++at;
        continue;
      }
      ++at;
      if (const char letter = escaped(*at); letter != 0) {
        out.push_back(letter);
        ++at;
        continue;
      }
      if (*at++ != 'u') return false;
      std::uint32_t unit;
      if (!codeUnit(unit)) return false;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate without its high one
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        std::uint32_t low;
        if (at[0] != '\\' || at[1] != 'u') return false;
        at += 2;
        if (!codeUnit(low) || low < 0xDC00 || low > 0xDFFF) return false;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      platform::unicode::appendUTF8(out, static_cast<char32_t>(unit));
    }
    ++at;
    text = std::string_view(out.data() + begin, out.size() - begin);
    return true;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // What a number literal was: without a fraction or not, and its integer part.
  struct Number {
    bool integerLiteral = true;
    bool zeroFraction = true;  // every digit after the point is 0
    std::size_t integerDigits = 0;
    std::int64_t integer = 0;  // the integer part's value, for at most 18 digits
  };

  bool number(Number& read) {
    const bool negative = *at == '-';
    if (negative) ++at;
    const char* digits = at;
    if (*at == '0') {
      ++at;
    } else if (isDigit(*at)) {
      while (isDigit(*at)) ++at;
    } else {
      return false;
    }
    read.integerDigits = static_cast<std::size_t>(at - digits);
    if (read.integerDigits > 300) return false;  // left to the full parser (a literal that large is a double)
    if (read.integerDigits <= 18) {
      std::int64_t value = 0;
      for (const char* d = digits; d < at; ++d) value = value * 10 + (*d - '0');
      read.integer = negative ? -value : value;
    }
    if (*at == '.') {
      read.integerLiteral = false;
      ++at;
      if (!isDigit(*at)) return false;
      while (isDigit(*at)) {
        if (*at != '0') read.zeroFraction = false;
        ++at;
      }
    }
    // An exponent may make the number too large for the full parser: left to it.
    return *at != 'e' && *at != 'E';
  }

  bool literal() {
    const auto is = [this](std::string_view word) {
      if (std::memcmp(at, word.data(), word.size()) != 0) return false;
      at += word.size();
      return true;
    };
    return is("true") || is("false") || is("null");
  }

  bool skipValue(int depth);

  // A member's name at the cursor, through the colon and the white space after it.
  [[gnu::always_inline]] bool memberName(std::string_view& key) {
    if (*at != '"' || !string(key)) return false;
    skipSpace();
    if (*at != ':') return false;
    ++at;
    skipSpace();
    return true;
  }
};

// Calls `take()` for every item of the object or array at the cursor, up to `close`, each reading
// its item; false when the value is malformed or `take` answers false.
template <typename Take>
bool forEachItem(Cursor& c, int depth, char close, Take&& take) {
  if (depth > maxDepth) return false;
  ++c.at;
  c.skipSpace();
  if (*c.at == close) {
    ++c.at;
    return true;
  }
  for (;;) {
    if (!take()) return false;
    c.skipSpace();
    if (*c.at == ',') {
      ++c.at;
      c.skipSpace();
      continue;
    }
    if (*c.at != close) return false;
    ++c.at;
    return true;
  }
}

// Calls `take(key)` for every member of the object at the cursor, in order, each reading its value.
template <typename Take>
bool forEachMember(Cursor& c, int depth, Take&& take) {
  return forEachItem(c, depth, '}', [&] {
    std::string_view key;
    return c.memberName(key) && take(key);
  });
}

// Calls `take()` for every element of the array at the cursor, each reading its element.
template <typename Take>
bool forEachElement(Cursor& c, int depth, Take&& take) {
  return forEachItem(c, depth, ']', std::forward<Take>(take));
}

// Reads the value at the cursor through, checking every byte of it as the full parser would.
bool Cursor::skipValue(int depth) {
  if (depth > maxDepth) return false;
  switch (kind()) {
    case Kind::object:
      return forEachMember(*this, depth, [this, depth](std::string_view) { return skipValue(depth + 1); });
    case Kind::array:
      return forEachElement(*this, depth, [this, depth] { return skipValue(depth + 1); });
    case Kind::string: {
      std::string_view text;
      return string(text);
    }
    case Kind::number: {
      Number read;
      return number(read);
    }
    case Kind::literal:
      return literal();
    case Kind::other:
      return false;
  }
  return false;
}

// A text, or absent for any other kind of value.
bool readText(Cursor& c, int depth, Text& text) {
  if (c.kind() != Kind::string) return c.skipValue(depth);
  std::string_view read;
  if (!c.string(read)) return false;
  text = read;
  return true;
}

// An object's JSON text, or absent for any other kind of value.
bool readObjectText(Cursor& c, int depth, Text& text) {
  const char* start = c.at;
  const bool object = c.kind() == Kind::object;
  if (!c.skipValue(depth)) return false;
  if (object) text = std::string_view(start, static_cast<std::size_t>(c.at - start));
  return true;
}

// A number that is whole and fits 64 signed bits, in any form (absent for other numbers and other
// kinds of value). `integerLiteral`: only a literal without a fraction counts. Integer literals of
// more than 18 digits, and fractions that might round to a whole number, are left to the full
// parser.
bool readCount(Cursor& c, int depth, Count& count, bool integerLiteral) {
  if (c.kind() != Kind::number) return c.skipValue(depth);
  Cursor::Number read;
  if (!c.number(read) || read.integerDigits > 18) return false;
  if (read.integerLiteral) {
    count = read.integer;
  } else if (!integerLiteral) {
    if (!read.zeroFraction) return false;
    count = read.integer;
  }
  return true;
}

// Reads the members of an object value with `take` (an absent value for any other kind).
template <typename Take>
bool readObject(Cursor& c, int depth, Take&& take) {
  if (c.kind() != Kind::object) return c.skipValue(depth);
  Members members;
  return forEachMember(c, depth, [&](std::string_view key) { return take(members, key); });
}

// "error" → "message" (and, when asked for, "type"), the in-stream error of both formats.
bool readError(Cursor& c, Text& message, Text* type = nullptr) {
  return readObject(c, 1, [&](Members& members, std::string_view key) {
    if (key == "message") return members.first(0) && readText(c, 2, message);
    if (type && key == "type") return members.first(1) && readText(c, 2, *type);
    return c.skipValue(2);
  });
}

// A place in the text of the last event of a format read through, just after a comma between the
// root's members, before which stand only plain members (texts without escapes, counts, and values
// read through) and no escaped key: the next event of that format whose text begins with the same
// bytes is read on from there, since what the reading found up to the place depends on those bytes
// alone. Vendors begin every event of a stream with the same members (the response id, its kind,
// time and model; the event type and the block's index), so most events are read from such a place.
struct Lead {
  // A text member's value, by where it stands in the event's text.
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };

  std::size_t size = 0;  // the bytes before the place; 0 for none
  std::uint32_t members = 0;
  std::optional<Span> texts[2];
  Count count;

  static std::optional<Span> span(const Text& text, const char* begin) {
    if (!text) return std::nullopt;
    return Span{static_cast<std::uint32_t>(text->data() - begin), static_cast<std::uint32_t>(text->size())};
  }

  static Text text(const std::optional<Span>& span, const char* begin) {
    if (!span) return std::nullopt;
    return std::string_view(begin + span->offset, span->size);
  }
};

// Reads the members of the root object at the cursor with `take(key, plain)`, which sets `plain`
// for a plain member (see Lead): from its opening brace, or, when `resumed`, from just after a
// comma between members, with `members` as they stood there. `place()` is called at each comma
// before which every member was plain and no text was unescaped.
template <typename Place, typename Take>
bool readRoot(Cursor& c, Members& members, bool resumed, Place& place, Take&& take) {
  if (!resumed) {
    ++c.at;
    c.skipSpace();
    if (*c.at == '}') {
      ++c.at;
      return true;
    }
  } else {
    c.skipSpace();
  }
  bool plain = true;
  for (;;) {
    std::string_view key;
    bool memberPlain = false;
    if (!c.memberName(key) || !take(key, memberPlain)) return false;
    plain = plain && memberPlain && c.strings->empty();
    c.skipSpace();
    if (*c.at == ',') {
      ++c.at;
      if (plain) place(members);
      c.skipSpace();
      continue;
    }
    if (*c.at != '}') return false;
    ++c.at;
    return true;
  }
}

// --- Chat completions ----------------------------------------------------------------------------

bool readToolCallElement(Cursor& c, ChatCompletionsEvent& event) {
  constexpr int depth = 5;  // root, choices, choice, delta, tool_calls: the element's members are deeper
  if (c.kind() != Kind::object) return false;  // the whole list is then ignored
  ChatCompletionsEvent::ToolCallElement call;
  bool hasFunction = false;
  Members members;
  const bool read = forEachMember(c, depth, [&](std::string_view key) {
    if (key == "id") return members.first(0) && readText(c, depth + 1, call.id);
    if (key == "index") return members.first(1) && readCount(c, depth + 1, call.index, true);
    if (key == "function") {
      if (!members.first(2)) return false;
      hasFunction = c.kind() == Kind::object;
      return readObject(c, depth + 1, [&](Members& inner, std::string_view name) {
        if (name == "id") return inner.first(0) && readText(c, depth + 2, call.functionID);
        if (name == "name") return inner.first(1) && readText(c, depth + 2, call.name);
        if (name == "arguments") return inner.first(2) && readText(c, depth + 2, call.arguments);
        return c.skipValue(depth + 2);
      });
    }
    return c.skipValue(depth + 1);
  });
  if (read && hasFunction) event.toolCalls.push_back(call);
  return read;
}

bool readDelta(Cursor& c, ChatCompletionsEvent& event) {
  constexpr int depth = 4;
  if (c.kind() != Kind::object) return c.skipValue(depth - 1);
  event.hasDelta = true;
  Members members;
  return forEachMember(c, depth - 1, [&](std::string_view key) {
    if (key == "content") return members.first(0) && readText(c, depth, event.content);
    if (key == "reasoning_content") return members.first(1) && readText(c, depth, event.reasoningContent);
    if (key == "reasoning") return members.first(2) && readText(c, depth, event.reasoning);
    if (key == "refusal") return members.first(3) && readText(c, depth, event.refusal);
    if (key == "stop_reason") return members.first(4) && readText(c, depth, event.stopReason);
    if (key == "tool_calls") {
      if (!members.first(5)) return false;
      if (c.kind() != Kind::array) return c.skipValue(depth);
      bool any = false;
      const bool read = forEachElement(c, depth, [&] {
        any = true;
        return readToolCallElement(c, event);
      });
      event.hasToolCalls = any;
      return read;
    }
    if (key == "images") return false;  // images are rare: the full parser reads them
    return c.skipValue(depth);
  });
}

bool readChoices(Cursor& c, ChatCompletionsEvent& event) {
  constexpr int depth = 2;
  if (c.kind() != Kind::array) return c.skipValue(depth - 1);
  bool first = true;
  return forEachElement(c, depth - 1, [&] {
    if (c.kind() != Kind::object) return false;  // no choice is then read
    if (!std::exchange(first, false)) return c.skipValue(depth);
    Members members;
    return forEachMember(c, depth, [&](std::string_view key) {
      if (key == "delta") return members.first(0) && readDelta(c, event);
      if (key == "finish_reason") return members.first(1) && readText(c, depth + 1, event.finishReason);
      return c.skipValue(depth + 1);
    });
  });
}

template <typename Place>
bool readChatCompletionsRoot(Cursor& c, Members& members, bool resumed, ChatCompletionsEvent& event, Place&& place) {
  return readRoot(c, members, resumed, place, [&](std::string_view key, bool& plain) {
    if (key == "choices") return members.first(1) && readChoices(c, event);
    if (key == "usage") return members.first(2) && readObjectText(c, 1, event.usageJSON);
    if (key == "error") return members.first(3) && readError(c, event.errorMessage);
    plain = true;
    if (key == "id") return members.first(0) && readText(c, 1, event.id);
    return c.skipValue(1);
  });
}

void keepLead(Lead& lead, const ChatCompletionsEvent& event, const char* begin) {
  lead.texts[0] = Lead::span(event.id, begin);
}

void takeLead(const Lead& lead, ChatCompletionsEvent& event, const char* begin) {
  event.id = Lead::text(lead.texts[0], begin);
}

// --- Messages ------------------------------------------------------------------------------------

template <typename Place>
bool readMessagesRoot(Cursor& c, Members& members, bool resumed, MessagesEvent& event, Place&& place) {
  return readRoot(c, members, resumed, place, [&](std::string_view key, bool& plain) {
    if (key == "delta") {
      return members.first(2) && readObject(c, 1, [&](Members& inner, std::string_view name) {
               if (name == "text_delta") return inner.first(0) && readText(c, 2, event.deltaTextDelta);
               if (name == "text") return inner.first(1) && readText(c, 2, event.deltaText);
               if (name == "thinking_delta") return inner.first(2) && readText(c, 2, event.deltaThinkingDelta);
               if (name == "thinking") return inner.first(3) && readText(c, 2, event.deltaThinking);
               if (name == "partial_json") return inner.first(4) && readText(c, 2, event.deltaPartialJson);
               if (name == "stop_reason") return inner.first(5) && readText(c, 2, event.deltaStopReason);
               if (name == "signature") {
                 event.deltaHasSignature = true;
                 return inner.first(6) && readText(c, 2, event.deltaSignature);
               }
               return c.skipValue(2);
             });
    }
    if (key == "content_block") {
      return members.first(3) && readObject(c, 1, [&](Members& inner, std::string_view name) {
               if (name == "type") return inner.first(0) && readText(c, 2, event.blockType);
               if (name == "text") return inner.first(1) && readText(c, 2, event.blockText);
               if (name == "id") return inner.first(2) && readText(c, 2, event.blockID);
               if (name == "name") return inner.first(3) && readText(c, 2, event.blockName);
               if (name == "data") return inner.first(4) && readText(c, 2, event.blockData);
               return c.skipValue(2);
             });
    }
    if (key == "message") {
      return members.first(4) && readObject(c, 1, [&](Members& inner, std::string_view name) {
               if (name == "id") return inner.first(0) && readText(c, 2, event.messageID);
               if (name == "usage") return inner.first(1) && readObjectText(c, 2, event.messageUsageJSON);
               return c.skipValue(2);
             });
    }
    if (key == "usage") return members.first(5) && readObjectText(c, 1, event.usageJSON);
    if (key == "error") return members.first(7) && readError(c, event.errorMessage, &event.errorType);
    plain = true;
    if (key == "type") return members.first(0) && readText(c, 1, event.type);
    if (key == "index") return members.first(1) && readCount(c, 1, event.index, false);
    if (key == "stop_reason") return members.first(6) && readText(c, 1, event.stopReason);
    return c.skipValue(1);
  });
}

void keepLead(Lead& lead, const MessagesEvent& event, const char* begin) {
  lead.texts[0] = Lead::span(event.type, begin);
  lead.texts[1] = Lead::span(event.stopReason, begin);
  lead.count = event.index;
}

void takeLead(const Lead& lead, MessagesEvent& event, const char* begin) {
  event.type = Lead::text(lead.texts[0], begin);
  event.stopReason = Lead::text(lead.texts[1], begin);
  event.index = lead.count;
}

// --- Responses -----------------------------------------------------------------------------------

bool readResponsesRoot(Cursor& c, ResponsesEvent& event) {
  Members members;
  return forEachMember(c, 0, [&](std::string_view key) {
    if (key == "type") return members.first(0) && readText(c, 1, event.type);
    if (key == "delta") return members.first(1) && readText(c, 1, event.delta);
    return c.skipValue(1);
  });
}

}  // namespace

struct StreamEventReader::State {
  std::vector<char> buffer;  // the text being read, followed by zero bytes
  std::string strings;       // the unescaped texts of the read
  ChatCompletionsEvent chatCompletions;
  MessagesEvent messages;
  ResponsesEvent responses;
  // The text before the lead's place of each format, and the place.
  std::string chatCompletionsLeadBytes;
  Lead chatCompletionsLead;
  std::string messagesLeadBytes;
  Lead messagesLead;

  // Where `json` is read: in the buffer, copied there and followed by zero bytes, or (`inPlace`)
  // where it stands; null for a text left to the full parser.
  const char* load(std::string_view json, bool knownUTF8, bool inPlace = false) {
    if (json.size() > maxTextBytes || !(inPlace || knownUTF8 || isValidUTF8(json))) return nullptr;
    strings.clear();
    strings.reserve(json.size());  // no unescaped text is longer than its escaped form
    if (inPlace) return json.data();
    const std::size_t capacity = json.size() + paddingBytes;
    if (buffer.size() < capacity) buffer.resize(std::max(capacity, 2 * buffer.size()));
    std::memcpy(buffer.data(), json.data(), json.size());
    std::memset(buffer.data() + json.size(), 0, paddingBytes);
    return buffer.data();
  }

  // Nothing but white space may follow the object, which begins at `begin`.
  static bool atEnd(Cursor& c, const char* begin, std::string_view json) {
    c.skipSpace();
    return c.at == begin + json.size();
  }

  // Reads `json` as one object with `readRoot`, read on from the place `lead` keeps when the text
  // begins with the bytes before it, and keeps the last place of a text read through (the text's
  // first `lead.size` bytes in `leadBytes`). False when it is not one object or was not read through.
  template <typename Event, typename ReadRoot>
  bool read(std::string_view json, Event& event, ReadRoot readRoot, bool knownUTF8, bool inPlace, Lead& lead,
            std::string& leadBytes) {
    // The lead is compared with the text where it stands, not with a copy just written.
    const bool resumed =
        lead.size != 0 && json.size() > lead.size && std::memcmp(json.data(), leadBytes.data(), lead.size) == 0;
    const char* const begin = load(json, knownUTF8, inPlace);
    if (begin == nullptr) return false;
    Cursor c{begin, &strings};
    Members members;
    if (resumed) {
      c.at = begin + lead.size;
      members = Members(lead.members);
      takeLead(lead, event, begin);
    } else {
      c.skipSpace();
      if (*c.at != '{') return false;
    }
    Lead last;
    const auto place = [&](const Members& before) {
      last.size = static_cast<std::size_t>(c.at - begin);
      last.members = before.seen();
      keepLead(last, event, begin);
    };
    if (!readRoot(c, members, resumed, event, place) || !atEnd(c, begin, json)) return false;
    event.lineFeed = c.lineFeed;
    // A lead is kept only from a text without LFs, so that a text read on from it has none there.
    if (last.size != 0 && !c.lineFeed && !(resumed && last.size == lead.size)) {
      lead = last;
      leadBytes.assign(begin, last.size);
    }
    return true;
  }

  // Reads `json` as one object with `readRoot`; false when it is not one or was not read through.
  template <typename Event, typename ReadRoot>
  bool read(std::string_view json, Event& event, ReadRoot readRoot, bool knownUTF8 = false) {
    const char* const begin = load(json, knownUTF8);
    if (begin == nullptr) return false;
    Cursor c{begin, &strings};
    c.skipSpace();
    return *c.at == '{' && readRoot(c, event) && atEnd(c, begin, json);
  }
};

StreamEventReader::StreamEventReader() : state_(std::make_unique<State>()) {}

StreamEventReader::~StreamEventReader() = default;

StreamEventReader& StreamEventReader::forThisThread() {
  thread_local StreamEventReader reader;
  return reader;
}

const ChatCompletionsEvent* StreamEventReader::readChatCompletions(std::string_view json, bool knownUTF8,
                                                                   bool inPlace) {
  ChatCompletionsEvent& event = state_->chatCompletions;
  std::vector<ChatCompletionsEvent::ToolCallElement> toolCalls = std::move(event.toolCalls);
  toolCalls.clear();
  event = ChatCompletionsEvent{};
  event.toolCalls = std::move(toolCalls);  // keeps its memory
  const auto readRoot = [](Cursor& c, Members& members, bool resumed, ChatCompletionsEvent& read, auto& place) {
    return readChatCompletionsRoot(c, members, resumed, read, place);
  };
  if (!state_->read(json, event, readRoot, knownUTF8, inPlace, state_->chatCompletionsLead,
                    state_->chatCompletionsLeadBytes)) {
    return nullptr;
  }
  if (!event.hasToolCalls) event.toolCalls.clear();
  return &event;
}

const MessagesEvent* StreamEventReader::readMessages(std::string_view json, bool knownUTF8, bool inPlace) {
  MessagesEvent& event = state_->messages;
  event = MessagesEvent{};
  const auto readRoot = [](Cursor& c, Members& members, bool resumed, MessagesEvent& read, auto& place) {
    return readMessagesRoot(c, members, resumed, read, place);
  };
  if (!state_->read(json, event, readRoot, knownUTF8, inPlace, state_->messagesLead, state_->messagesLeadBytes)) {
    return nullptr;
  }
  return &event;
}

const ResponsesEvent* StreamEventReader::readResponses(std::string_view json) {
  ResponsesEvent& event = state_->responses;
  event = ResponsesEvent{};
  if (!state_->read(json, event, readResponsesRoot)) return nullptr;
  return &event;
}

bool StreamEventReader::readMessagesTextDelta(std::string_view json, std::string_view& text, bool& reasoning) {
  static constexpr std::string_view lead = R"({"type":"content_block_delta","index":)";
  static constexpr std::string_view textDelta = R"(,"delta":{"type":"text_delta","text":)";
  static constexpr std::string_view thinkingDelta = R"(,"delta":{"type":"thinking_delta","thinking":)";
  static constexpr std::string_view tail = "}}";
  if (json.size() > maxTextBytes || !json.starts_with(lead)) return false;
  const char* at = json.data() + lead.size();
  const char* const end = json.data() + json.size();
  // The index: a JSON integer of at most 18 digits, as readCount takes it (the zero bytes after the
  // text stop the digits).
  const char* const digits = at;
  while (Cursor::isDigit(*at)) ++at;
  const std::size_t count = static_cast<std::size_t>(at - digits);
  if (count == 0 || count > 18 || (count > 1 && *digits == '0')) return false;
  const std::string_view rest(at, static_cast<std::size_t>(end - at));
  if (rest.starts_with(textDelta)) {
    reasoning = false;
    at += textDelta.size();
  } else if (rest.starts_with(thinkingDelta)) {
    reasoning = true;
    at += thinkingDelta.size();
  } else {
    return false;
  }
  if (at == end || *at != '"') return false;
  std::string& strings = state_->strings;
  strings.clear();
  strings.reserve(json.size());  // as `load` does: an unescaped text is no longer than its escaped form
  Cursor c{at, &strings};
  std::string_view read;
  if (!c.string(read) || static_cast<std::size_t>(end - c.at) != tail.size() ||
      std::memcmp(c.at, tail.data(), tail.size()) != 0) {
    return false;
  }
  text = read;
  return true;
}

bool StreamEventReader::readsAsJSONObject(std::string_view json) {
  int unused = 0;
  const auto readThrough = [](Cursor& c, int&) { return c.skipValue(0); };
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
