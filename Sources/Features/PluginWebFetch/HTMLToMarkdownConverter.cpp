/*
 * Turns an HTML page into Markdown by running a fixed order of text rewrites over one UTF-16
 * string, without building a document tree. Passes with a fixed replacement go through replaceAll,
 * while passes that compute theirs hand a finder to runLoop, which collects rewrites and applies
 * them in batches. Entities are decoded first, with angle brackets held as private-use characters,
 * and code blocks are lifted out, so that later passes cannot mistake either for markup; both come
 * back at the end. The passes share thread-local work buffers, a thread-local flag that switches
 * off the fast scans, and patterns compiled once. The public helpers at the end run single steps
 * on UTF-8 text.
 */
#include "PluginWebFetch/HTMLToMarkdownConverter.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <boost/url.hpp>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_web_fetch {
namespace {

using icu::UnicodeString;

// Stand in for brackets that came from references, so that "&lt;b&gt;" is not removed as a tag.
// The convert method writes the real brackets as its last replacement, after the code blocks are
// back, because block code holds these placeholders too.
constexpr char16_t lessThanPlaceholder = u'\uE000';
constexpr char16_t greaterThanPlaceholder = u'\uE001';

// ICU puts U+FFFD in place of ill-formed UTF-8, so the passes can rely on getting a valid string.
UnicodeString fromUTF8(std::string_view text) {
  return UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// An empty string with room for `capacity` units, so that building a page-sized text by appending
// does not reallocate and copy it over and over.
UnicodeString withCapacity(int32_t capacity) { return UnicodeString(capacity + 16, UChar32(0), 0); }

std::string toUTF8(const UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The four matching modes of the passes.
enum class Mode {
  regex,               // case-insensitive regular expression
  regexCaseSensitive,  // case-sensitive regular expression
  literal,             // case-insensitive literal text
  regexMatchesDotAll,  // case-insensitive, "." matching line breaks (regexMatches)
};

// A half-open range [start, end) counted in UTF-16 units, not in characters.
struct Match {
  int32_t start = 0;
  int32_t end = 0;
};

// While set, every pass runs on the regular-expression engine alone (the reference the fast scans
// are checked against).
thread_local bool referenceScans = false;

// The characters that "." does not match in ICU without the dot-all flag. The inline scan stops at
// them, so this set has to agree with the engine's.
bool isLineTerminator(char16_t c) {
  return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

// Changes ASCII capitals and nothing else, so a character above 0x7F never starts to look like a
// letter of a tag name.
char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// The index of the next `c` (a Latin-1 character) at or after `from`, or -1: memchr over the bytes
// of the UTF-16 text, which is far faster than a unit-by-unit loop on a long page.
int32_t indexOfUnit(const UnicodeString& text, char16_t c, int32_t from) {
  const char16_t* units = text.getBuffer();
  const int32_t length = text.length();
  if (!units || from >= length) return -1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(units);
  // Offsets in this loop count bytes, two for each UTF-16 unit.
  const std::size_t end = static_cast<std::size_t>(length) * 2;
  std::size_t at = static_cast<std::size_t>(from) * 2;
  while (at < end) {
    const void* hit = std::memchr(bytes + at, static_cast<int>(c), end - at);
    if (!hit) return -1;
    const auto offset = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
    // The byte may belong to another character. For "<" (0x3C), U+3C00 holds it in its high byte,
    // at an odd offset on a little-endian machine, and U+013C holds it at an even offset but
    // differs as a unit. Both are passed over, and the search goes on one byte later.
    if (offset % 2 == 0 && units[offset / 2] == c) return static_cast<int32_t>(offset / 2);
    at = offset + 1;
  }
  return -1;
}

// Most of the fixed patterns have one of a few shapes that a direct scan matches far faster than the
// engine: an opening tag "<name[^>]*>", a literal tag "</name>", an inline element
// "<name[^>]*>(.*?)</name>" and any tag "<[^>]+>". Names are ASCII; where the text near a candidate
// holds anything but ASCII (which case folding may equate with ASCII letters, as the Kelvin sign or
// a ligature), the engine decides that candidate.
enum class Shape { none, openTag, literalTag, inlineElement, anyTag };

// A pattern compiled once; an invalid one matches nothing.
class Pattern {
 public:
  // Compiles the source with the flags of its mode, then looks for a shape that the direct scans
  // can handle.
  Pattern(std::u16string_view source, Mode mode) {
    uint32_t flags = 0;
    switch (mode) {
      case Mode::regex:
        flags = UREGEX_CASE_INSENSITIVE;
        break;
      case Mode::regexCaseSensitive:
        flags = 0;
        break;
      case Mode::literal:
        flags = UREGEX_CASE_INSENSITIVE | UREGEX_LITERAL;
        break;
      case Mode::regexMatchesDotAll:
        flags = UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL;
        break;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    UnicodeString text(source.data(), static_cast<int32_t>(source.size()));
    pattern_.reset(icu::RegexPattern::compile(text, flags, parseError, status));
    // An empty pattern_ marks the failure. The matcher method then returns null, and the search
    // functions report no match instead of an error.
    if (U_FAILURE(status)) pattern_.reset();
    if (pattern_) recogniseShape(source, mode);
  }

  // A matcher over `text`, which must outlive it; nothing when the pattern is invalid.
  std::unique_ptr<icu::RegexMatcher> matcher(const UnicodeString& text) const {
    if (!pattern_) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
    if (U_FAILURE(status)) return nullptr;
    // Lazy loops over long pages need more backtracking room than ICU's default limit.
    m->setStackLimit(0, status);
    return m;
  }

  // Reporting no shape sends replaceAll down its engine path; the stored shape itself stays as it
  // is.
  Shape shape() const { return referenceScans ? Shape::none : shape_; }

  // The next match at or after `from` (with the inline element's content as `group`), for a shaped
  // pattern.
  struct Found {
    // The group fields stay 0 for shapes without content, which reads as an empty group when the
    // replacement is built.
    int32_t start = 0;
    int32_t end = 0;
    int32_t groupStart = 0;
    int32_t groupEnd = 0;
  };
  // Expects a pattern that has a shape. The result for Shape::none looks the same as "no further
  // match", so replaceAll checks the shape first.
  std::optional<Found> scan(const UnicodeString& text, int32_t from) const {
    switch (shape_) {
      case Shape::openTag:
        return scanOpenTag(text, from);
      case Shape::literalTag:
        return scanLiteral(text, from);
      case Shape::inlineElement:
        return scanInline(text, from);
      case Shape::anyTag:
        return scanAnyTag(text, from);
      case Shape::none:
        break;
    }
    return std::nullopt;
  }

 private:
  // Compares the pattern's source text with the known forms. A source that fits none of them, such
  // as one with "\b" or a leading "(?s)", keeps Shape::none and is matched by the engine.
  void recogniseShape(std::u16string_view source, Mode mode) {
    // Lower-case names are required because asciiAt lowers the page's text but compares it with
    // the name as written.
    auto isName = [](std::u16string_view name) {
      return !name.empty() && std::all_of(name.begin(), name.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
      });
    };
    if (mode == Mode::regexCaseSensitive && source == u"<[^>]+>") {
      shape_ = Shape::anyTag;
      return;
    }
    if (mode != Mode::regex && mode != Mode::literal) return;
    // Takes the name from between "</" and ">". For "</ul>", five characters long, substr(2, 2)
    // gives "ul".
    if (source.starts_with(u"</") && source.ends_with(u">") && isName(source.substr(2, source.size() - 3))) {
      shape_ = Shape::literalTag;
      literal_ = source;
      return;
    }
    if (mode != Mode::regex || !source.starts_with(u"<")) return;
    // The second tail matches the same tags as the first, since "[^>]*" already takes the optional
    // slash. One scan can therefore serve both.
    for (std::u16string_view tail : {std::u16string_view(u"[^>]*>"), std::u16string_view(u"[^>]*/?>")}) {
      if (source.ends_with(tail) && isName(source.substr(1, source.size() - 1 - tail.size()))) {
        shape_ = Shape::openTag;
        name_ = source.substr(1, source.size() - 1 - tail.size());
        openSource_ = source;
        return;
      }
    }
    const std::size_t tagEnd = source.find(u"[^>]*>(.*?)</");
    if (tagEnd == std::u16string_view::npos) return;
    const std::u16string_view name = source.substr(1, tagEnd - 1);
    // Rebuilding the source from the name and comparing the whole of it makes sure that the
    // opening and closing names agree and that nothing follows the closing tag.
    if (isName(name) && source == u"<" + std::u16string(name) + u"[^>]*>(.*?)</" + std::u16string(name) + u">") {
      shape_ = Shape::inlineElement;
      name_ = name;
      literal_ = u"</" + std::u16string(name) + u">";
      openSource_ = u"<" + std::u16string(name) + u"[^>]*>";
    }
  }

  // Whether `word` stands at `at` (ASCII, any case); nothing when non-ASCII text there needs the engine.
  static std::optional<bool> asciiAt(const UnicodeString& text, int32_t at, std::u16string_view word) {
    // Compares unit by unit and gives up with an empty result as soon as a non-ASCII character
    // could change the answer. A Kelvin sign, for example, folds to "k", so the engine has to
    // decide whether it begins "kbd".
    for (std::size_t i = 0; i < word.size(); ++i) {
      const int32_t index = at + static_cast<int32_t>(i);
      // The text ends before the word does. It may still match if a remaining character folds to
      // several letters, as the ligature U+FB06 does to "st", so non-ASCII text here also goes to
      // the engine.
      if (index >= text.length()) {
        for (int32_t j = at; j < text.length(); ++j) {
          if (text.charAt(j) >= 0x80) return std::nullopt;
        }
        return false;
      }
      const char16_t c = text.charAt(index);
      if (c >= 0x80) return std::nullopt;
      if (asciiLower(c) != word[i]) {
        // The rest of the window may still hold a character that folds to several letters.
        for (std::size_t k = i + 1; k < word.size() && at + static_cast<int32_t>(k) < text.length(); ++k) {
          if (text.charAt(at + static_cast<int32_t>(k)) >= 0x80) return std::nullopt;
        }
        return false;
      }
    }
    return true;
  }

  // The engine's answer for a match that starts exactly at `at`.
  static std::optional<Match> engineAt(const Pattern& pattern, const UnicodeString& text, int32_t at) {
    auto m = pattern.matcher(text);
    if (!m) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Transparent bounds let the pattern look at the text around the region, as it would in a
    // search over the whole page.
    m->useTransparentBounds(true);
    m->region(at, text.length(), status);
    // A plain find could report a later tag; lookingAt accepts a match only if it begins at the
    // region's start.
    if (U_FAILURE(status) || !m->lookingAt(status) || U_FAILURE(status)) return std::nullopt;
    return Match{m->start(status), m->end(status)};
  }

  // Built on the first candidate that needs the engine, as pages with plain ASCII tags do not use
  // it. The patterns are static and may be shared by threads, hence call_once. There is no
  // recursion, because engineAt uses the matcher and not the scans.
  const Pattern& openPattern() const {
    std::call_once(openOnce_, [this] { open_ = std::make_unique<Pattern>(openSource_, Mode::regex); });
    return *open_;
  }
  const Pattern& closePattern() const {
    std::call_once(closeOnce_, [this] { close_ = std::make_unique<Pattern>(literal_, Mode::literal); });
    return *close_;
  }

  // Goes from one "<" to the next until the name follows it. Where asciiAt cannot tell, the engine
  // tries this one position, and a failure there moves the scan on by one unit.
  std::optional<Found> scanOpenTag(const UnicodeString& text, int32_t from) const {
    for (;;) {
      const int32_t at = indexOfUnit(text, u'<', from);
      if (at < 0) return std::nullopt;
      const auto named = asciiAt(text, at + 1, name_);
      if (!named) {
        if (auto match = engineAt(openPattern(), text, at)) return Found{match->start, match->end, 0, 0};
      } else if (*named) {
        const int32_t close = indexOfUnit(text, u'>', at + 1 + static_cast<int32_t>(name_.size()));
        // Without a ">" from here to the end of the text, no later tag could be complete either,
        // so the scan ends instead of trying the next "<".
        if (close < 0) return std::nullopt;
        return Found{at, close + 1, 0, 0};
      }
      from = at + 1;
    }
  }

  // Tells whether the closing text stands exactly at this position. The engine's range is used as
  // it is, because folding can make the matched text shorter than literal_.
  std::optional<Match> literalAt(const UnicodeString& text, int32_t at) const {
    const auto same = asciiAt(text, at, literal_);
    if (!same) return engineAt(closePattern(), text, at);
    if (*same) return Match{at, at + static_cast<int32_t>(literal_.size())};
    return std::nullopt;
  }

  std::optional<Found> scanLiteral(const UnicodeString& text, int32_t from) const {
    for (;;) {
      const int32_t at = indexOfUnit(text, u'<', from);
      if (at < 0) return std::nullopt;
      if (auto match = literalAt(text, at)) return Found{match->start, match->end, 0, 0};
      from = at + 1;
    }
  }

  // Finds an opening tag and then the first closing tag after it, which is what the lazy group
  // "(.*?)" would take.
  std::optional<Found> scanInline(const UnicodeString& text, int32_t from) const {
    for (;;) {
      auto open = scanOpenTag(text, from);
      if (!open) return std::nullopt;
      for (int32_t at = open->end; at < text.length(); ++at) {
        const char16_t c = text.charAt(at);
        // The group's "." cannot cross a line break, so this opening tag has no match. The tag
        // itself may span lines, since "[^>]" accepts line breaks.
        if (isLineTerminator(c)) break;
        if (c != u'<') continue;
        if (auto close = literalAt(text, at)) return Found{open->start, close->end, open->end, at};
      }
      // Steps just past the failed tag's "<", so that the next opening tag gets its own try.
      from = open->start + 1;
    }
  }

  static std::optional<Found> scanAnyTag(const UnicodeString& text, int32_t from) {
    for (;;) {
      const int32_t at = indexOfUnit(text, u'<', from);
      // The pattern needs at least one character after "<", so a "<" that ends the text cannot
      // match.
      if (at < 0 || at + 1 >= text.length()) return std::nullopt;
      // The first character after "<" must not be ">". In "<><b>" the scan skips the "<" at 0 and
      // returns the range from 2 to 5.
      if (text.charAt(at + 1) != u'>') {
        const int32_t close = indexOfUnit(text, u'>', at + 1);
        if (close < 0) return std::nullopt;
        return Found{at, close + 1, 0, 0};
      }
      from = at + 1;
    }
  }

  std::unique_ptr<icu::RegexPattern> pattern_;
  Shape shape_ = Shape::none;
  std::u16string name_;
  // The closing tag's text in lower case, set for the literal and inline shapes.
  std::u16string literal_;
  std::u16string openSource_;
  // The once flags and the lazily built patterns are mutable because scans run on const patterns.
  // A once_flag can be neither copied nor moved, so a Pattern has to be built in the place where
  // it lives, as the static tables below do.
  mutable std::once_flag openOnce_;
  mutable std::once_flag closeOnce_;
  mutable std::unique_ptr<Pattern> open_;
  mutable std::unique_ptr<Pattern> close_;
};

// Returns the first match at or after the start position. With a limit, the whole match has to lie
// inside [from, limit), which the list pass uses to look for a closing tag before the next opening
// one.
std::optional<Match> search(const Pattern& pattern, const UnicodeString& text, int32_t from = 0, int32_t limit = -1) {
  auto m = pattern.matcher(text);
  if (!m) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (limit >= 0) {
    m->region(from, limit, status);
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::nullopt;
  } else if (!m->find(from, status) || U_FAILURE(status)) {
    return std::nullopt;
  }
  Match found{m->start(status), m->end(status)};
  if (U_FAILURE(status)) return std::nullopt;
  return found;
}

// The text being built by a pass, which the pass then swaps with its input: the page's buffer is
// kept for the next pass, so that a long page is not copied into freshly mapped memory over and
// over. Short texts (an element's content inside a loop pass) have a buffer of their own, so that
// they never carry the page's buffer away.
UnicodeString& scratch(int32_t capacity) {
  // The returned reference is good until the next request on this thread for the same kind of
  // buffer. A pass therefore has to fill it and swap it with its text before another pass asks for
  // it.
  thread_local UnicodeString page;
  thread_local UnicodeString fragment;
  UnicodeString& buffer = capacity >= 4096 ? page : fragment;
  // Empties the string but keeps its memory, which is the point of reusing it.
  buffer.remove();
  if (buffer.getCapacity() < capacity + 16) buffer = withCapacity(capacity);
  return buffer;
}

// Replaces every match from left to right; "$1" in the replacement stands for the first group (the
// only template the passes use).
void replaceAll(UnicodeString& text, const Pattern& pattern, const UnicodeString& replacement) {
  // Stays -1 when the replacement has no "$1"; it is then appended as it stands.
  const int32_t groupAt = replacement.indexOf(u"$1");
  auto appendReplacement = [&](UnicodeString& out, const UnicodeString& group) {
    if (groupAt < 0) {
      out += replacement;
      return;
    }
    out.append(replacement, 0, groupAt);
    out += group;
    out.append(replacement, groupAt + 2, replacement.length() - groupAt - 2);
  };
  if (pattern.shape() != Shape::none) {
    auto found = pattern.scan(text, 0);
    // Leaving before the buffer is requested costs nothing on pages that do not contain the
    // element.
    if (!found) return;
    UnicodeString& out = scratch(text.length());
    int32_t copied = 0;
    while (found) {
      // The text between the last match and this one goes over unchanged, followed by the
      // replacement.
      out.append(text, copied, found->start - copied);
      appendReplacement(out, UnicodeString(text, found->groupStart, found->groupEnd - found->groupStart));
      copied = found->end;
      found = pattern.scan(text, found->end == found->start ? found->end + 1 : found->end);
    }
    out.append(text, copied, text.length() - copied);
    text.swap(out);
    return;
  }
  auto m = pattern.matcher(text);
  if (!m) return;
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(status) || U_FAILURE(status)) return;
  UnicodeString& out = scratch(text.length());
  int32_t copied = 0;
  do {
    const int32_t start = m->start(status);
    const int32_t end = m->end(status);
    // Returning before the swap leaves the text as it was, even though part of the result has been
    // built.
    if (U_FAILURE(status)) return;
    out.append(text, copied, start - copied);
    UnicodeString group;
    // The start is -1 when the group took no part in the match; the group then stays empty.
    if (groupAt >= 0 && m->start(1, status) >= 0) group = m->group(1, status);
    appendReplacement(out, group);
    copied = end;
  } while (m->find(status) && U_SUCCESS(status));
  if (U_FAILURE(status)) return;
  out.append(text, copied, text.length() - copied);
  // The matcher refers to the text, so it has to go before the swap changes that string.
  m.reset();
  text.swap(out);
}

// Case-sensitive literal replacement, left to right.
void replaceLiteral(UnicodeString& text, const UnicodeString& target, const UnicodeString& replacement) {
  int32_t at = text.indexOf(target);
  if (at < 0) return;
  UnicodeString out = withCapacity(text.length());
  int32_t copied = 0;
  while (at >= 0) {
    out.append(text, copied, at - copied);
    out += replacement;
    copied = at + target.length();
    // The search goes on after the replaced target and does not look at the replacement. That lets
    // "|" become "\|" without looping, but six line breaks folded from three to two leave four, so
    // the caller that folds blank lines repeats the call.
    at = text.indexOf(target, copied);
  }
  out.append(text, copied, text.length() - copied);
  text = std::move(out);
}

// Every match's captures: the whole match, then each group that took part.
std::vector<std::vector<UnicodeString>> allMatches(const Pattern& pattern, const UnicodeString& text) {
  std::vector<std::vector<UnicodeString>> result;
  auto m = pattern.matcher(text);
  if (!m) return result;
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status) && U_SUCCESS(status)) {
    std::vector<UnicodeString> captures;
    for (int32_t group = 0; group <= m->groupCount(); ++group) {
      const int32_t start = m->start(group, status);
      if (U_FAILURE(status)) return result;
      // Skipping a group that took no part moves the later ones forward. With the table pattern
      // "td or th", the content is therefore at index 1 whichever branch matched. An empty group
      // that did take part is kept.
      if (start < 0) continue;
      captures.push_back(m->group(group, status));
    }
    result.push_back(std::move(captures));
  }
  return result;
}

// The bounds of text[start, end) without the characters `isBlank` accepts at either end.
template <typename Predicate>
std::pair<int32_t, int32_t> trimmedBounds(const UnicodeString& text, int32_t start, int32_t end, Predicate isBlank) {
  // Works on whole code points, so a surrogate pair at either end is tested as one character and
  // is not cut in half. For blank text the two bounds meet, and the result is empty.
  while (start < end) {
    const UChar32 c = text.char32At(start);
    if (!isBlank(static_cast<char32_t>(c))) break;
    start += U16_LENGTH(c);
  }
  while (end > start) {
    const int32_t previous = text.moveIndex32(end, -1);
    if (!isBlank(static_cast<char32_t>(text.char32At(previous)))) break;
    end = previous;
  }
  return {start, end};
}

template <typename Predicate>
UnicodeString trimmed(const UnicodeString& text, Predicate isBlank) {
  const auto [start, end] = trimmedBounds(text, 0, text.length(), isBlank);
  return UnicodeString(text, start, end - start);
}

UnicodeString trimWhitespaceAndNewlines(const UnicodeString& text) {
  return trimmed(text, platform::unicode::isWhitespaceOrNewline);
}

// Gives one piece more than there are separators, with empty pieces kept. Text without a separator
// comes back as a single piece.
std::vector<UnicodeString> split(const UnicodeString& text, const UnicodeString& separator) {
  std::vector<UnicodeString> pieces;
  int32_t from = 0;
  for (;;) {
    const int32_t at = text.indexOf(separator, from);
    if (at < 0) break;
    pieces.emplace_back(text, from, at - from);
    from = at + separator.length();
  }
  pieces.emplace_back(text, from, text.length() - from);
  return pieces;
}

UnicodeString joined(const std::vector<UnicodeString>& pieces, const UnicodeString& separator) {
  // This is just a size for the buffer; it counts one separator more than is written.
  int32_t length = 0;
  for (const auto& piece : pieces) length += piece.length() + separator.length();
  UnicodeString out = withCapacity(length);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

bool containsLiteral(const UnicodeString& text, const Pattern& literal) { return search(literal, text).has_value(); }

const Pattern& anyTag() {
  static const Pattern pattern(u"<[^>]+>", Mode::regexCaseSensitive);
  return pattern;
}

// Takes the text by value, as the caller's string has to survive. The content between the tags
// stays: "<b>x</b> y" gives "x y".
UnicodeString withoutTags(UnicodeString text) {
  replaceAll(text, anyTag(), UnicodeString());
  return text;
}

// Gathers words and writes one space between them, so blanks at the ends disappear: a tab, "a",
// two line breaks and "b" give "a b".
UnicodeString collapseWhitespace16(const UnicodeString& text) {
  UnicodeString out;
  UnicodeString word;
  auto flush = [&] {
    if (word.isEmpty()) return;
    if (!out.isEmpty()) out += u' ';
    out += word;
    word.remove();
  };
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (platform::unicode::isWhitespaceOrNewline(static_cast<char32_t>(c))) {
      flush();
    } else {
      word.append(c);
    }
    i += U16_LENGTH(c);
  }
  flush();
  return out;
}

std::optional<UnicodeString> attributeValue16(std::string_view name, const UnicodeString& markup) {
  // Names are fixed per call site; their patterns are compiled once per name and thread.
  thread_local std::vector<std::pair<std::string, std::unique_ptr<Pattern>>> cache;
  const Pattern* pattern = nullptr;
  for (const auto& [cachedName, cachedPattern] : cache) {
    // Points at the heap object and not at the vector's slot, so it does not depend on where the
    // vector keeps its entries.
    if (cachedName == name) pattern = cachedPattern.get();
  }
  if (!pattern) {
    std::u16string source = u"\\b";
    const UnicodeString escapedName = fromUTF8(name);
    for (int32_t i = 0; i < escapedName.length(); ++i) {
      const char16_t c = escapedName.charAt(i);
      // Escapes punctuation in the name, such as ".", so that it is matched as itself and not as a
      // pattern.
      if (!u_isalnum(c)) source += u'\\';
      source += c;
    }
    // The value may be in double quotes, in single quotes or bare. Each form has a group of its
    // own, and at most one of them takes part in a match.
    source += u"\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'=<>`]+))";
    cache.emplace_back(std::string(name), std::make_unique<Pattern>(source, Mode::regex));
    pattern = cache.back().second.get();
  }
  auto m = pattern->matcher(markup);
  if (!m) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
  for (int32_t group = 1; group <= m->groupCount(); ++group) {
    // Tests for participation and not for content, so an empty pair of quotes yields an empty
    // value, while a missing attribute yields nothing.
    if (m->start(group, status) >= 0) return m->group(group, status);
  }
  return std::nullopt;
}

std::string resolveURL8(std::string_view href, const std::optional<std::string>& baseURL) {
  // Without a base the reference is returned exactly as written, blanks included.
  if (!baseURL) return std::string(href);
  const std::string trimmedHref = platform::unicode::trimWhitespaceAndNewlines(href);
  if (auto absolute = boost::urls::parse_uri(trimmedHref)) {
    const std::string scheme = platform::unicode::lowercased(std::string(absolute->scheme()));
    // An absolute web address needs no base; it is returned trimmed but otherwise unchanged.
    if (scheme == "http" || scheme == "https") return trimmedHref;
  }
  auto base = boost::urls::parse_uri(*baseURL);
  // A reference that starts with "//" names a host but no scheme, so it takes the scheme of the
  // base.
  if (trimmedHref.starts_with("//") && base && base->has_scheme()) {
    const std::string withScheme = std::string(base->scheme()) + ":" + trimmedHref;
    if (auto url = boost::urls::parse_uri(withScheme)) return std::string(url->buffer());
  }
  auto reference = boost::urls::parse_uri_reference(trimmedHref);
  // When the reference or the base cannot be parsed, the original text is returned, so that the
  // link keeps its target as the page wrote it.
  if (!reference || !base) return std::string(href);
  boost::urls::url resolved;
  if (auto result = boost::urls::resolve(*base, *reference, resolved); !result) return std::string(href);
  return std::string(resolved.buffer());
}

// ---- The loop passes ----------------------------------------------------------------------------

// One rewrite a loop pass found: the range [start, end) becomes `replacement`.
struct Rewrite {
  // The positions refer to the text that was handed to the finder, before the pending rewrites are
  // applied.
  int32_t start = 0;
  int32_t end = 0;
  UnicodeString replacement;
  // Ends the pass (after the rewrites before it), as an undecodable numeric reference does.
  bool stop = false;
  // The unmatched list case: after this rewrite, the first "</ul>" anywhere becomes a blank line.
  bool alsoFirstStrayClose = false;
};

using Finder = std::function<std::optional<Rewrite>(const UnicodeString& text, int32_t from)>;

// Whether a search may go on after `rewrite` in the unchanged text, and where to resume after the
// text was rebuilt when it may not.
struct ResumeRule {
  // Answers for the text in which the rewrite has not been applied yet; resumeAt, by contrast,
  // gets the rebuilt text and the rewrite's position in it.
  std::function<bool(const UnicodeString& text, const Rewrite& rewrite)> canContinueAfter;
  std::function<int32_t(const UnicodeString& rebuilt, int32_t rewriteStart)> resumeAt;
};

// For patterns that open with "<" and a tag name of up to `prefixLength` characters: no new match
// can begin before the rewrite (every such start would have matched before), one beginning in the
// few characters before it needs a "<" there, and one inside it needs a "<" in the replacement.
ResumeRule tagResumeRule(int32_t prefixLength) {
  // The length counts the "<" as well: 2 for "<a", 4 for "<img", 11 for "<blockquote".
  return ResumeRule{
      [prefixLength](const UnicodeString& text, const Rewrite& rewrite) {
        // A link without a target is replaced by its content, which may hold further tags; those
        // can be found only in the rebuilt text.
        if (rewrite.replacement.indexOf(u'<') >= 0) return false;
        // With a length of 4 and a rewrite at 100, the range from 97 to 100 is checked. A "<"
        // there could form a new tag name together with the replacement.
        const int32_t from = std::max(0, rewrite.start - (prefixLength - 1));
        return text.indexOf(u'<', from, rewrite.start - from) < 0;
      },
      [prefixLength](const UnicodeString&, int32_t rewriteStart) { return std::max(0, rewriteStart - prefixLength); }};
}

// Digits outside ASCII count too, because "\d" in the numeric pattern matches them.
bool continuesNumericReference(UChar32 c) {
  return c == u'#' || c == u';' || c == u'&' || (c < 0x80 && u_isalnum(c)) || u_isdigit(c);
}

// A decoded reference can complete a reference that starts before it ("&#" and digits) when it is
// itself one of the characters such a reference is made of.
ResumeRule numericReferenceResumeRule() {
  return ResumeRule{[](const UnicodeString&, const Rewrite& rewrite) {
                      // In "&#&#54;5;" the inner reference decodes to "6", which gives "&#65;", a
                      // new reference. The search must not run on in the old text then.
                      return rewrite.replacement.isEmpty() ||
                             !continuesNumericReference(rewrite.replacement.char32At(0));
                    },
                    [](const UnicodeString& rebuilt, int32_t rewriteStart) {
                      // Walks back over the characters a reference can be made of, up to the
                      // nearest "&". In "&#65;" from the example above it starts at 2, passes "#"
                      // and returns 0, where the new reference begins.
                      int32_t at = rewriteStart;
                      while (at > 0) {
                        const UChar32 c = rebuilt.char32At(at - 1);
                        if (c == u'&' || !continuesNumericReference(c)) break;
                        at = rebuilt.moveIndex32(at, -1);
                      }
                      if (at > 0 && rebuilt.charAt(at - 1) == u'&') --at;
                      return at;
                    }};
}

const Pattern& closeUnorderedList() {
  static const Pattern pattern(u"</ul>", Mode::literal);
  return pattern;
}

// Applies the rewrites (in order, not overlapping) to the text.
void applyRewrites(UnicodeString& text, const std::vector<Rewrite>& rewrites) {
  if (rewrites.empty()) return;
  int32_t length = text.length();
  // Adds up the exact length of the result, so that the buffer is large enough before the copying
  // starts.
  for (const auto& rewrite : rewrites) length += rewrite.replacement.length() - (rewrite.end - rewrite.start);
  UnicodeString& out = scratch(length);
  int32_t at = 0;
  for (const auto& rewrite : rewrites) {
    out.append(text, at, rewrite.start - at);
    out += rewrite.replacement;
    at = rewrite.end;
  }
  out.append(text, at, text.length() - at);
  text.swap(out);
}

// Repeats the finder until it finds nothing or asks to stop. In resume mode, rewrites wait in a
// list as long as the rule allows, and the text is rebuilt once for many of them. In restart mode,
// each one is applied at once and the search begins again at 0.
void runLoop(UnicodeString& text, const Finder& find, const ResumeRule& rule, HTMLToMarkdownConverter::LoopMode mode) {
  std::vector<Rewrite> pending;
  int32_t from = 0;
  for (;;) {
    auto rewrite = find(text, from);
    // A stopping rewrite is itself dropped; those found before it are still applied after the
    // loop.
    if (!rewrite || rewrite->stop) break;
    const bool simple = !rewrite->alsoFirstStrayClose;
    if (mode == HTMLToMarkdownConverter::LoopMode::resume && simple && rule.canContinueAfter(text, *rewrite)) {
      // The text has not changed yet, so positions stay valid and the search goes on behind the
      // matched range.
      from = rewrite->end;
      pending.push_back(std::move(*rewrite));
      continue;
    }
    int32_t shift = 0;
    // Converts the position to the rebuilt text. One earlier rewrite of "&#65;" to "A" takes 4
    // units away, so a start of 10 becomes 6.
    for (const auto& earlier : pending) shift += earlier.replacement.length() - (earlier.end - earlier.start);
    const int32_t rebuiltStart = rewrite->start + shift;
    const bool strayClose = rewrite->alsoFirstStrayClose;
    pending.push_back(std::move(*rewrite));
    applyRewrites(text, pending);
    pending.clear();
    if (strayClose) {
      if (auto close = search(closeUnorderedList(), text))
        text.replace(close->start, close->end - close->start, u"\n\n");
    }
    // Replacing the stray closing tag can change the text before the rewrite, so the position no
    // longer holds and the search starts over.
    from = (mode == HTMLToMarkdownConverter::LoopMode::restartFromStart || strayClose)
               ? 0
               : rule.resumeAt(text, rebuiltStart);
  }
  // Applies what was still waiting when the finder ran out or stopped.
  applyRewrites(text, pending);
}

// Step 1.
void decodeEntities16(UnicodeString& text, HTMLToMarkdownConverter::LoopMode mode) {
  // The named references, "&amp;" last. No replacement holds "&", so replacing them one after the
  // other in this order is the same as one scan that replaces each where it stands.
  static const std::pair<std::u16string_view, std::u16string_view> named[] = {
      {u"&lt;", u"\uE000"},  {u"&gt;", u"\uE001"},   {u"&quot;", u"\""},      {u"&apos;", u"'"},
      {u"&nbsp;", u" "},     {u"&#39;", u"'"},       {u"&mdash;", u"\u2014"}, {u"&ndash;", u"\u2013"},
      {u"&hellip;", u"..."}, {u"&rsquo;", u"'"},     {u"&lsquo;", u"'"},      {u"&rdquo;", u"\""},
      {u"&ldquo;", u"\""},   {u"&copy;", u"\u00A9"}, {u"&reg;", u"\u00AE"},   {u"&trade;", u"\u2122"},
      {u"&amp;", u"&"}};
  // The reference form makes one replacement run for each name; the branch below does the same
  // work in one scan over the "&" characters.
  if (referenceScans) {
    for (const auto& [reference, replacement] : named) {
      replaceLiteral(text, UnicodeString(reference.data(), static_cast<int32_t>(reference.size())),
                     UnicodeString(replacement.data(), static_cast<int32_t>(replacement.size())));
    }
  } else if (int32_t at = indexOfUnit(text, u'&', 0); at >= 0) {
    UnicodeString& out = scratch(text.length());
    int32_t copied = 0;
    while (at >= 0) {
      out.append(text, copied, at - copied);
      int32_t taken = 1;
      bool replaced = false;
      for (const auto& [reference, replacement] : named) {
        const auto length = static_cast<int32_t>(reference.size());
        // The comparison is case-sensitive, and near the end of the text the shorter remainder
        // simply compares as different.
        if (text.compare(at, length, reference.data(), 0, length) == 0) {
          out.append(replacement.data(), static_cast<int32_t>(replacement.size()));
          taken = length;
          replaced = true;
          break;
        }
      }
      if (!replaced) out += u'&';
      copied = at + taken;
      // The search goes on behind the consumed text, so "&amp;lt;" ends this scan as "&lt;" and
      // does not become a bracket.
      at = indexOfUnit(text, u'&', copied);
    }
    out.append(text, copied, text.length() - copied);
    text.swap(out);
  }

  // Hexadecimal digits are in the first group and decimal ones in the second. Since allMatches
  // leaves out the group that took no part, the finder takes the first non-empty capture and reads
  // the base from the prefix.
  static const Pattern numeric(u"&#(?:[xX]([0-9a-fA-F]+)|(\\d+));", Mode::regexCaseSensitive);
  static const Pattern numericAll(u"&#(?:[xX]([0-9a-fA-F]+)|(\\d+));", Mode::regexMatchesDotAll);
  const Finder find = [](const UnicodeString& current, int32_t from) -> std::optional<Rewrite> {
    auto found = search(numeric, current, from);
    if (!found) return std::nullopt;
    const UnicodeString matched(current, found->start, found->end - found->start);
    Rewrite rewrite{found->start, found->end, {}};
    const auto matches = allMatches(numericAll, matched);
    std::optional<UnicodeString> digits;
    if (!matches.empty()) {
      for (std::size_t i = 1; i < matches.front().size(); ++i) {
        if (!matches.front()[i].isEmpty()) {
          digits = matches.front()[i];
          break;
        }
      }
    }
    UnicodeString lowered = matched;
    lowered.toLower();
    const int radix = lowered.startsWith(u"&#x") ? 16 : 10;
    std::int64_t value = 0;
    bool parsed = false;
    if (digits) {
      std::string ascii = toUTF8(*digits);
      // A number too large for 64 bits, or digits outside ASCII, fail here and count as
      // undecodable.
      const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, radix);
      parsed = error == std::errc() && end == ascii.data() + ascii.size();
    }
    // Surrogates and values above U+10FFFF are not characters. The pass ends at such a reference:
    // "&#65; &#xD800; &#66;" becomes "A &#xD800; &#66;".
    if (!parsed || value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      rewrite.stop = true;
      return rewrite;
    }
    // The codes of "<" and ">" get the same placeholders as the named references, for the same
    // reason.
    if (value == 60) {
      rewrite.replacement = UnicodeString(lessThanPlaceholder);
    } else if (value == 62) {
      rewrite.replacement = UnicodeString(greaterThanPlaceholder);
    } else {
      rewrite.replacement = UnicodeString(static_cast<UChar32>(value));
    }
    return rewrite;
  };
  runLoop(text, find, numericReferenceResumeRule(), mode);
}

