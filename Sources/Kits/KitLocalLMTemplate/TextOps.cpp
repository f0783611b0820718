#include "KitLocalLMTemplate/TextOps.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "KitLocalLMTemplate/TemplateError.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_local_lm_template::text {

namespace unicode = kivo::platform::unicode;

bool isAscii(std::string_view s) noexcept {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    auto decoded = unicode::decodeUTF8(utf8, i);
    out.push_back(decoded.value);
    i += decoded.length == 0 ? 1 : decoded.length;
  }
  return out;
}

void appendScalar(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else {
    unicode::appendUTF8(out, scalar);
  }
}

std::string encode(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) appendScalar(out, c);
  return out;
}

std::size_t scalarCount(std::string_view utf8) noexcept {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      ++i;
    } else {
      auto decoded = unicode::decodeUTF8(utf8, i);
      i += decoded.length == 0 ? 1 : decoded.length;
    }
    ++count;
  }
  return count;
}

bool isSpace(char32_t c) noexcept {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string strip(std::string_view s, const std::optional<std::string>& chars, bool left, bool right) {
  std::u32string set;
  if (chars) set = decode(*chars);
  auto stripped = [&](char32_t c) { return chars ? set.find(c) != std::u32string::npos : isSpace(c); };
  if (isAscii(s) && (!chars || isAscii(*chars))) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    if (left) {
      while (begin < end && stripped(static_cast<unsigned char>(s[begin]))) ++begin;
    }
    if (right) {
      while (end > begin && stripped(static_cast<unsigned char>(s[end - 1]))) --end;
    }
    return std::string(s.substr(begin, end - begin));
  }
  auto scalars = decode(s);
  std::size_t begin = 0;
  std::size_t end = scalars.size();
  if (left) {
    while (begin < end && stripped(scalars[begin])) ++begin;
  }
  if (right) {
    while (end > begin && stripped(scalars[end - 1])) --end;
  }
  return encode(std::u32string_view(scalars).substr(begin, end - begin));
}

namespace {

std::vector<std::string> splitWhitespace(std::string_view s, std::int64_t maxSplit, bool fromRight) {
  auto scalars = decode(s);
  std::vector<std::u32string_view> pieces;
  std::u32string_view all(scalars);
  if (!fromRight) {
    std::size_t i = 0;
    while (i < all.size()) {
      while (i < all.size() && isSpace(all[i])) ++i;
      if (i == all.size()) break;
      if (maxSplit >= 0 && static_cast<std::int64_t>(pieces.size()) == maxSplit) {
        std::size_t end = all.size();
        while (end > i && isSpace(all[end - 1])) --end;
        pieces.push_back(all.substr(i, end - i));
        break;
      }
      std::size_t start = i;
      while (i < all.size() && !isSpace(all[i])) ++i;
      pieces.push_back(all.substr(start, i - start));
    }
  } else {
    std::size_t i = all.size();
    while (i > 0) {
      while (i > 0 && isSpace(all[i - 1])) --i;
      if (i == 0) break;
      if (maxSplit >= 0 && static_cast<std::int64_t>(pieces.size()) == maxSplit) {
        std::size_t begin = 0;
        while (begin < i && isSpace(all[begin])) ++begin;
        pieces.push_back(all.substr(begin, i - begin));
        break;
      }
      std::size_t end = i;
      while (i > 0 && !isSpace(all[i - 1])) --i;
      pieces.push_back(all.substr(i, end - i));
    }
    std::reverse(pieces.begin(), pieces.end());
  }
  std::vector<std::string> out;
  out.reserve(pieces.size());
  for (auto piece : pieces) out.push_back(encode(piece));
  return out;
}

}  // namespace

std::vector<std::string> split(std::string_view s, const std::optional<std::string>& sep, std::int64_t maxSplit,
                               bool fromRight) {
  if (!sep) return splitWhitespace(s, maxSplit, fromRight);
  if (sep->empty()) throw TemplateError("empty separator");
  std::vector<std::string> out;
  std::string_view separator(*sep);
  if (!fromRight) {
    std::size_t start = 0;
    while (true) {
      if (maxSplit >= 0 && static_cast<std::int64_t>(out.size()) == maxSplit) break;
      auto at = s.find(separator, start);
      if (at == std::string_view::npos) break;
      out.emplace_back(s.substr(start, at - start));
      start = at + separator.size();
    }
    out.emplace_back(s.substr(start));
    return out;
  }
  std::size_t end = s.size();
  while (true) {
    if (maxSplit >= 0 && static_cast<std::int64_t>(out.size()) == maxSplit) break;
    if (end < separator.size()) break;
    auto at = s.rfind(separator, end - separator.size());
    if (at == std::string_view::npos) break;
    out.emplace_back(s.substr(at + separator.size(), end - at - separator.size()));
    end = at;
  }
  out.emplace_back(s.substr(0, end));
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::string> splitLines(std::string_view s, bool keepEnds) {
  auto scalars = decode(s);
  std::vector<std::string> out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < scalars.size()) {
    char32_t c = scalars[i];
    bool lineBreak = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E ||
                     c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!lineBreak) {
      ++i;
      continue;
    }
    std::size_t breakLength = (c == '\r' && i + 1 < scalars.size() && scalars[i + 1] == '\n') ? 2 : 1;
    std::size_t end = keepEnds ? i + breakLength : i;
    out.push_back(encode(std::u32string_view(scalars).substr(start, end - start)));
    i += breakLength;
    start = i;
  }
  if (start < scalars.size()) out.push_back(encode(std::u32string_view(scalars).substr(start)));
  return out;
}

