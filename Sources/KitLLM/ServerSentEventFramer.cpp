#include "KitLLM/ServerSentEventFramer.hpp"

#include <utility>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_llm {

namespace {

namespace unicode = platform::unicode;

// Appends the line with its CRs dropped. A CR ends an ill-formed sequence as any other character
// would, so each piece between CRs is repaired on its own.
void appendCleanLine(std::string& out, std::string_view line) {
  for (;;) {
    const std::size_t cr = line.find('\r');
    const std::string_view piece = line.substr(0, cr);
    if (unicode::isValidUTF8(piece)) {
      out.append(piece);
    } else {
      out.append(unicode::repairUTF8(piece));
    }
    if (cr == std::string_view::npos) return;
    line.remove_prefix(cr + 1);
  }
}

}  // namespace

std::optional<std::string> ServerSentEventFramer::endLine(std::string_view line) {
  const bool empty = line.find_first_not_of('\r') == std::string_view::npos;
  if (!empty) {
    if (!block_.empty()) block_.push_back('\n');
    appendCleanLine(block_, line);
    return std::nullopt;
  }
  if (block_.empty()) return std::nullopt;
  return std::exchange(block_, std::string());
}

std::optional<std::string> ServerSentEventFramer::next(std::string_view& input) {
  while (!input.empty()) {
    const std::size_t lf = input.find('\n');
    if (lf == std::string_view::npos) {
      line_.append(input);
      input = {};
      return std::nullopt;
    }
    const std::string_view piece = input.substr(0, lf);
    input.remove_prefix(lf + 1);
    std::optional<std::string> block;
    if (line_.empty()) {
      block = endLine(piece);
    } else {
      line_.append(piece);
      block = endLine(line_);
      line_.clear();
    }
    if (block) return block;
  }
  return std::nullopt;
}

std::optional<std::string> ServerSentEventFramer::finish() {
  line_.clear();
  if (block_.empty()) return std::nullopt;
  return std::exchange(block_, std::string());
}

}  // namespace kivo::kit_llm
