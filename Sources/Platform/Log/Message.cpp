#include "Platform/Log/Message.hpp"

#include <charconv>

namespace kivo::platform::log {
namespace detail {

void appendText(std::string& out, std::string_view text) { out.append(text); }

void appendText(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void appendText(std::string& out, char value) { out.push_back(value); }

namespace {

template <class Number>
void appendNumber(std::string& out, Number value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

void appendText(std::string& out, long long value) { appendNumber(out, value); }

void appendText(std::string& out, unsigned long long value) { appendNumber(out, value); }

void appendText(std::string& out, double value) { appendNumber(out, value); }

}  // namespace detail

void Message::append(const Message& other) {
  segments_.insert(segments_.end(), other.segments_.begin(), other.segments_.end());
}

void Message::appendSegment(std::string text, bool isPrivate) {
  segments_.push_back(Segment{std::move(text), isPrivate});
}

std::string Message::render(bool revealPrivate) const {
  std::string text;
  for (const Segment& segment : segments_) {
    text.append(segment.isPrivate && !revealPrivate ? redactedText : std::string_view(segment.text));
  }
  return text;
}

}  // namespace kivo::platform::log
