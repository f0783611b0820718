#pragma once

#include <string_view>
#include <vector>

namespace kivo::built_in_file_tools {

// A glob pattern matched against whole relative paths, character by character (Unicode scalars):
//   "**"  any run of characters, "/" included;
//   "*"   any run of characters without "/";
//   "?"   exactly one character other than "/";
//   anything else (also "[", "]", "{", "}", "." and "\") matches itself, case-sensitively.
// So "**/" needs at least one "/" before the rest and "*" never crosses a "/".
//
// Matching simulates the pattern as a set of positions, one pass over the path: time grows with
// path length times pattern length and nothing backtracks or recurses, whatever the input.
class GlobPattern {
 public:
  explicit GlobPattern(std::string_view pattern);

  bool matches(std::string_view path) const;

 private:
  enum class Kind : unsigned char { literal, anyCharacter, anyRun, anyRunAcrossSlashes };
  struct Token {
    Kind kind;
    char32_t character;  // literal only
  };

  void closeOverRuns(std::vector<unsigned char>& states) const;

  std::vector<Token> tokens_;
};

}  // namespace kivo::built_in_file_tools
