#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::kit_llm::wire {

// `text` without the white space and line ends (the Unicode White_Space set) around it: a view into
// `text` when only ASCII ones surround it, as in nearly every event line, else the trimmed text
// kept in `storage` (replacing what it held).
std::string_view trimWhitespaceAndNewlines(std::string_view text, std::string& storage);

// The error text of a stream event whose data is not JSON: the parser's message (repaired to valid
// UTF-8, since it may quote a byte cut out of a character) and the event's text, its first 500
// characters followed by "..." when longer. Both wire formats fail a stream with it.
std::string unreadableEventText(std::string_view parserMessage, std::string_view eventText);

// Joins the texts it is given with line feeds. One text (the usual event has one data line) is
// handed back as it was given, without a copy, when the caller keeps it alive; more are copied.
class LineJoiner {
 public:
  // `lasting`: the view stays valid until the result is read; otherwise it is copied at once.
  void add(std::string_view text, bool lasting);

  // Nothing when no text was added.
  std::optional<std::string_view> result() const;

 private:
  std::size_t count_ = 0;
  std::string_view first_;
  bool copied_ = false;
  std::string joined_;
};

}  // namespace kivo::kit_llm::wire
