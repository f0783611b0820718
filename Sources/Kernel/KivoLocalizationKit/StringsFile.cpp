/*
 * Reads a quoted key-value table with a hand-written, single-pass parser. One position moves
 * forward through the text, and each helper either consumes what it recognises or reports failure,
 * which the callers pass up until the whole table is dropped. The one step back happens when a
 * second escape turns out not to complete a surrogate pair. The returned table owns its strings,
 * so the text may go away after parsing.
 */
#include "KivoLocalizationKit/StringsFile.hpp"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace kivo::localization_kit {
namespace {

// Picks the sequence length from the size of the code point: U+00E9 is below 0x800 and gives the
// two bytes C3 A9. Surrogates are not checked here; unicodeEscape replaces them beforehand.
void appendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") position_ = 3;
  }

  // The end of the text is accepted only between entries, so the last entry needs its ";" too. An
  // empty text gives an empty table, not none.
  std::optional<StringsTable> parse() {
    StringsTable table;
    while (true) {
      if (!skipBlanksAndComments()) return std::nullopt;
      if (atEnd()) return table;
      auto key = quoted();
      // The short-circuit order is the grammar itself: each call moves the position, so the calls
      // cannot be reordered.
      if (!key || !skipBlanksAndComments() || !consume('=') || !skipBlanksAndComments()) return std::nullopt;
      auto value = quoted();
      if (!value || !skipBlanksAndComments() || !consume(';')) return std::nullopt;
      table.insert_or_assign(std::move(*key), std::move(*value));
    }
  }

 private:
  bool atEnd() const { return position_ >= text_.size(); }

  bool consume(char expected) {
    if (atEnd() || text_[position_] != expected) return false;
    ++position_;
    return true;
  }

  // False for an unterminated block comment.
  bool skipBlanksAndComments() {
    while (!atEnd()) {
      const char c = text_[position_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++position_;
      } else if (text_.substr(position_, 2) == "//") {
        const std::size_t end = text_.find('\n', position_);
        position_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(position_, 2) == "/*") {
        const std::size_t end = text_.find("*/", position_ + 2);
        if (end == std::string_view::npos) return false;
        position_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Reads exactly four hex digits of either case. The length check up front covers all four reads.
  // On a bad digit the position has already moved, so a caller that wants to go on must restore
  // it.
  std::optional<std::uint16_t> hexUnit() {
    if (position_ + 4 > text_.size()) return std::nullopt;
    std::uint16_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_++];
      unit = static_cast<std::uint16_t>(unit << 4);
      if (c >= '0' && c <= '9')
        unit |= static_cast<std::uint16_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<std::uint16_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<std::uint16_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return unit;
  }

  // After "\U": one UTF-16 unit, or a surrogate pair written as two escapes.
  bool unicodeEscape(std::string& out) {
    auto unit = hexUnit();
    if (!unit) return false;
    char32_t codePoint = *unit;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && text_.substr(position_, 2) == "\\U") {
      const std::size_t saved = position_;
      position_ += 2;
      auto low = hexUnit();
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        // The largest pair gives 0x10FFFF, so four UTF-8 bytes are enough.
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00);
      } else {
        // Rewinds so that quoted() reads the second escape on its own: "\UD83D\U0041" gives U+FFFD
        // and then "A".
        position_ = saved;
      }
    }
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) codePoint = 0xFFFD;  // a lone surrogate
    appendUtf8(out, codePoint);
    return true;
  }

  // Expects the position on the opening quote and leaves it just behind the closing one. Reaching
  // the end of the text first is a failure, also directly after a backslash.
  std::optional<std::string> quoted() {
    if (!consume('"')) return std::nullopt;
    std::string out;
    while (!atEnd()) {
      const char c = text_[position_++];
      if (c == '"') return out;
      if (c != '\\') {
        // Raw bytes are copied as they are, line breaks included. Multi-byte UTF-8 characters
        // survive because none of their bytes can equal a quote or a backslash.
        out.push_back(c);
        continue;
      }
      if (atEnd()) return std::nullopt;
      const char escaped = text_[position_++];
      switch (escaped) {
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case '0':
          out.push_back('\0');
          break;
        case 'U':
        case 'u':
          if (!unicodeEscape(out)) return std::nullopt;
          break;
        default:
          out.push_back(escaped);
          break;  // \" \\ \' and any other character stand for themselves
      }
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

std::optional<StringsTable> parseStringsTable(std::string_view text) { return Parser(text).parse(); }

// An existing but empty file gives an empty table, which callers can tell from the none of a file
// that cannot be opened.
std::optional<StringsTable> loadStringsTable(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  std::ostringstream contents;
  contents << stream.rdbuf();
  if (stream.bad()) return std::nullopt;
  return parseStringsTable(contents.str());
}

}  // namespace kivo::localization_kit
