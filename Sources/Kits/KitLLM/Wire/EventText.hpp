#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::kit_llm::wire {

// Whether `text` is `word`, and whether it begins with `word`: the literal's length is known here,
// so the bytes are compared in place rather than by a call.
template <std::size_t N>
[[gnu::always_inline]] inline bool textIs(std::string_view text, const char (&word)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

template <std::size_t N>
[[gnu::always_inline]] inline bool textStartsWith(std::string_view text, const char (&word)[N]) {
  return text.size() >= N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

namespace detail {
std::string_view trimWhitespaceAndNewlinesOfUnicode(std::string_view text, std::string& storage);
}  // namespace detail

// `text` without the white space and line ends (the Unicode White_Space set) around it: a view into
// `text` when only ASCII ones surround it, as in nearly every event line, else the trimmed text
// kept in `storage` (replacing what it held).
inline std::string_view trimWhitespaceAndNewlines(std::string_view text, std::string& storage) {
  const auto asciiWhitespace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  std::size_t begin = 0;
  while (begin < text.size() && asciiWhitespace(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && asciiWhitespace(text[end - 1])) --end;
  if (begin == end || (ascii(text[begin]) && ascii(text[end - 1]))) return text.substr(begin, end - begin);
  return detail::trimWhitespaceAndNewlinesOfUnicode(text, storage);
}

// The error text of a stream event whose data is not JSON: the parser's message (repaired to valid
// UTF-8, since it may quote a byte cut out of a character) and the event's text, its first 500
// characters followed by "..." when longer. Both wire formats fail a stream with it.
std::string unreadableEventText(std::string_view parserMessage, std::string_view eventText);

// Joins the texts it is given with line feeds. One text (the usual event has one data line) is
// handed back as it was given, without a copy, when the caller keeps it alive; more are copied.
class LineJoiner {
 public:
  // `lasting`: the view stays valid until the result is read; otherwise it is copied at once.
  // Inline for the one text of the usual event.
  void add(std::string_view text, bool lasting) {
    if (count_++ == 0 && lasting) {
      first_ = text;
      return;
    }
    addCopied(text);
  }

  // Nothing when no text was added.
  std::optional<std::string_view> result() const {
    if (count_ == 0) return std::nullopt;
    return copied_ ? std::string_view(joined_) : first_;
  }

 private:
  // `add` for a text after the first, or a first one that does not last.
  void addCopied(std::string_view text);

  std::size_t count_ = 0;
  std::string_view first_;
  bool copied_ = false;
  std::string joined_;
};

}  // namespace kivo::kit_llm::wire
