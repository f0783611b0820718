#pragma once
// Turns the HTML text of a fetched page into Markdown a language model can read: a fixed chain of
// text passes (regular expressions with ICU semantics and literal replacements), each rewriting the
// whole text, with link and image targets made absolute against an optional base URL. Pure, shares
// nothing and never fails.
//
// The loop passes (numeric references, links, images, pre blocks, lists, quotes, tables) are defined
// as "rewrite the first match, then search again from the start". `LoopMode::resume` gives the same
// result without rescanning the untouched front of the text: after a rewrite that cannot start a new
// match before or inside itself, the search goes on after it; otherwise the text is rebuilt and the
// search resumes just before the rewrite. `LoopMode::restartFromStart` is the plain definition, kept
// to check the fast form against.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::plugin_web_fetch {

class HTMLToMarkdownConverter {
 public:
  static constexpr std::size_t maxOutputCharacters = 100000;
  static constexpr std::string_view truncationMarker = "\n\n[Content truncated due to length...]";

  enum class LoopMode { resume, restartFromStart };

  static std::string convert(std::string_view html, const std::optional<std::string>& baseURL,
                             LoopMode mode = LoopMode::resume);

  // The building blocks, on UTF-8 text.
  static std::string decodeEntities(std::string_view text);
  static std::string unorderedListItems(std::string_view inner);
  static std::string orderedListItems(std::string_view inner, std::int64_t start);
  // Every match with its captured strings: the whole match first, then the groups that took part.
  // Case-insensitive, "." matches line breaks; a pattern that does not compile matches nothing.
  static std::vector<std::vector<std::string>> regexMatches(std::string_view pattern, std::string_view text);
  static std::optional<std::string> attributeValue(std::string_view name, std::string_view markup);
  static std::string resolveURL(std::string_view href, const std::optional<std::string>& baseURL);
  static std::string collapseWhitespace(std::string_view text);
};

}  // namespace kivo::plugin_web_fetch
