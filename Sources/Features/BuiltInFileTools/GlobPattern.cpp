/*
 * Compiles a glob pattern into tokens and matches a path by tracking which token positions are
 * reachable after each character. Pattern and path both pass through scalars, so they are compared
 * in the same units. matches alternates between a step over one character and closeOverRuns, which
 * adds the positions reachable without consuming anything.
 */
#include "BuiltInFileTools/GlobPattern.hpp"

#include <algorithm>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::built_in_file_tools {
namespace {

// The scalars of a text; a byte that is no valid UTF-8 stands for itself above the Unicode range,
// so that two different invalid names never compare equal.
std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> result;
  result.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto decoded = platform::unicode::decodeUTF8(text, offset);
    if (decoded.valid) {
      result.push_back(decoded.value);
      offset += decoded.length;
    } else {
      // Byte 0xFF becomes 0x1100FF. Decoding resumes at the very next byte, so "?" matches one
      // such byte.
      result.push_back(0x110000 + static_cast<unsigned char>(text[offset]));
      offset += 1;
    }
  }
  return result;
}

}  // namespace

GlobPattern::GlobPattern(std::string_view pattern) {
  const std::vector<char32_t> characters = scalars(pattern);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const char32_t c = characters[i];
    // Pairs are taken from the left: "***" becomes a "**" token followed by a "*" token.
    if (c == U'*' && i + 1 < characters.size() && characters[i + 1] == U'*') {
      tokens_.push_back({Kind::anyRunAcrossSlashes, 0});
      ++i;
    } else if (c == U'*') {
      tokens_.push_back({Kind::anyRun, 0});
    } else if (c == U'?') {
      tokens_.push_back({Kind::anyCharacter, 0});
    } else {
      tokens_.push_back({Kind::literal, c});
    }
  }
}

// A run may match nothing: every state in front of a run also stands behind it.
void GlobPattern::closeOverRuns(std::vector<unsigned char>& states) const {
  // Ascending order lets one pass carry a mark through several runs in a row.
  for (std::size_t i = 0; i < tokens_.size(); ++i) {
    if (states[i] && tokens_[i].kind != Kind::literal && tokens_[i].kind != Kind::anyCharacter) states[i + 1] = 1;
  }
}

bool GlobPattern::matches(std::string_view path) const {
  const std::size_t count = tokens_.size();
  std::vector<unsigned char> states(count + 1, 0);
  std::vector<unsigned char> next(count + 1, 0);
  // states[i] means that the first i tokens can match the path read so far. For "a*" and "ab", "a"
  // reaches 1 and the closure adds 2; "b" keeps 1, the closure adds 2 again, and the path matches.
  states[0] = 1;
  closeOverRuns(states);
  for (const char32_t c : scalars(path)) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!states[i]) continue;
      const Token& token = tokens_[i];
      switch (token.kind) {
        case Kind::literal:
          if (token.character == c) next[i + 1] = 1;
          break;
        case Kind::anyCharacter:
          if (c != U'/') next[i + 1] = 1;
          break;
        case Kind::anyRun:
          // The position stays in front of the run; closeOverRuns then adds the one behind it.
          if (c != U'/') next[i] = 1;
          break;
        case Kind::anyRunAcrossSlashes:
          next[i] = 1;
          break;
      }
      any = any || next[i] || next[i + 1];
    }
    // No position survived, so no further character can help. An empty pattern ends here for a
    // path that is not empty.
    if (!any) return false;
    states.swap(next);
    closeOverRuns(states);
  }
  return states[count] != 0;
}

}  // namespace kivo::built_in_file_tools
