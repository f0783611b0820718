/*
 * Turns template source into a flat list of tokens that ends with an End token. A Lexer first
 * makes its own copy with uniform newlines, then its main loop alternates between the text before
 * the next tag and the tag itself. The text is trimmed according to the tag that follows it, while
 * the tag and comment readers return the position where the next text starts and note whether a
 * line begins there. The shared line counter moves as input is consumed and stamps each token, so
 * counting and pushing must stay in their present order. Malformed input throws a TemplateError.
 */
#include "KitLocalLMTemplate/Lexer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "KitLocalLMTemplate/TemplateError.hpp"
#include "KitLocalLMTemplate/TextOps.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_local_lm_template::detail {

namespace {

// Both "\r\n" and a lone "\r" become "\n", so the rest of the lexer tests for a single newline
// character. For example "a\r\nb\r" becomes "a\nb\n" and then loses its last newline.
std::string normalizeNewlines(std::string_view source) {
  std::string out;
  out.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  // Just one newline goes: "x\n\n" keeps one.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The length of the whitespace scalar at `i`, 0 when there is none.
std::size_t whitespaceAt(std::string_view s, std::size_t i) {
  // Plain char may be signed, and without this cast a non-ASCII byte could be negative and pass
  // the ASCII test below.
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return text::isSpace(c) ? 1 : 0;
  auto decoded = platform::unicode::decodeUTF8(s, i);
  // A malformed sequence counts as no whitespace, so stripping stops in front of it.
  return decoded.valid && text::isSpace(decoded.value) ? decoded.length : 0;
}

std::size_t skipWhitespace(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    auto length = whitespaceAt(s, i);
    if (length == 0) break;
    i += length;
  }
  return i;
}

std::string rstripWhitespace(std::string_view s) { return text::strip(s, std::nullopt, false, true); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || isDigit(c); }
// Returns -1 for a character that is no hex digit, which keeps it apart from the valid digit 0.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a string literal's body the way Python's unicode-escape codec reads it.
std::string decodeEscapes(std::string_view body, int line) {
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    char c = body[i];
    // A backslash with nothing after it has no escape to form and is copied as it stands.
    if (c != '\\' || i + 1 >= body.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    char e = body[i + 1];
    auto unsignedE = static_cast<unsigned char>(e);
    if (unsignedE >= 0x80) {
      // A backslash before a non-ASCII scalar: the scalar turns into its escape text, unread.
      auto decoded = platform::unicode::decodeUTF8(body, i + 1);
      // The longest form, "\U" with eight digits, takes 10 characters and a terminator.
      char escape[16];
      if (decoded.value <= 0xFF) {
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(decoded.value));
      } else if (decoded.value <= 0xFFFF) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(decoded.value));
      } else {
        std::snprintf(escape, sizeof escape, "\\U%08x", static_cast<unsigned>(decoded.value));
      }
      out += escape;
      // Steps over the backslash and the whole scalar. A decoded length of 0 still moves on by one
      // byte, otherwise the loop would never end.
      i += 1 + (decoded.length == 0 ? 1 : decoded.length);
      continue;
    }
    // From here `i` is just past the escape letter, where the hex and octal cases read their
    // digits.
    i += 2;
    switch (e) {
      // A backslash at the end of a line joins it to the next one: neither character reaches the
      // output.
      case '\n':
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\'':
        out.push_back('\'');
        break;
      case '"':
        out.push_back('"');
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'x':
      case 'u':
      case 'U': {
        // Hex escapes have a fixed width, so "\x414" is "A" followed by a plain "4". Too few
        // digits is an error, not a shorter escape.
        std::size_t digits = e == 'x' ? 2 : (e == 'u' ? 4 : 8);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < digits; ++k) {
          int h = i + k < body.size() ? hexValue(body[i + k]) : -1;
          if (h < 0) throw TemplateError("truncated \\" + std::string(1, e) + " escape in a string literal", line);
          value = value * 16 + static_cast<std::uint32_t>(h);
        }
        // Eight hex digits fit in 32 bits without wrapping, so this one check after the loop
        // catches everything above the Unicode range.
        if (value > 0x10FFFF) throw TemplateError("illegal Unicode character in a string literal", line);
        i += digits;
        text::appendScalar(out, value);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          std::uint32_t value = static_cast<std::uint32_t>(e - '0');
          // Takes at most two more octal digits after the first: "\101" is 1*64 + 0*8 + 1 = 65,
          // the letter "A", and "\1018" leaves the "8" as text.
          for (int k = 0; k < 2 && i < body.size() && body[i] >= '0' && body[i] <= '7'; ++k, ++i) {
            value = value * 8 + static_cast<std::uint32_t>(body[i] - '0');
          }
          text::appendScalar(out, value);
        } else {
          // An unknown escape keeps its backslash, so "\d" stays two characters.
          out.push_back('\\');
          out.push_back(e);
        }
    }
  }
  return out;
}

