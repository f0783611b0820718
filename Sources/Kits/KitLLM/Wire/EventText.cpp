/*
 * Holds the rarer paths of event text handling: the error text for unreadable data, trimming
 * beyond ASCII, and the joining of data lines that need a copy.
 */
#include "KitLLM/Wire/EventText.hpp"

#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm::wire {

namespace {

constexpr std::size_t maxQuotedEventCharacters = 500;

}  // namespace

std::string unreadableEventText(std::string_view parserMessage, std::string_view eventText) {
  // The limit counts grapheme clusters, not bytes: 500 are quoted whole, while 501 give the first
  // 500 and "...".
  std::string quoted = platform::unicode::graphemeCount(eventText) <= maxQuotedEventCharacters
                           ? std::string(eventText)
                           : platform::unicode::graphemePrefix(eventText, maxQuotedEventCharacters) + "...";
  return "解析失败: " + platform::unicode::repairUTF8(parserMessage) + "\n原始响应: " + quoted;
}

std::string_view detail::trimWhitespaceAndNewlinesOfUnicode(std::string_view text, std::string& storage) {
  // The returned view points into the caller's `storage`, so it lasts only until that string
  // changes or dies.
  storage = platform::unicode::trimWhitespaceAndNewlines(text);
  return storage;
}

void LineJoiner::addCopied(std::string_view text) {
  // `add` has already raised the count, so 1 means this very text is the first.
  if (count_ == 1) {  // the first text, which does not last
    first_ = text;
    copied_ = true;
    joined_.assign(text);
    return;
  }
  // The first text was kept only as a view until now; it must enter the buffer before the line
  // feed. "a" lasting, then "b", gives "a\nb".
  if (!copied_) {
    joined_.assign(first_);
    copied_ = true;
  }
  joined_ += '\n';
  joined_ += text;
}

}  // namespace kivo::kit_llm::wire
