#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kivo::logging_kit {

struct KeywordEmoji {
  std::string_view keyword;  // lower-case English or Chinese
  std::string_view emoji;
};

// The keyword table, in the order in which rows are tried.
std::span<const KeywordEmoji> keywordEmojiTable();

// The emoji of the first table row whose keyword occurs anywhere in the lower-cased text; the row
// order decides, not the position in the text. "📝" when no row matches.
std::string generateContextEmoji(std::string_view text);

// generateContextEmoji(text) + " " + text.
std::string withContextEmoji(std::string_view text);

}  // namespace kivo::logging_kit