// Step 2.
void removeNonContentElements(UnicodeString& text) {
  struct Element {
    Pattern pattern;
    Pattern closing;
  };
  // The "(?s)" lets "." cross line breaks, as scripts and comments usually span several lines.
  // These elements go together with their content, before later passes could read markup inside
  // them.
  static const Element elements[] = {
      {Pattern(u"(?s)<script[^>]*>.*?</script>", Mode::regex), Pattern(u"</script>", Mode::literal)},
      {Pattern(u"(?s)<style[^>]*>.*?</style>", Mode::regex), Pattern(u"</style>", Mode::literal)},
      {Pattern(u"(?s)<noscript[^>]*>.*?</noscript>", Mode::regex), Pattern(u"</noscript>", Mode::literal)},
      {Pattern(u"(?s)<iframe[^>]*>.*?</iframe>", Mode::regex), Pattern(u"</iframe>", Mode::literal)},
      {Pattern(u"(?s)<svg[^>]*>.*?</svg>", Mode::regex), Pattern(u"</svg>", Mode::literal)},
      {Pattern(u"(?s)<!--.*?-->", Mode::regex), Pattern(u"-->", Mode::literal)},
  };
  // Without its closing text none of these can match; skipping it spares a scan to the end of the
  // page from every opening tag.
  for (const auto& element : elements) {
    if (containsLiteral(text, element.closing)) replaceAll(text, element.pattern, UnicodeString());
  }
  // Here the tags alone are removed; the text and links between them stay on the page.
  static const Pattern bareTags[] = {
      Pattern(u"<nav[^>]*>", Mode::regex),    Pattern(u"</nav>", Mode::regex),
      Pattern(u"<footer[^>]*>", Mode::regex), Pattern(u"</footer>", Mode::regex),
      Pattern(u"<aside[^>]*>", Mode::regex),  Pattern(u"</aside>", Mode::regex),
      Pattern(u"<header[^>]*>", Mode::regex), Pattern(u"</header>", Mode::regex),
  };
  for (const auto& tag : bareTags) replaceAll(text, tag, UnicodeString());
}