// Good for one run: the token list is moved out at the end and the line counter is not reset.
class Lexer {
 public:
  explicit Lexer(std::string_view source) : source_(normalizeNewlines(source)) {}

  std::vector<Token> run() {
    // The views used below point into `source_`, which stays unchanged during the run; tokens copy
    // the text they keep.
    std::string_view s(source_);
    std::size_t pos = 0;
    // The template's first character begins a line, so indentation before a tag there can be
    // stripped too.
    bool lineStarting = true;
    while (pos < s.size()) {
      std::size_t tag = findTagStart(s, pos);
      if (tag == std::string_view::npos) {
        emitData(s.substr(pos));
        break;
      }
      std::string_view textBefore = s.substr(pos, tag - pos);
      char kind = s[tag + 1];
      // The sign directly after the opening belongs to the tag, not to an expression: `{{-1}}`
      // strips the text before it and yields the number 1.
      char sign = tag + 2 < s.size() && (s[tag + 2] == '-' || s[tag + 2] == '+') ? s[tag + 2] : 0;
      if (sign == '-') {
        emitData(rstripWhitespace(textBefore));
      } else if (sign != '+' && kind != '{') {
        // For a block or comment tag without a sign, finds where the tag's own line starts within
        // the text. With "a\n  " before `{%` that is index 2, and only "a\n" is emitted.
        std::size_t lineStart = textBefore.rfind('\n');
        lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        bool onlyIndent = textBefore.find_first_not_of(" \t", lineStart) == std::string_view::npos;
        // Without a newline in this text, `lineStart` is 0 and only `lineStarting` tells whether
        // the text begins a line. In `{{ a }}  {% if b %}` it does not, so the two spaces stay.
        if ((lineStart > 0 || lineStarting) && onlyIndent) {
          emitData(textBefore.substr(0, lineStart));
        } else {
          emitData(textBefore);
        }
      } else {
        emitData(textBefore);
      }
      pos = tag + 2 + (sign ? 1 : 0);
      if (kind == '#') {
        pos = skipComment(s, pos, lineStarting);
      } else {
        pos = lexTag(s, pos, kind == '{', lineStarting);
      }
    }
    // The parser relies on this last token: it stops there and never has to test for an empty
    // list.
    Token end;
    end.type = TokenType::End;
    end.line = line_;
    tokens_.push_back(std::move(end));
    return std::move(tokens_);
  }

 private:
  static std::size_t findTagStart(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (true) {
      i = s.find('{', i);
      // A brace in the last position cannot open a tag and stays text. This also guarantees the
      // caller a character at `tag + 1`.
      if (i == std::string_view::npos || i + 1 >= s.size()) return std::string_view::npos;
      char next = s[i + 1];
      if (next == '{' || next == '%' || next == '#') return i;
      ++i;
    }
  }

  void countLines(std::string_view piece) {
    for (char c : piece) {
      if (c == '\n') ++line_;
    }
  }

  void emitData(std::string_view data) {
    // Empty text gives no token, so two adjacent tags have nothing between them.
    if (data.empty()) return;
    Token token;
    token.type = TokenType::Data;
    token.text = std::string(data);
    // Stamped before the newlines are counted, so the token carries the line its text starts on.
    token.line = line_;
    countLines(data);
    tokens_.push_back(std::move(token));
  }

  void emitData(const std::string& data) { emitData(std::string_view(data)); }

