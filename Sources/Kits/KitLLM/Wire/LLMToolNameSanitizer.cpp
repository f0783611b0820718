/*
 * Maps tool names to a form the APIs accept and builds the table that leads back from it. The way
 * back is a lookup and not a computation, since replaced bytes and cut tails can't be recovered
 * from the result.
 */
#include "KitLLM/Wire/LLMToolNameSanitizer.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "Platform/Foundation/Digest.hpp"

namespace kivo::kit_llm {

namespace {

constexpr std::size_t maxLength = 64;
constexpr std::size_t keptPrefixLength = 47;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigitOrUnderscoreOrHyphen(char c) { return (c >= '0' && c <= '9') || c == '_' || c == '-'; }

}  // namespace

std::string LLMToolNameSanitizer::sanitize(std::string_view name) {
  if (name.empty()) return "tool";
  std::string result;
  result.reserve(name.size() + 5);
  for (std::size_t index = 0; index < name.size(); ++index) {
    const char c = name[index];
    if (isLetter(c)) {
      result.push_back(c);
      continue;
    }
    // The prefix comes in addition to the byte itself: "9a" becomes "tool_9a", and a leading space
    // becomes "tool__".
    if (index == 0) result += "tool_";
    result.push_back(isDigitOrUnderscoreOrHyphen(c) ? c : '_');
  }
  // The length tested includes any "tool_" prefix, so a 60-byte name starting with a digit is
  // already shortened.
  if (result.size() <= maxLength) return result;

  // Sixteen digits and the terminating null; with 47 kept characters and "_" the result is exactly
  // 64 long. Hashing the original name keeps apart long names that share their beginning.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016" PRIx64, platform::foundation::fnv1a64(name));
  return result.substr(0, keptPrefixLength) + "_" + hash;
}

std::unordered_map<std::string, std::string> LLMToolNameSanitizer::reverseMap(const LLMToolSchemaList& tools) {
  std::unordered_map<std::string, std::string> map;
  for (const auto& tool : tools) {
    if (!tool) continue;
    std::string original = tool->name();
    // The key is a finished string of its own before `original` is moved into the map.
    map.try_emplace(sanitize(original), std::move(original));
  }
  return map;
}

}  // namespace kivo::kit_llm
