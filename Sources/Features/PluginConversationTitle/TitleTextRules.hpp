#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ProviderMessage/Message.hpp"

namespace kivo::plugin_conversation_title {

// The text rules of conversation titles. Every count and cut is in user-perceived characters
// (grapheme clusters); trimming removes Unicode white space and line breaks from both ends. A
// placeholder title (made without a model) is cut to 40 characters and marked with "…"; a title
// made by a model is cut to 40 characters without a mark. No state, no services.
struct TitleTextRules {
  static constexpr std::size_t maximumTitleLength = 40;
  static constexpr std::size_t maximumPlaceholderSourceLength = 320;
  static constexpr std::string_view ellipsis = "…";

  // The message's trimmed text, or else the names of its attached files and then of its named
  // images, joined with ", "; empty without either.
  static std::string sourceText(const provider_message::Message& message);
  // Removes any number of <system-reminder …>…</system-reminder> blocks (in any letter case) at the
  // head of the text, with the white space before each; otherwise the text is unchanged.
  static std::string stripLeadingSystemReminders(std::string_view text);
  // The first 320 characters of the text without leading reminder blocks, white space collapsed
  // and trimmed, then cut to 40 characters plus "…" when longer.
  static std::string placeholderTitle(std::string_view sourceText);
  // The first non-empty line of a model's answer, trimmed, without enclosing quotes or brackets,
  // white space collapsed, cut to 40 characters; absent when the answer has no non-empty line.
  static std::optional<std::string> normalizeGeneratedTitle(std::string_view answer);
  // Removes matching enclosing pairs (quotes, corner brackets, brackets, parentheses) from a
  // trimmed line for as long as one matches.
  static std::string unwrapEnclosingPairs(std::string_view line);
  // Every match of the regular expression \s+ replaced by one space.
  static std::string collapseWhitespace(std::string_view text);
};

}  // namespace kivo::plugin_conversation_title