// Step 3.
void convertHeadings(UnicodeString& text) {
  struct Level {
    Pattern opening;
    Pattern closing;
    UnicodeString prefix;
  };
  auto level = [](int n) {
    const std::u16string digit(1, static_cast<char16_t>(u'0' + n));
    // Level 2 gives a line break, "## " and the title. The closing tag then adds two line breaks,
    // so that the heading stands apart from the text after it.
    UnicodeString prefix(u"\n");
    for (int i = 0; i < n; ++i) prefix += u'#';
    prefix += u' ';
    return Level{Pattern(u"<h" + digit + u"[^>]*>", Mode::regex), Pattern(u"</h" + digit + u">", Mode::regex), prefix};
  };
  static const Level levels[] = {level(1), level(2), level(3), level(4), level(5), level(6)};
  for (const auto& level : levels) {
    replaceAll(text, level.opening, level.prefix);
    replaceAll(text, level.closing, u"\n\n");
  }
}

// The first capture of `pattern` (matched again, as regexMatches does) in a found element.
std::optional<UnicodeString> firstCapture(const Pattern& pattern, const UnicodeString& element) {
  // Runs the dot-all form of the pattern on the element that was already found. The result is
  // empty when there is no match or its group took no part, which callers treat as the end of
  // their pass.
  const auto matches = allMatches(pattern, element);
  if (matches.empty() || matches.front().size() < 2) return std::nullopt;
  return matches.front()[1];
}

