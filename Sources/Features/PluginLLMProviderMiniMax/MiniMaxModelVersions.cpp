/*
 * Reads a version out of a model id and derives from it what a bare id does not say: context
 * window, image input and reasoning settings. versionPart strips the name prefix, and majorVersion
 * and minorVersion read digits from what is left. The derivations build on those two, so a change
 * to the prefix rules shifts all of them at once. Nothing here keeps state or throws for an odd
 * id; an unreadable version comes out as none.
 */
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "PluginLLMProviderMiniMax/MiniMaxOpenAIProvider.hpp"

namespace kivo::plugin_llm_provider_minimax {

namespace {

// Only the text is lowered, so the prefix must be given in lower case. The cast keeps bytes above
// 127 from reaching tolower as negative values, which is undefined behaviour.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view leadingDigits(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size() && isASCIIDigit(text[length])) ++length;
  return text.substr(0, length);
}

// Gives none for empty digits and for a number beyond 64 bits.
std::optional<std::int64_t> integerOf(std::string_view digits) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// What follows the prefix rules: the text that starts with the major digits.
std::string_view versionPart(std::string_view modelID) {
  // "MiniMax-M3.1-Flash" becomes "-M3.1-Flash", "M3.1-Flash" and then "3.1-Flash". Each step is
  // optional, so "m3" and "3" also give major 3.
  if (startsWithIgnoringCase(modelID, "minimax")) modelID.remove_prefix(7);
  if (modelID.starts_with('-')) modelID.remove_prefix(1);
  if (startsWithIgnoringCase(modelID, "m")) modelID.remove_prefix(1);
  return modelID;
}

}  // namespace

std::optional<std::int64_t> MiniMaxOpenAIProvider::majorVersion(std::string_view modelID) {
  const auto digits = leadingDigits(versionPart(modelID));
  if (digits.empty()) return std::nullopt;
  return integerOf(digits);
}

std::optional<std::int64_t> MiniMaxOpenAIProvider::minorVersion(std::string_view modelID) {
  if (!majorVersion(modelID)) return std::nullopt;
  auto rest = versionPart(modelID);
  // For "3.1-Flash" this leaves ".1-Flash", hence minor 1; "3-Flash" leaves "-Flash", hence 0.
  rest.remove_prefix(leadingDigits(rest).size());
  if (!rest.starts_with('.')) return 0;
  const auto digits = leadingDigits(rest.substr(1));
  if (digits.empty()) return 0;
  // A minor number too long for 64 bits is still "above 0".
  return integerOf(digits).value_or(INT64_MAX);
}

std::optional<kit_llm::LLMReasoningCapability> MiniMaxOpenAIProvider::reasoningCapability(std::string_view modelID) {
  using Strategy = kit_llm::LLMReasoningCapability::OffStrategy;
  const auto major = majorVersion(modelID);
  if (major == 2) return kit_llm::LLMReasoningCapability({}, Strategy::omitParameters());
  // An absent major also compares unequal to 3, so ids without a version leave here.
  if (major != 3) return std::nullopt;
  if (minorVersion(modelID).value_or(0) > 0) {
    const std::vector<std::string> efforts{"low", "medium", "high", "xhigh", "max"};
    return kit_llm::LLMReasoningCapability(efforts, Strategy::lowestEffort("low"));
  }
  return kit_llm::LLMReasoningCapability({}, Strategy::disableThinkingParameter());
}

std::optional<std::int64_t> MiniMaxOpenAIProvider::derivedContextWindow(std::string_view modelID) {
  const auto major = majorVersion(modelID);
  if (major == 3) return 1000000;
  if (major == 2) return 204800;
  return std::nullopt;
}

bool MiniMaxOpenAIProvider::derivedVision(std::string_view modelID) { return majorVersion(modelID) == 3; }

}  // namespace kivo::plugin_llm_provider_minimax
