#pragma once

// Splits a template into text and tag tokens with the whitespace rules chat templates are written
// for: blocks trim the newline after them and strip the indentation before them on their own line,
// `-` strips all whitespace on its side of a tag, `+` keeps it. Newlines are read as "\n" and one
// trailing newline of the template is dropped. Internal to the engine.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::kit_local_lm_template::detail {

enum class TokenType : std::uint8_t {
  Data,
  VariableBegin,
  VariableEnd,
  BlockBegin,
  BlockEnd,
  Name,
  String,
  Integer,
  Float,
  Operator,
  End,
};

struct Token {
  TokenType type = TokenType::End;
  std::string text;  // data, name, operator, or a string literal with its escapes decoded
  std::int64_t integer = 0;
  double number = 0;
  int line = 1;
};

std::vector<Token> tokenize(std::string_view source);

}  // namespace kivo::kit_local_lm_template::detail