UnicodeString slice(const UnicodeString& text, const Match& range) {
  return UnicodeString(text, range.start, range.end - range.start);
}

// Step 4.
void convertLinks(UnicodeString& text, const std::optional<std::string>& baseURL,
                  HTMLToMarkdownConverter::LoopMode mode) {
  // The "\b" keeps longer names that begin with "a", such as "abbr", from being taken for links.
  static const Pattern anchor(u"(?s)<a\\b[^>]*>(.*?)</a>", Mode::regex);
  static const Pattern anchorAll(u"(?s)<a\\b[^>]*>(.*?)</a>", Mode::regexMatchesDotAll);
  const Finder find = [&baseURL](const UnicodeString& current, int32_t from) -> std::optional<Rewrite> {
    auto found = search(anchor, current, from);
    if (!found) return std::nullopt;
    const UnicodeString element = slice(current, *found);
    Rewrite rewrite{found->start, found->end, {}};
    auto inner = firstCapture(anchorAll, element);
    if (!inner) {
      rewrite.stop = true;
      return rewrite;
    }
    if (auto href = attributeValue16("href", element)) {
      // Tags are removed and blanks folded, so that the label fits between the brackets on one
      // line.
      const UnicodeString label = collapseWhitespace16(withoutTags(*inner));
      const UnicodeString target = fromUTF8(resolveURL8(toUTF8(*href), baseURL));
      rewrite.replacement = UnicodeString(u"[") + label + u"](" + target + u")";
    } else {
      // An anchor without a target leaves its content in place with the tags intact, for this pass
      // and the later ones to handle.
      rewrite.replacement = *inner;
    }
    return rewrite;
  };
  runLoop(text, find, tagResumeRule(2), mode);
  static const Pattern unwrap(u"(?s)<a[^>]*>(.*?)</a>", Mode::regex);
  static const Pattern closing(u"</a>", Mode::literal);
  if (containsLiteral(text, closing)) replaceAll(text, unwrap, u"$1");
}

