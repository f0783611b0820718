/*
 * Classifies status codes and turns a response body into text for display or the clipboard. The
 * body is trimmed first; for pretty output a recursive reader builds a tree that keeps the source
 * spelling of scalars and keys, and a recursive writer prints that tree with new white space. The
 * reader reports failure as a null pointer passed up through every level, so one bad character
 * makes the whole text count as not JSON, and formattedBody falls back to the trimmed text.
 */
#include "KivoUI/Content/AppHTTPResponse.hpp"

#include "Platform/Http/HTTPStatus.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace kivo::kivo_ui {
namespace {

// A JSON document read with every number and string kept as written, so printing it again changes
// only the white space and the order of object members.
struct JsonValue {
  enum class Kind { object, array, scalar } kind = Kind::scalar;
  std::string lexeme;                                           // scalars: the text as written
  // In an object, keys[i] belongs to values[i], so both must grow and change together; in an array
  // keys stays empty. The decoded form serves for comparing and sorting, the written form for
  // printing.
  std::vector<std::pair<std::string, std::string>> keys;        // objects: decoded key, key as written
  std::vector<std::unique_ptr<JsonValue>> values;               // object members or array elements
};

// Walks the text once with a single position and never goes back after a failure. It holds only a
// view, so the text must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // A bare scalar such as 42 is refused before reading starts. Text left over after the value, as
  // in {} x, leaves the position short of the end and is refused too.
  std::unique_ptr<JsonValue> document() {
    skipSpace();
    if (pos_ >= text_.size() || (text_[pos_] != '{' && text_[pos_] != '[')) return nullptr;
    auto value = readValue(0);
    skipSpace();
    if (!value || pos_ != text_.size()) return nullptr;
    return value;
  }

 private:
  // Bounds the recursion, and with it the depth of the tree that writePretty later descends.
  // Levels 0 to 511 are read: 512 nested empty arrays pass, but a number inside the innermost
  // would be at level 512 and fails.
  static constexpr int maxDepth = 512;

  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
  }
  // White space is consumed even when the character does not match, so a caller can try a comma
  // and then a closing bracket.
  bool take(char c) {
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // The position moves only on a match, which lets readValue try one word after another. Near the
  // end substr yields a shorter piece, which compares unequal.
  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::unique_ptr<JsonValue> readValue(int depth) {
    if (depth >= maxDepth) return nullptr;
    skipSpace();
    if (pos_ >= text_.size()) return nullptr;
    auto value = std::make_unique<JsonValue>();
    const char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      value->kind = JsonValue::Kind::object;
      if (take('}')) return value;
      // A comma leads back to the top, where another member is required, so the trailing comma in
      // {"a":1,} fails at the missing quote.
      do {
        skipSpace();
        const std::size_t start = pos_;
        std::string decoded;
        if (!readString(&decoded)) return nullptr;
        std::string written(text_.substr(start, pos_ - start));
        if (!take(':')) return nullptr;
        auto member = readValue(depth + 1);
        if (!member) return nullptr;
        // A repeated key keeps its last value, as the common readers do.
        auto found = std::find_if(value->keys.begin(), value->keys.end(), [&](const auto& key) { return key.first == decoded; });
        if (found != value->keys.end()) {
          // The new value takes the place of the old one, so {"a":1,"b":2,"a":3} ends with two
          // members. The written key is replaced along with it, to keep the spelling that came
          // with the kept value.
          value->values[std::size_t(found - value->keys.begin())] = std::move(member);
          found->second = std::move(written);
        } else {
          value->keys.emplace_back(std::move(decoded), std::move(written));
          value->values.push_back(std::move(member));
        }
      } while (take(','));
      return take('}') ? std::move(value) : nullptr;
    }
    if (c == '[') {
      ++pos_;
      value->kind = JsonValue::Kind::array;
      if (take(']')) return value;
      do {
        auto element = readValue(depth + 1);
        if (!element) return nullptr;
        value->values.push_back(std::move(element));
      } while (take(','));
      return take(']') ? std::move(value) : nullptr;
    }
    const std::size_t start = pos_;
    // readNumber comes last because it may move the position before it fails, while a failed
    // literal does not. The slice taken below starts at the opening quote, so a string's lexeme
    // includes its quotes and escapes.
    const bool ok = c == '"' ? readString(nullptr) : (literal("true") || literal("false") || literal("null") || readNumber());
    if (!ok) return nullptr;
    value->lexeme = std::string(text_.substr(start, pos_ - start));
    return value;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return pos_ > start;
  }
  // Checks the form only and converts nothing, so no number can overflow or lose digits. After a
  // leading 0 it stops: 012 leaves 12 unread, which the caller rejects because it is neither a
  // comma nor a closing bracket. 1. fails for want of a digit after the point.
  bool readNumber() {
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (pos_ >= text_.size() || text_[pos_] < '1' || text_[pos_] > '9' || !digits()) {
      return false;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4(char32_t& out) {
    // Checked once for all four digits, so the loop can index without testing the end.
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = text_[pos_++];
      const int digit = std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                        : (h >= 'a' && h <= 'f')                   ? h - 'a' + 10
                        : (h >= 'A' && h <= 'F')                   ? h - 'A' + 10
                                                                   : -1;
      if (digit < 0) return false;
      out = (out << 4) | char32_t(digit);
    }
    return true;
  }
  // A string with its escapes checked; decoded into `out` when given. Text must be well-formed UTF-8.
  bool readString(std::string* out) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[pos_]);
      if (b == '"') {
        ++pos_;
        return true;
      }
      // A raw control character, such as a line feed inside the quotes, must be written as an
      // escape in JSON.
      if (b < 0x20) return false;
      if (b == '\\') {
        if (++pos_ >= text_.size()) return false;
        const char e = text_[pos_++];
        char32_t c = 0;
        switch (e) {
          case '"': c = '"'; break;
          case '\\': c = '\\'; break;
          case '/': c = '/'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'u':
            if (!hex4(c)) return false;
            if (c >= 0xD800 && c <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
              pos_ += 2;
              char32_t low = 0;
              if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
              c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
          default: return false;
        }
        if (out) platform::unicode::appendUTF8(*out, c);
        continue;
      }
      const auto scalar = platform::unicode::decodeUTF8(text_, pos_);
      if (!scalar.valid) return false;
      if (out) out->append(text_.substr(pos_, scalar.length));
      pos_ += scalar.length;
    }
    // The text ended before the closing quote.
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Starts writing at the current column and adds no line feed at its end; the caller has already
// written the indentation or the key. At indent 0, [1] gives "[", then "1" behind two spaces, then
// "]" at the margin.
void writePretty(const JsonValue& value, int indent, std::string& out) {
  const std::string inner(std::size_t(indent + 1) * 2, ' '), outer(std::size_t(indent) * 2, ' ');
  if (value.kind == JsonValue::Kind::scalar) {
    out += value.lexeme;
  } else if (value.kind == JsonValue::Kind::array) {
    if (value.values.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < value.values.size(); ++i) {
      out += inner;
      writePretty(*value.values[i], indent + 1, out);
      out += i + 1 < value.values.size() ? ",\n" : "\n";
    }
    out += outer + "]";
  } else {
    if (value.values.empty()) {
      out += "{}";
      return;
    }
    std::vector<std::size_t> order(value.keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions rather than the keys themselves, which keeps each key paired with its value.
    // The order is by the bytes of the decoded key: "10" comes before "9", and "Z" before "a". The
    // reader has merged repeated keys, so there are no ties.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return value.keys[a].first < value.keys[b].first; });
    out += "{\n";
    for (std::size_t k = 0; k < order.size(); ++k) {
      out += inner + value.keys[order[k]].second + ": ";
      writePretty(*value.values[order[k]], indent + 1, out);
      out += k + 1 < order.size() ? ",\n" : "\n";
    }
    out += outer + "}";
  }
}

// Lower-case wording for codes without a registered phrase; reasonPhrase capitalises it.
std::string_view classPhrase(std::int64_t code) {
  switch (httpStatusTone(code)) {
    case AppHTTPStatusTone::informational: return "informational";
    case AppHTTPStatusTone::success: return "success";
    case AppHTTPStatusTone::redirect: return "redirected";
    case AppHTTPStatusTone::clientError: return "client error";
    case AppHTTPStatusTone::serverError: return "server error";
    case AppHTTPStatusTone::unknown: break;
  }
  return "unknown status";
}

}  // namespace

