#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "KitLLM/Provider/LLMToolSchemaProviding.hpp"

namespace kivo::kit_llm {

// Tool names every API accepts: ASCII letters, digits, "_" and "-", starting with a letter, at most
// 64 characters.
struct LLMToolNameSanitizer {
  // Byte by byte over the UTF-8 form: letters, digits, "_" and "-" are kept and every other byte
  // becomes "_"; a first byte that is not a letter gets "tool_" in front; the empty name is "tool".
  // A result above 64 characters keeps its first 47, then "_" and the 16 hexadecimal digits of the
  // 64-bit FNV-1a hash of the name.
  static std::string sanitize(std::string_view name);

  // Sanitised name → the tool's own name; on a collision the earlier tool keeps the entry.
  static std::unordered_map<std::string, std::string> reverseMap(const LLMToolSchemaList& tools);
};

}  // namespace kivo::kit_llm