// Step 5.
void convertImages(UnicodeString& text, const std::optional<std::string>& baseURL,
                   HTMLToMarkdownConverter::LoopMode mode) {
  static const Pattern image(u"<img\\b[^>]*>", Mode::regex);
  const Finder find = [&baseURL](const UnicodeString& current, int32_t from) -> std::optional<Rewrite> {
    auto found = search(image, current, from);
    if (!found) return std::nullopt;
    const UnicodeString tag = slice(current, *found);
    Rewrite rewrite{found->start, found->end, {}};
    auto source = attributeValue16("src", tag);
    // An image without a source has nothing to point at, so its empty replacement removes the tag.
    if (!source) return rewrite;
    UnicodeString alt;
    if (auto value = attributeValue16("alt", tag)) alt = trimWhitespaceAndNewlines(*value);
    // Covers a missing text as well as a blank one, so that the brackets are not left empty.
    if (alt.isEmpty()) alt = u"image";
    const UnicodeString target = fromUTF8(resolveURL8(toUTF8(*source), baseURL));
    rewrite.replacement = UnicodeString(u"![") + alt + u"](" + target + u")";
    return rewrite;
  };
  runLoop(text, find, tagResumeRule(4), mode);
}

// Code blocks leave the text while the later passes run (they trim every line, fold blank lines
// and take out what looks like a tag), so that a block keeps its whitespace byte for byte: each
// stands in as U+E002, its number and U+E003 until the end, where the blocks come back.
constexpr char16_t codeBlockStart = u'\uE002';
constexpr char16_t codeBlockEnd = u'\uE003';

