/*
 * Turns message text and model answers into short titles, as pure functions on UTF-8 text. A
 * placeholder passes through reminder stripping, a first cut, white space collapsing and a final
 * cut; a model's answer passes through line choice, unwrapping, collapsing and a cut. Lengths are
 * measured in grapheme clusters, while slicing inside the helpers uses byte offsets that fall on
 * character borders. TitleService relies on placeholderTitle giving the same result for the same
 * text, since that is how it recognises its own placeholders.
 */
#include "PluginConversationTitle/TitleTextRules.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Log/Logger.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginConversationTitle/TitleLog.hpp"
#include "PluginConversationTitle/TitleService.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"

namespace kivo::plugin_conversation_title {

namespace unicode = platform::unicode;

namespace {

// Each mark is a single character, because unwrapEnclosingPairs compares it with a whole grapheme
// cluster. The straight quotes and the backtick open and close with the same mark.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> enclosingPairs{{
    {"\"", "\""},
    {"'", "'"},
    {"`", "`"},
    {"\u201C", "\u201D"},
    {"\u2018", "\u2019"},
    {"\u300C", "\u300D"},
    {"\u300E", "\u300F"},
    {"\u300A", "\u300B"},
    {"[", "]"},
    {"(", ")"},
}};

bool isLineBreak(char32_t scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// The text from its first scalar that is neither white space nor a line break.
std::string_view withoutLeadingWhitespace(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto decoded = unicode::decodeUTF8(text, offset);
    if (!unicode::isWhitespaceOrNewline(decoded.value)) break;
    offset += decoded.length;
  }
  return text.substr(offset);
}

// Leaves bytes outside A to Z alone, so the bytes of multi-byte UTF-8 characters pass unchanged
// and the locale plays no part.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The byte offset of `needle` (ASCII, lower case) in `text`, ignoring ASCII letter case.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t start = 0; start + needle.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < needle.size() && asciiLower(text[start + i]) == needle[i]) ++i;
    if (i == needle.size()) return start;
  }
  return std::string_view::npos;
}

// Splits at each line break scalar and keeps empty lines. "a\r\nb" gives "a", "" and "b", as the
// two breaks are taken one by one; the caller skips empty lines. The views point into the given
// text, which must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t lineStart = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto decoded = unicode::decodeUTF8(text, offset);
    if (isLineBreak(decoded.value)) {
      result.push_back(text.substr(lineStart, offset - lineStart));
      lineStart = offset + decoded.length;
    }
    offset += decoded.length;
  }
  // The text after the last break is always added, so even an empty text gives one empty line.
  result.push_back(text.substr(lineStart));
  return result;
}

}  // namespace

std::string TitleTextRules::sourceText(const provider_message::Message& message) {
  auto trimmed = unicode::trimWhitespaceAndNewlines(message.content);
  if (!trimmed.empty()) return trimmed;
  std::string names;
  const auto append = [&names](const std::string& name) {
    if (!names.empty()) names += ", ";
    names += name;
  };
  for (const auto& file : provider_message::UserAttachmentMetadata::decodeFileAttachments(message.metadata))
    append(file.fileName);
  // An image without a file name adds nothing, so a message with only such images and no text has
  // an empty source text.
  for (const auto& image : provider_message::UserAttachmentMetadata::decodeImageAttachments(message.metadata))
    if (image.fileName) append(*image.fileName);
  return names;
}

// Works through the head of the text block by block. "<System-Reminder>x</system-reminder>\nHi"
// leaves "\nHi": the white space after the last block stays, and placeholderTitle trims it later.
std::string TitleTextRules::stripLeadingSystemReminders(std::string_view text) {
  constexpr std::string_view opening = "<system-reminder";
  constexpr std::string_view closing = "</system-reminder>";
  std::string_view current = text;
  while (true) {
    const auto rest = withoutLeadingWhitespace(current);
    // The result must be 0, not merely found: a reminder further inside the text is part of the
    // message and stays.
    if (findIgnoringCase(rest, opening) != 0) return std::string(current);
    const auto end = findIgnoringCase(rest, closing);
    // A block that is never closed is kept whole, since there is no end to cut at.
    if (end == std::string_view::npos) return std::string(current);
    current = rest.substr(end + closing.size());
  }
}

