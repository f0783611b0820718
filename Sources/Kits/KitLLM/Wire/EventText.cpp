#include "KitLLM/Wire/EventText.hpp"

#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm::wire {

namespace {

constexpr std::size_t maxQuotedEventCharacters = 500;

}  // namespace

std::string unreadableEventText(std::string_view parserMessage, std::string_view eventText) {
  std::string quoted = platform::unicode::graphemeCount(eventText) <= maxQuotedEventCharacters
                           ? std::string(eventText)
                           : platform::unicode::graphemePrefix(eventText, maxQuotedEventCharacters) + "...";
  return "解析失败: " + platform::unicode::repairUTF8(parserMessage) + "\n原始响应: " + quoted;
}

std::string_view detail::trimWhitespaceAndNewlinesOfUnicode(std::string_view text, std::string& storage) {
  storage = platform::unicode::trimWhitespaceAndNewlines(text);
  return storage;
}

void LineJoiner::add(std::string_view text, bool lasting) {
  if (count_++ == 0) {
    first_ = text;
    copied_ = !lasting;
    if (copied_) joined_.assign(text);
    return;
  }
  if (!copied_) {
    joined_.assign(first_);
    copied_ = true;
  }
  joined_ += '\n';
  joined_ += text;
}

std::optional<std::string_view> LineJoiner::result() const {
  if (count_ == 0) return std::nullopt;
  return copied_ ? std::string_view(joined_) : first_;
}

}  // namespace kivo::kit_llm::wire