// The language a "language-…" or "lang-…" class names on the pre element or on the code element
// that opens its content, or nothing.
UnicodeString fenceLanguage(const UnicodeString& preTag, const UnicodeString& content) {
  static const Pattern codeTag(u"^\\s*<code\\b[^>]*>", Mode::regex);
  // The pre element's class is looked at first and wins over the one on the code element.
  std::vector<UnicodeString> tags{preTag};
  if (auto code = search(codeTag, content)) tags.push_back(slice(content, *code));
  for (const auto& tag : tags) {
    const auto classes = attributeValue16("class", tag);
    if (!classes) continue;
    for (const auto& name : split(collapseWhitespace16(*classes), u" ")) {
      UnicodeString lowered = name;
      lowered.toLower();
      int32_t prefix = 0;
      if (lowered.startsWith(u"language-")) {
        prefix = 9;
      } else if (lowered.startsWith(u"lang-")) {
        prefix = 5;
      } else {
        continue;
      }
      // Cut from the name as written and not from the lowered copy, so "language-C++" gives "C++".
      const UnicodeString language(name, prefix);
      bool plain = !language.isEmpty();
      for (int32_t i = 0; i < language.length() && plain; ++i) {
        const char16_t c = language.charAt(i);
        // The language shares a line with the opening fence, so characters such as a grave accent
        // have to be kept out of it. A name that fails is skipped, and the next class is tried.
        plain = c < 0x80 && (u_isalnum(c) || c == u'_' || c == u'-' || c == u'+' || c == u'#' || c == u'.');
      }
      if (plain) return language;
    }
  }
  return {};
}

// Three grave accents, or one more than the longest run of them in the code, so that the code
// cannot close its own fence.
UnicodeString fenceFor(const UnicodeString& code) {
  int32_t longest = 0;
  for (int32_t i = 0, run = 0; i < code.length(); ++i) {
    // Counts the current run of accents and falls back to 0 at another character. Code that holds
    // three in a row gets a fence of four.
    run = code.charAt(i) == u'`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  UnicodeString fence;
  for (int32_t i = 0; i < std::max(3, longest + 1); ++i) fence += u'`';
  return fence;
}

bool endsWithLineBreak(const UnicodeString& text) { return !text.isEmpty() && text.charAt(text.length() - 1) == u'\n'; }

// Step 6. `blocks` receives the code of every block, in the order of their stand-ins' numbers.
void convertPreformatted(UnicodeString& text, std::vector<UnicodeString>& blocks,
                         HTMLToMarkdownConverter::LoopMode mode) {
  static const Pattern pre(u"(?s)<pre[^>]*>(.*?)</pre>", Mode::regex);
  static const Pattern preAll(u"(?s)<pre[^>]*>(.*?)</pre>", Mode::regexMatchesDotAll);
  static const Pattern preTag(u"<pre[^>]*>", Mode::regex);
  const Finder find = [&blocks](const UnicodeString& current, int32_t from) -> std::optional<Rewrite> {
    auto found = search(pre, current, from);
    if (!found) return std::nullopt;
    Rewrite rewrite{found->start, found->end, {}};
    const UnicodeString element = slice(current, *found);
    auto content = firstCapture(preAll, element);
    if (!content) {
      rewrite.stop = true;
      return rewrite;
    }
    const auto tag = search(preTag, element);
    // Has to happen while the content still has its tags, because the code element that may carry
    // the class is removed further down.
    const UnicodeString language = fenceLanguage(tag ? slice(element, *tag) : UnicodeString(), *content);
    // As in a browser, a line break right after the opening tag is not part of the content; the
    // closing fence ends the code's last line.
    if (content->startsWith(u"\r\n")) {
      content->remove(0, 2);
    } else if (content->startsWith(u"\n")) {
      content->remove(0, 1);
    }
    // Takes out markup inside the block, such as spans for colouring. Brackets written as
    // references are placeholders by now and stay.
    UnicodeString code = withoutTags(*content);
    if (endsWithLineBreak(code)) {
      code.truncate(code.length() - 1);
      if (!code.isEmpty() && code.charAt(code.length() - 1) == u'\r') code.truncate(code.length() - 1);
    }
    const UnicodeString fence = fenceFor(code);
    // The number is the block's index in the list, so this line has to run before the code is
    // appended. The finder may add to the list because runLoop applies every rewrite that does not
    // ask to stop.
    rewrite.replacement = UnicodeString(u"\n") + fence + language + u"\n" + codeBlockStart +
                          fromUTF8(std::to_string(blocks.size())) + codeBlockEnd + u"\n" + fence + u"\n\n";
    blocks.push_back(std::move(code));
    return rewrite;
  };
  runLoop(text, find, tagResumeRule(4), mode);
}

// A U+E002 of the page itself is written as U+E002 U+E003, a stand-in without a number, so that
// no text of the page is ever taken for a code block.
void escapeCodeBlockStarts(UnicodeString& text) {
  if (text.indexOf(codeBlockStart) >= 0) replaceLiteral(text, UnicodeString(codeBlockStart), UnicodeString(u"\uE002\uE003"));
}

// Puts every code block back in place of its stand-in, and the page's own U+E002 in place of theirs.
void restoreCodeBlocks(UnicodeString& text, const std::vector<UnicodeString>& blocks) {
  int32_t at = text.indexOf(codeBlockStart);
  if (at < 0) return;
  UnicodeString& out = scratch(text.length());
  int32_t copied = 0;
  for (; at >= 0; at = text.indexOf(codeBlockStart, copied)) {
    out.append(text, copied, at - copied);
    std::size_t number = 0;
    int32_t end = at + 1;
    for (; end < text.length() && text.charAt(end) >= u'0' && text.charAt(end) <= u'9'; ++end) {
      // The number is held at the count of blocks, so a long row of digits cannot overflow. With 2
      // blocks, "17" goes to 1 and then to 2, which is out of range and refers to no block.
      number = std::min(number * 10 + static_cast<std::size_t>(text.charAt(end) - u'0'), blocks.size());
    }
    // No digits between the two marks means a U+E002 of the page; a number below the count names a
    // block. Anything else is kept as text.
    if (end < text.length() && text.charAt(end) == codeBlockEnd && (end == at + 1 || number < blocks.size())) {
      out += end == at + 1 ? UnicodeString(codeBlockStart) : blocks[number];
      copied = end + 1;
    } else {
      out += codeBlockStart;
      copied = at + 1;
    }
  }
  out.append(text, copied, text.length() - copied);
  text.swap(out);
}

// Step 7.
void convertInlineFormatting(UnicodeString& text) {
  struct Rule {
    Pattern pattern;
    UnicodeString replacement;
  };
  static const Rule rules[] = {
      {Pattern(u"<strong[^>]*>(.*?)</strong>", Mode::regex), u"**$1**"},
      {Pattern(u"<b[^>]*>(.*?)</b>", Mode::regex), u"**$1**"},
      {Pattern(u"<em[^>]*>(.*?)</em>", Mode::regex), u"*$1*"},
      {Pattern(u"<i[^>]*>(.*?)</i>", Mode::regex), u"*$1*"},
      {Pattern(u"<s[^>]*>(.*?)</s>", Mode::regex), u"~~$1~~"},
      {Pattern(u"<del[^>]*>(.*?)</del>", Mode::regex), u"~~$1~~"},
      {Pattern(u"<strike[^>]*>(.*?)</strike>", Mode::regex), u"~~$1~~"},
      {Pattern(u"<code[^>]*>(.*?)</code>", Mode::regex), u"`$1`"},
      {Pattern(u"<kbd[^>]*>(.*?)</kbd>", Mode::regex), u"`$1`"},
  };
  // The rules run one after the other over the whole text, so nested elements combine:
  // "<b><i>x</i></b>" becomes "**<i>x</i>**" and then "***x***". An element whose content crosses
  // a line break does not match here, and a later step removes its tags.
  for (const auto& rule : rules) replaceAll(text, rule.pattern, rule.replacement);
}

// The items of one list, one line each, prefixed by `prefix(index)`.
UnicodeString listItems(const UnicodeString& inner, const std::function<UnicodeString(int64_t)>& prefix) {
  // An item ends at the first closing tag after it, since the group is lazy.
  static const Pattern item(u"<li\\b[^>]*>(.*?)</li>", Mode::regexMatchesDotAll);
  static const Pattern closingItem(u"</li>", Mode::literal);
  std::vector<UnicodeString> lines;
  const auto matches = allMatches(item, inner);
  if (!matches.empty()) {
    int64_t index = 0;
    for (const auto& match : matches) {
      const UnicodeString content = match.size() > 1 ? match[1] : UnicodeString();
      lines.push_back(prefix(index++) + trimWhitespaceAndNewlines(withoutTags(content)));
    }
    return joined(lines, u"\n");
  }
  // Reached when no item is closed, which HTML allows. Each item then runs from its opening tag to
  // the next one, and the piece before the first tag is skipped.
  const auto pieces = split(inner, u"<li");
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    UnicodeString piece = pieces[i];
    if (const int32_t close = piece.indexOf(u'>'); close >= 0) piece.remove(0, close + 1);
    if (auto end = search(closingItem, piece)) piece.truncate(end->start);
    piece = trimWhitespaceAndNewlines(piece);
    if (piece.isEmpty()) continue;
    // The number follows the item's position and not the count of lines written. With a start of 1
    // and three items of which the second is blank, the lines are numbered 1 and 3.
    lines.push_back(prefix(static_cast<int64_t>(i - 1)) + trimWhitespaceAndNewlines(withoutTags(piece)));
  }
  return joined(lines, u"\n");
}