std::string TitleTextRules::collapseWhitespace(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // The pattern is compiled on the first call and shared by later ones. The matcher refers to both
  // the pattern and the input string, so both have to outlive it.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode compileStatus = U_ZERO_ERROR;
    return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(u"\\s+", 0, compileStatus));
  }();
  const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  // If the regular expression engine reports an error, the text is returned uncollapsed rather
  // than lost.
  if (U_FAILURE(status)) return std::string(text);
  const auto replaced = matcher->replaceAll(u" ", status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  replaced.toUTF8String(out);
  return out;
}

std::string TitleTextRules::placeholderTitle(std::string_view sourceText) {
  auto text = stripLeadingSystemReminders(sourceText);
  // Cutting to 320 characters first keeps the regular expression away from very long messages. The
  // limit applies before collapsing, so runs of white space count in full.
  if (unicode::graphemeCount(text) > maximumPlaceholderSourceLength)
    text = unicode::graphemePrefix(text, maximumPlaceholderSourceLength);
  text = unicode::trimWhitespaceAndNewlines(collapseWhitespace(text));
  // A text of exactly 40 characters is returned unmarked. One of 41 becomes its first 40 plus the
  // ellipsis, so a placeholder can be 41 characters long.
  if (unicode::graphemeCount(text) <= maximumTitleLength) return text;
  return unicode::graphemePrefix(text, maximumTitleLength) + std::string(ellipsis);
}

std::optional<std::string> TitleTextRules::normalizeGeneratedTitle(std::string_view answer) {
  for (const auto line : lines(answer)) {
    const auto trimmed = unicode::trimWhitespaceAndNewlines(line);
    if (trimmed.empty()) continue;
    // Unwrapping comes before the cut, because cutting a long quoted title would drop its closing
    // quote and leave the opening one unmatched.
    auto title = unicode::trimWhitespaceAndNewlines(collapseWhitespace(unwrapEnclosingPairs(trimmed)));
    if (unicode::graphemeCount(title) <= maximumTitleLength) return title;
    // The cut can fall just after a space, so the result is trimmed once more.
    return unicode::trimWhitespaceAndNewlines(unicode::graphemePrefix(title, maximumTitleLength));
  }
  title_log::service().error(platform::log::pub(TitleService::t()),
                             "Failed to normalize generated title because the LLM response contains no non-empty line");
  return std::nullopt;
}

// Peels one pair per round and trims in between: "(Plan)" inside straight quotes first becomes
// (Plan), then Plan.
std::string TitleTextRules::unwrapEnclosingPairs(std::string_view line) {
  auto text = unicode::trimWhitespaceAndNewlines(line);
  while (true) {
    const auto characters = unicode::graphemeClusters(text);
    // A lone quote mark would be its own first and last character, and taking both lengths from
    // the size would go below zero. One character or none is therefore returned as it is.
    if (characters.size() <= 1) return text;
    bool matched = false;
    for (const auto& [open, close] : enclosingPairs) {
      if (characters.front() == open && characters.back() == close) {
        matched = true;
        break;
      }
    }
    if (!matched) return text;
    // Sizes here are in bytes. For “Hi” the text has 8 bytes and each curly quote 3, so the slice
    // starts at 3 and is 8 - 3 - 3 = 2 long.
    const auto inner = std::string_view(text).substr(
        characters.front().size(), text.size() - characters.front().size() - characters.back().size());
    text = unicode::trimWhitespaceAndNewlines(inner);
  }
}

}  // namespace kivo::plugin_conversation_title