std::string replace(std::string_view s, std::string_view from, std::string_view to, std::int64_t count,
                    std::size_t maxBytes) {
  std::string out;
  auto append = [&](std::string_view piece) {
    if (out.size() + piece.size() > maxBytes) throw TemplateError("the template's output exceeds its size limit");
    out.append(piece);
  };
  if (from.empty()) {
    // Python inserts the replacement before every scalar and at the end.
    std::int64_t done = 0;
    std::size_t i = 0;
    while (i <= s.size()) {
      if (count < 0 || done < count) {
        append(to);
        ++done;
      }
      if (i == s.size()) break;
      std::size_t length = 1;
      auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) {
        auto decoded = unicode::decodeUTF8(s, i);
        length = decoded.length == 0 ? 1 : decoded.length;
      }
      append(s.substr(i, length));
      i += length;
    }
    return out;
  }
  std::size_t start = 0;
  std::int64_t done = 0;
  while (count < 0 || done < count) {
    auto at = s.find(from, start);
    if (at == std::string_view::npos) break;
    append(s.substr(start, at - start));
    append(to);
    start = at + from.size();
    ++done;
  }
  append(s.substr(start));
  return out;
}

std::int64_t count(std::string_view s, std::string_view sub) {
  if (sub.empty()) return static_cast<std::int64_t>(scalarCount(s)) + 1;
  std::int64_t n = 0;
  std::size_t start = 0;
  while (true) {
    auto at = s.find(sub, start);
    if (at == std::string_view::npos) return n;
    ++n;
    start = at + sub.size();
  }
}

std::int64_t find(std::string_view s, std::string_view sub, bool fromRight) {
  auto at = fromRight ? s.rfind(sub) : s.find(sub);
  if (at == std::string_view::npos) return -1;
  return static_cast<std::int64_t>(scalarCount(s.substr(0, at)));
}

std::string upper(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (auto& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return unicode::uppercased(s);
}

std::string lower(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (auto& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return unicode::lowercased(s);
}

std::string capitalize(std::string_view s) {
  if (s.empty()) return {};
  auto first = unicode::decodeUTF8(s, 0);
  std::size_t length = first.length == 0 ? 1 : first.length;
  std::string out;
  appendScalar(out, static_cast<char32_t>(u_totitle(static_cast<UChar32>(first.value))));
  out += lower(s.substr(length));
  return out;
}

std::string title(std::string_view s) {
  // Words start after a run of '-', whitespace, '(', '{', '[' or '<'; each word's first scalar is
  // upper-cased and the rest lower-cased.
  auto scalars = decode(s);
  auto separator = [](char32_t c) { return c == '-' || c == '(' || c == '{' || c == '[' || c == '<' || isSpace(c); };
  std::string out;
  std::size_t i = 0;
  while (i < scalars.size()) {
    std::size_t start = i;
    bool isSeparator = separator(scalars[i]);
    while (i < scalars.size() && separator(scalars[i]) == isSeparator) ++i;
    auto piece = std::u32string_view(scalars).substr(start, i - start);
    if (isSeparator) {
      out += encode(piece);
    } else {
      out += upper(encode(piece.substr(0, 1)));
      out += lower(encode(piece.substr(1)));
    }
  }
  return out;
}

std::string formatFloat(double f) {
  if (std::isnan(f)) return "nan";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  if (f == 0) return std::signbit(f) ? "-0.0" : "0.0";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  auto ePos = sci.find('e');
  std::string mantissa(sci.substr(0, ePos));
  int exponent = std::stoi(std::string(sci.substr(ePos + 1)));
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char expText[16];
    std::snprintf(expText, sizeof expText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += expText;
    return out;
  }
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  auto integerDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integerDigits) {
    out += digits;
    out.append(integerDigits - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, integerDigits);
    out += '.';
    out += digits.substr(integerDigits);
  }
  return out;
}

std::string reprString(std::string_view s) {
  bool hasSingle = s.find('\'') != std::string_view::npos;
  bool hasDouble = s.find('"') != std::string_view::npos;
  char quote = hasSingle && !hasDouble ? '"' : '\'';
  std::string out(1, quote);
  for (char32_t c : decode(s)) {
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
      out += escape;
    } else if (c >= 0x80 && !u_isprint(static_cast<UChar32>(c))) {
      char escape[16];
      if (c <= 0xFF) {
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
      } else if (c <= 0xFFFF) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      } else {
        std::snprintf(escape, sizeof escape, "\\U%08x", static_cast<unsigned>(c));
      }
      out += escape;
    } else {
      appendScalar(out, c);
    }
  }
  out.push_back(quote);
  return out;
}

}  // namespace kivo::kit_local_lm_template::text