UnicodeString unorderedListItems16(const UnicodeString& inner) {
  return listItems(inner, [](int64_t) { return UnicodeString(u"- "); });
}

UnicodeString orderedListItems16(const UnicodeString& inner, int64_t start) {
  return listItems(inner, [start](int64_t index) {
    // Wrapping addition: a start next to the largest number must not stop the program.
    const auto number = static_cast<int64_t>(static_cast<uint64_t>(start) + static_cast<uint64_t>(index));
    return fromUTF8(std::to_string(number) + ". ");
  });
}

// Step 8.
void convertUnorderedLists(UnicodeString& text, HTMLToMarkdownConverter::LoopMode mode) {
  static const Pattern opening(u"<ul[^>]*>", Mode::regex);
  const Finder find = [](const UnicodeString& current, int32_t from) -> std::optional<Rewrite> {
    auto open = search(opening, current, from);
    if (!open) return std::nullopt;
    // Counts the lists that are open, so that an inner closing tag does not end the outer list.
    int depth = 1;
    int32_t position = open->end;
    std::optional<Match> matchingClose;
    while (position < current.length()) {
      std::optional<Match> close;
      if (auto next = search(opening, current, position)) {
        close = search(closeUnorderedList(), current, position, next->start);
        // Another list opens before one closes. For a list holding one inner list, the depth goes
        // from 1 to 2 here, then back to 1 and 0 at the two closing tags.
        if (!close) {
          ++depth;
          position = next->end;
          continue;
        }
      } else {
        close = search(closeUnorderedList(), current, position, current.length());
        if (!close) break;
      }
      --depth;
      position = close->end;
      if (depth == 0) {
        matchingClose = close;
        break;
      }
    }
    if (!matchingClose) {
      // The text ended with a list still open. The opening tag becomes a line break, and runLoop
      // also replaces one closing tag, then searches again from the start.
      Rewrite rewrite{open->start, open->end, u"\n"};
      rewrite.alsoFirstStrayClose = true;
      return rewrite;
    }
    // The range includes the list's own closing tag. If the last item is not closed, that tag ends
    // up in its text, where withoutTags removes it.
    const UnicodeString inner(current, open->end, matchingClose->end - open->end);
    return Rewrite{open->start, matchingClose->end, UnicodeString(u"\n") + unorderedListItems16(inner) + u"\n\n"};
  };
  runLoop(text, find, tagResumeRule(3), mode);
}

std::optional<int64_t> decimalInteger(const UnicodeString& text) {
  const std::string ascii = toUTF8(text);
  if (ascii.empty()) return std::nullopt;
  std::size_t digitsFrom = (ascii[0] == '+' || ascii[0] == '-') ? 1 : 0;
  // A sign without digits is not a number.
  if (digitsFrom == ascii.size()) return std::nullopt;
  for (std::size_t i = digitsFrom; i < ascii.size(); ++i) {
    if (ascii[i] < '0' || ascii[i] > '9') return std::nullopt;
  }
  // std::from_chars reads a leading "-" but rejects "+", so the plus sign is skipped.
  const char* begin = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(begin, ascii.data() + ascii.size(), value);
  // A value outside the 64-bit range gives nothing, and the list then starts at 1.
  if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

// Step 9.
void convertOrderedLists(UnicodeString& text, HTMLToMarkdownConverter::LoopMode mode) {
  static const Pattern opening(u"<ol[^>]*>", Mode::regex);
  static const Pattern closing(u"</ol>", Mode::literal);
  const Finder find = [](const UnicodeString& current, int32_t from) -> std::optional<Rewrite> {
    auto open = search(opening, current, from);
    if (!open) return std::nullopt;
    // Takes the first closing tag after the opening one and, unlike the unordered pass, does not
    // count nested lists.
    auto close = search(closing, current, open->end);
    if (!close) return Rewrite{open->start, open->end, u"\n"};
    int64_t start = 1;
    if (auto value = attributeValue16("start", slice(current, *open))) {
      start = decimalInteger(trimWhitespaceAndNewlines(*value)).value_or(1);
    }
    const UnicodeString inner(current, open->end, close->start - open->end);
    return Rewrite{open->start, close->end, UnicodeString(u"\n") + orderedListItems16(inner, start) + u"\n\n"};
  };
  runLoop(text, find, tagResumeRule(3), mode);
}

// Step 13.
void convertBlockBreaks(UnicodeString& text) {
  struct Rule {
    Pattern pattern;
    UnicodeString replacement;
  };
  static const Rule rules[] = {
      {Pattern(u"<p[^>]*>", Mode::regex), u"\n"},       {Pattern(u"</p>", Mode::literal), u"\n\n"},
      {Pattern(u"<br[^>]*/?>", Mode::regex), u"\n"},    {Pattern(u"<hr[^>]*/?>", Mode::regex), u"\n---\n"},
      {Pattern(u"<div[^>]*>", Mode::regex), u"\n"},     {Pattern(u"</div>", Mode::literal), u"\n"},
      {Pattern(u"<section[^>]*>", Mode::regex), u"\n"}, {Pattern(u"</section>", Mode::literal), u"\n"},
  };
  for (const auto& rule : rules) replaceAll(text, rule.pattern, rule.replacement);
}

// Step 11.
void convertBlockquotes(UnicodeString& text, HTMLToMarkdownConverter::LoopMode mode) {
  static const Pattern quote(u"(?s)<blockquote[^>]*>(.*?)</blockquote>", Mode::regex);
  static const Pattern quoteAll(u"(?s)<blockquote[^>]*>(.*?)</blockquote>", Mode::regexMatchesDotAll);
  const Finder find = [](const UnicodeString& current, int32_t from) -> std::optional<Rewrite> {
    auto found = search(quote, current, from);
    if (!found) return std::nullopt;
    Rewrite rewrite{found->start, found->end, {}};
    auto content = firstCapture(quoteAll, slice(current, *found));
    if (!content) {
      rewrite.stop = true;
      return rewrite;
    }
    // Has to come before the tags are removed, as paragraphs and breaks would otherwise run
    // together on one line.
    convertBlockBreaks(*content);
    std::vector<UnicodeString> lines;
    for (const auto& line : split(trimWhitespaceAndNewlines(withoutTags(*content)), u"\n")) {
      UnicodeString kept = trimWhitespaceAndNewlines(line);
      // Blank lines are dropped, so two paragraphs "a" and "b" give the lines "> a" and "> b" with
      // no gap that would end the quote.
      if (!kept.isEmpty()) lines.push_back(UnicodeString(u"> ") + kept);
    }
    rewrite.replacement = UnicodeString(u"\n") + joined(lines, u"\n") + u"\n\n";
    return rewrite;
  };
  runLoop(text, find, tagResumeRule(11), mode);
}

UnicodeString tableLine(const std::vector<UnicodeString>& cells) {
  return UnicodeString(u"| ") + joined(cells, u" | ") + u" |\n";
}

// Step 12.
void convertTables(UnicodeString& text, HTMLToMarkdownConverter::LoopMode mode) {
  static const Pattern opening(u"<table[^>]*>", Mode::regex);
  static const Pattern closing(u"</table>", Mode::literal);
  static const Pattern row(u"<tr[^>]*>(.*?)</tr>", Mode::regexMatchesDotAll);
  static const Pattern cell(u"<td[^>]*>(.*?)</td>|<th[^>]*>(.*?)</th>", Mode::regexMatchesDotAll);
  const Finder find = [](const UnicodeString& current, int32_t from) -> std::optional<Rewrite> {
    auto open = search(opening, current, from);
    if (!open) return std::nullopt;
    auto close = search(closing, current, open->end);
    // A table that is not closed loses its opening tag; its content stays for the later passes.
    if (!close) return Rewrite{open->start, open->end, {}};
    const UnicodeString inner(current, open->end, close->start - open->end);
    std::vector<std::vector<UnicodeString>> rows;
    for (const auto& rowMatch : allMatches(row, inner)) {
      if (rowMatch.size() < 2) continue;
      std::vector<UnicodeString> cells;
      for (const auto& cellMatch : allMatches(cell, rowMatch[1])) {
        UnicodeString content = cellMatch.size() > 1 ? cellMatch[1] : UnicodeString();
        content = trimWhitespaceAndNewlines(withoutTags(content));
        // A bare "|" in the text would start a new cell. This runs after the tags are gone, so
        // that attributes do not matter.
        replaceLiteral(content, u"|", u"\\|");
        cells.push_back(std::move(content));
      }
      // Rows without cells are left out, so the first row kept always has at least one column.
      if (!cells.empty()) rows.push_back(std::move(cells));
    }
    UnicodeString table;
    if (!rows.empty()) {
      const std::size_t columns = rows.front().size();
      table += tableLine(rows.front());
      // Markdown needs this line below the first row, which serves as the header whether its cells
      // were "th" or "td".
      table += tableLine(std::vector<UnicodeString>(columns, u"---"));
      for (std::size_t i = 1; i < rows.size(); ++i) {
        auto cells = rows[i];
        // Fits the row to the header: a longer one is cut, and a shorter one is filled with empty
        // cells. With 2 columns, a row with just "x" becomes "| x |  |".
        cells.resize(columns);
        table += tableLine(cells);
      }
    }
    return Rewrite{open->start, close->end, UnicodeString(u"\n") + table + u"\n"};
  };
  runLoop(text, find, tagResumeRule(6), mode);
}

}  // namespace

