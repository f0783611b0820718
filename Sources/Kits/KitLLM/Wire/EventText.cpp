#include "KitLLM/Wire/EventText.hpp"

#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm::wire {

namespace {

bool isASCIIWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isASCII(char c) { return static_cast<unsigned char>(c) < 0x80; }

constexpr std::size_t maxQuotedEventCharacters = 500;

}  // namespace

std::string unreadableEventText(std::string_view parserMessage, std::string_view eventText) {
  std::string quoted = platform::unicode::graphemeCount(eventText) <= maxQuotedEventCharacters
                           ? std::string(eventText)
                           : platform::unicode::graphemePrefix(eventText, maxQuotedEventCharacters) + "...";
  return "解析失败: " + platform::unicode::repairUTF8(parserMessage) + "\n原始响应: " + quoted;
}

std::string_view detail::trimWhitespaceAndNewlinesAtEdges(std::string_view text, std::string& storage) {
  std::size_t begin = 0;
  while (begin < text.size() && isASCIIWhitespace(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && isASCIIWhitespace(text[end - 1])) --end;
  if (begin == end || (isASCII(text[begin]) && isASCII(text[end - 1]))) return text.substr(begin, end - begin);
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