  std::size_t skipComment(std::string_view s, std::size_t pos, bool& lineStarting) {
    // A comment opened at the very end of the template is an empty one, as Jinja lexes it.
    if (pos == s.size()) return pos;
    std::size_t close = s.find("#}", pos);
    if (close == std::string_view::npos) throw TemplateError("Missing end of comment tag", line_);
    std::size_t end = close + 2;
    // The check on `close > pos` keeps the sign of the opening from being read again as the sign
    // of the closing: in `{#-#}` the `-` belongs to the opening only.
    char before = close > pos ? s[close - 1] : 0;
    if (before == '-') {
      end = skipWhitespace(s, end);
    } else if (before != '+') {
      // Without a sign one newline after the comment is dropped; with `+` it stays.
      if (end < s.size() && s[end] == '\n') ++end;
    }
    countLines(s.substr(pos, end - pos));
    lineStarting = end > 0 && s[end - 1] == '\n';
    return end;
  }

  void push(TokenType type, std::string textValue) {
    Token token;
    token.type = type;
    token.text = std::move(textValue);
    token.line = line_;
    tokens_.push_back(std::move(token));
  }

  std::size_t lexTag(std::string_view s, std::size_t pos, bool variable, bool& lineStarting) {
    push(variable ? TokenType::VariableBegin : TokenType::BlockBegin, {});
    // Holds the closing brackets still awaited, innermost last. While it is not empty `}}` does
    // not end the tag, so in `{{ {'a': {'b': 1}} }}` the first pair closes the two dicts.
    std::vector<char> brackets;
    while (true) {
      if (pos >= s.size()) throw TemplateError("unexpected end of template, expected the end of the tag", line_);
      if (brackets.empty()) {
        // Tried before whitespace and operators, otherwise `-%}` would be read as a minus and a
        // percent operator.
        std::size_t end = matchTagEnd(s, pos, variable);
        if (end != std::string_view::npos) {
          countLines(s.substr(pos, end - pos));
          push(variable ? TokenType::VariableEnd : TokenType::BlockEnd, {});
          lineStarting = end > 0 && s[end - 1] == '\n';
          return end;
        }
      }
      std::size_t space = skipWhitespace(s, pos);
      if (space != pos) {
        countLines(s.substr(pos, space - pos));
        pos = space;
        continue;
      }
      char c = s[pos];
      if (isDigit(c)) {
        pos = lexNumber(s, pos);
      } else if (isNameStart(c)) {
        std::size_t end = pos + 1;
        while (end < s.size() && isNameChar(s[end])) ++end;
        // Keywords get no type of their own; the parser tells `if` or `in` by the text of a Name
        // token.
        push(TokenType::Name, std::string(s.substr(pos, end - pos)));
        pos = end;
      } else if (c == '\'' || c == '"') {
        pos = lexString(s, pos);
      } else {
        pos = lexOperator(s, pos, brackets);
      }
    }
  }

  // The end of a closing `%}` / `}}` at `pos` with its whitespace handling, or npos.
  static std::size_t matchTagEnd(std::string_view s, std::size_t pos, bool variable) {
    std::string_view close = variable ? "}}" : "%}";
    // The `+` form exists for block tags, where it keeps the newline that is dropped below. In a
    // variable tag the `+` is left to be read as an operator.
    if (!variable && s.compare(pos, 3, "+%}") == 0) return pos + 3;
    // The caller has checked that `pos` is inside the input, so `pos + 1` is at most its size,
    // which `compare` accepts.
    if (s[pos] == '-' && s.compare(pos + 1, 2, close) == 0) return skipWhitespace(s, pos + 3);
    if (s.compare(pos, 2, close) == 0) {
      std::size_t end = pos + 2;
      // Only block tags swallow the newline after them; the one after `}}` is output.
      if (!variable && end < s.size() && s[end] == '\n') ++end;
      return end;
    }
    return std::string_view::npos;
  }