std::string HTMLToMarkdownConverter::convert(std::string_view html, const std::optional<std::string>& baseURL,
                                             LoopMode mode) {
  // The plain form also matches every pass with the engine alone.
  struct ReferenceScans {
    // Keeps the former value so that the destructor can put it back on every way out, exceptions
    // included. The flag is thread-local, so conversions on other threads are not affected.
    bool previous = referenceScans;
    explicit ReferenceScans(bool on) { referenceScans = on; }
    ~ReferenceScans() { referenceScans = previous; }
  } reference(mode == LoopMode::restartFromStart);
  UnicodeString text = fromUTF8(html);
  // Comes first, because brackets from references have to be placeholders before a pass looks for
  // tags.
  decodeEntities16(text, mode);
  escapeCodeBlockStarts(text);
  removeNonContentElements(text);
  convertHeadings(text);
  convertLinks(text, baseURL, mode);
  convertImages(text, baseURL, mode);
  std::vector<UnicodeString> codeBlocks;
  // Runs before the inline formatting, which could otherwise turn the code element inside a block
  // into grave accents.
  convertPreformatted(text, codeBlocks, mode);
  convertInlineFormatting(text);
  convertUnorderedLists(text, mode);
  convertOrderedLists(text, mode);
  {
    // Items outside a list are still here after the two list passes; they lose their opening tag
    // and end in a line break.
    static const Pattern strayItem(u"<li[^>]*>", Mode::regex);
    static const Pattern strayItemClose(u"</li>", Mode::literal);
    replaceAll(text, strayItem, UnicodeString());
    replaceAll(text, strayItemClose, u"\n");
  }
  convertBlockquotes(text, mode);
  convertTables(text, mode);
  convertBlockBreaks(text);
  // Removes the tags that no pass has converted, so the conversions have to be finished by now.
  replaceAll(text, anyTag(), UnicodeString());
  while (text.indexOf(u"\n\n\n") >= 0) replaceLiteral(text, u"\n\n\n", u"\n\n");
  {
    // Every line without the spaces and tabs at its ends.
    UnicodeString& out = scratch(text.length());
    for (int32_t start = 0;;) {
      const int32_t newline = text.indexOf(u'\n', start);
      const int32_t end = newline < 0 ? text.length() : newline;
      const auto [from, to] = trimmedBounds(text, start, end, platform::unicode::isWhitespace);
      out.append(text, from, to - from);
      // The last line has no break after it, and the loop ends without adding one.
      if (newline < 0) break;
      out += u'\n';
      start = newline + 1;
    }
    text.swap(out);
  }
  // Has to come before the code blocks return, so that blanks inside them are not touched.
  text = trimWhitespaceAndNewlines(text);
  restoreCodeBlocks(text, codeBlocks);
  replaceLiteral(text, UnicodeString(lessThanPlaceholder), u"<");
  replaceLiteral(text, UnicodeString(greaterThanPlaceholder), u">");
  std::string markdown = toUTF8(text);
  // A character takes at least one byte, so text with no more bytes than the limit cannot exceed
  // it, and the slower count of characters is skipped.
  if (markdown.size() > maxOutputCharacters) {
    const std::size_t cut = platform::unicode::graphemeByteOffset(markdown, maxOutputCharacters);
    if (cut < markdown.size()) {
      // Cuts at a character boundary and not inside one. The marker is added on top of the limit.
      markdown.resize(cut);
      markdown += truncationMarker;
    }
  }
  return markdown;
}

// Runs the first step alone. A decoded "&lt;" is therefore returned as U+E000, because the
// placeholders turn into brackets at the end of the full conversion.
std::string HTMLToMarkdownConverter::decodeEntities(std::string_view text) {
  UnicodeString decoded = fromUTF8(text);
  decodeEntities16(decoded, LoopMode::resume);
  return toUTF8(decoded);
}

std::string HTMLToMarkdownConverter::unorderedListItems(std::string_view inner) {
  return toUTF8(unorderedListItems16(fromUTF8(inner)));
}

std::string HTMLToMarkdownConverter::orderedListItems(std::string_view inner, std::int64_t start) {
  return toUTF8(orderedListItems16(fromUTF8(inner), start));
}

std::vector<std::vector<std::string>> HTMLToMarkdownConverter::regexMatches(std::string_view pattern,
                                                                            std::string_view text) {
  const UnicodeString source = fromUTF8(pattern);
  // Compiled anew for each call, unlike the fixed patterns. An invalid pattern gives an empty
  // result.
  const Pattern compiled(std::u16string_view(source.getBuffer(), static_cast<std::size_t>(source.length())),
                         Mode::regexMatchesDotAll);
  std::vector<std::vector<std::string>> result;
  for (const auto& match : allMatches(compiled, fromUTF8(text))) {
    // The first string is the whole match. Groups that took no part are left out, so an index need
    // not equal the group's number.
    auto& captures = result.emplace_back();
    for (const auto& capture : match) captures.push_back(toUTF8(capture));
  }
  return result;
}

std::optional<std::string> HTMLToMarkdownConverter::attributeValue(std::string_view name, std::string_view markup) {
  auto value = attributeValue16(name, fromUTF8(markup));
  if (!value) return std::nullopt;
  return toUTF8(*value);
}

std::string HTMLToMarkdownConverter::resolveURL(std::string_view href, const std::optional<std::string>& baseURL) {
  return resolveURL8(href, baseURL);
}

std::string HTMLToMarkdownConverter::collapseWhitespace(std::string_view text) {
  return toUTF8(collapseWhitespace16(fromUTF8(text)));
}

}  // namespace kivo::plugin_web_fetch