AppHTTPStatusTone httpStatusTone(std::int64_t code) noexcept {
  if (code >= 100 && code <= 199) return AppHTTPStatusTone::informational;
  if (code >= 200 && code <= 299) return AppHTTPStatusTone::success;
  if (code >= 300 && code <= 399) return AppHTTPStatusTone::redirect;
  if (code >= 400 && code <= 499) return AppHTTPStatusTone::clientError;
  if (code >= 500 && code <= 599) return AppHTTPStatusTone::serverError;
  return AppHTTPStatusTone::unknown;
}

std::string AppHTTPResponse::trimmedBody() const { return body ? platform::unicode::trimWhitespaceAndNewlines(*body) : std::string(); }

// Returns "" when there is neither a code nor visible body text. A body of white space alone
// counts as none and gets no label.
std::string AppHTTPResponse::copyText() const {
  std::string out;
  if (statusCode) out = "HTTP Status: " + std::to_string(*statusCode);
  const std::string trimmed = trimmedBody();
  if (!trimmed.empty()) out += (out.empty() ? "" : "\n") + std::string("Response Body:\n") + trimmed;
  return out;
}

std::string AppHTTPResponse::formattedBody(bool pretty) const {
  std::string trimmed = trimmedBody();
  if (pretty) {
    if (auto printed = prettyBody(trimmed)) return std::move(*printed);
  }
  return trimmed;
}

// Reads the entire document and discards the tree, so the cost grows with the text.
bool AppHTTPResponse::isJSON(std::string_view text) { return JsonReader(text).document() != nullptr; }

std::optional<std::string> AppHTTPResponse::prettyBody(std::string_view text) {
  const auto document = JsonReader(text).document();
  if (!document) return std::nullopt;
  std::string out;
  writePretty(*document, 0, out);
  return out;
}

std::string AppHTTPResponse::reasonPhrase(std::int64_t statusCode) {
  // The range is tested before the cast to int, as a 64-bit code such as 4294967496 could
  // otherwise narrow to 200 and get that code's phrase.
  const bool inRange = statusCode >= 100 && statusCode <= 999;
  std::string phrase(inRange ? platform::http::reasonPhrase(static_cast<int>(statusCode)) : std::string_view());
  if (phrase.empty()) phrase = classPhrase(statusCode);
  // Must run before the loop below, where only white space starts a new word: "Non-Authoritative"
  // would otherwise become "Non-authoritative". The rest of each word is lowered, so "OK" reads
  // "Ok".
  std::replace(phrase.begin(), phrase.end(), '-', ' ');
  bool wordStart = true;
  for (char& c : phrase) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isspace(u)) {
      wordStart = true;
      continue;
    }
    c = char(wordStart ? std::toupper(u) : std::tolower(u));
    wordStart = false;
  }
  return phrase;
}

}  // namespace kivo::kivo_ui