  std::size_t lexNumber(std::string_view s, std::size_t pos) {
    auto digitRun = [&](std::size_t i) {
      // (\d+_)*\d+
      std::size_t start = i;
      // Accepts an underscore only between two digits, so `1_000` is one run. Returns npos when
      // there is no digit at all.
      while (i < s.size() && isDigit(s[i])) {
        ++i;
        if (i + 1 < s.size() && s[i] == '_' && isDigit(s[i + 1])) ++i;
      }
      return i == start ? std::string_view::npos : i;
    };
    std::size_t intEnd = digitRun(pos);
    std::size_t end = intEnd;
    bool isFloat = false;
    // After a dot the digits are an index: `x.0.1` must give 0 and then 1, not the float 0.1.
    bool afterDot = pos > 0 && s[pos - 1] == '.';
    if (!afterDot) {
      std::size_t fracEnd = std::string_view::npos;
      // The fraction needs a digit, so the dot in `1.foo` is left for the operator reader.
      if (end < s.size() && s[end] == '.') fracEnd = digitRun(end + 1);
      std::size_t mantissaEnd = fracEnd != std::string_view::npos ? fracEnd : end;
      std::size_t expEnd = std::string_view::npos;
      if (mantissaEnd < s.size() && (s[mantissaEnd] == 'e' || s[mantissaEnd] == 'E')) {
        std::size_t k = mantissaEnd + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        expEnd = digitRun(k);
      }
      // An exponent makes a float even without a fraction, as in `2e3`. If no digit follows the
      // `e`, the number ends before it.
      if (expEnd != std::string_view::npos) {
        end = expEnd;
        isFloat = true;
      } else if (fracEnd != std::string_view::npos) {
        end = fracEnd;
        isFloat = true;
      }
    }
    std::string digits;
    for (char c : s.substr(pos, end - pos)) {
      if (c != '_') digits.push_back(c);
    }
    Token token;
    token.line = line_;
    token.text = digits;
    if (isFloat) {
      token.type = TokenType::Float;
      token.number = std::strtod(digits.c_str(), nullptr);
    } else {
      // Rejects `007` but lets `0` and `000` through as zero.
      if (digits.size() > 1 && digits[0] == '0' && digits.find_first_not_of('0') != std::string::npos) {
        throw TemplateError("invalid integer literal " + digits, line_);
      }
      token.type = TokenType::Integer;
      // `strtoll` sets errno on overflow but does not clear it, so an old ERANGE would reject a
      // valid number.
      errno = 0;
      token.integer = std::strtoll(digits.c_str(), nullptr, 10);
      if (errno == ERANGE) throw TemplateError("integer literal out of range: " + digits, line_);
    }
    tokens_.push_back(std::move(token));
    return end;
  }

  std::size_t lexString(std::string_view s, std::size_t pos) {
    char quote = s[pos];
    std::size_t i = pos + 1;
    while (i < s.size() && s[i] != quote) {
      // Skips the character after a backslash, so `\'` does not close the string. A backslash at
      // the very end pushes `i` beyond the size, hence the `>=` below.
      if (s[i] == '\\') ++i;
      ++i;
    }
    if (i >= s.size()) throw TemplateError("unexpected end of string literal", line_);
    std::string_view body = s.substr(pos + 1, i - pos - 1);
    Token token;
    token.type = TokenType::String;
    token.line = line_;
    token.text = decodeEscapes(body, line_);
    // Counts the raw body after the token is stamped: the token keeps the line of its opening
    // quote, and an escaped "\n" adds no line.
    countLines(body);
    tokens_.push_back(std::move(token));
    return i + 1;
  }

  std::size_t lexOperator(std::string_view s, std::size_t pos, std::vector<char>& brackets) {
    // Tried before the single characters, otherwise `//` would come out as two divisions. A lone
    // `!` is in neither list and is refused.
    static constexpr std::string_view twoChar[] = {"//", "**", "==", "!=", ">=", "<="};
    for (auto op : twoChar) {
      if (s.compare(pos, 2, op) == 0) {
        push(TokenType::Operator, std::string(op));
        return pos + 2;
      }
    }
    char c = s[pos];
    static constexpr std::string_view single = "+-/*%~[](){}><=.:|,;";
    if (single.find(c) == std::string_view::npos) {
      throw TemplateError("unexpected character '" + std::string(1, c) + "' in a tag", line_);
    }
    if (c == '(' || c == '[' || c == '{') {
      // Stores the closer it expects, so `(]` fails here and the parser sees only matched brackets
      // within a tag.
      brackets.push_back(c == '(' ? ')' : (c == '[' ? ']' : '}'));
    } else if (c == ')' || c == ']' || c == '}') {
      if (brackets.empty()) throw TemplateError("unexpected '" + std::string(1, c) + "'", line_);
      if (brackets.back() != c) {
        throw TemplateError(
            "unexpected '" + std::string(1, c) + "', expected '" + std::string(1, brackets.back()) + "'", line_);
      }
      brackets.pop_back();
    }
    push(TokenType::Operator, std::string(1, c));
    return pos + 1;
  }

  std::string source_;
  std::vector<Token> tokens_;
  int line_ = 1;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source) { return Lexer(source).run(); }

}  // namespace kivo::kit_local_lm_template::detail
