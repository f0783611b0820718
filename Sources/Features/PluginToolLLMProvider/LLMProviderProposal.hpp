#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMProviderAPIFormat.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderConfiguration.hpp"

namespace kivo::plugin_tool_llm_provider {

// One provider the agent proposes, carried from the tool to the card inside the tool's result text
// as a fenced JSON block, so that the card can be rebuilt from the stored call at any time.
struct LLMProviderProposal {
  std::string id;  // "custom-" + a slug of the name; the id of the provider once saved
  std::string displayName;
  std::string providerDescription;  // empty when none
  std::string baseURL;              // as the agent wrote it, trimmed
  std::string apiFormatRawValue;    // "openAI", "anthropic" or "responses"
  std::string defaultModel;         // may be empty
  std::vector<plugin_llm_manager::UserDefinedCloudModel> models;
  std::optional<std::string> websiteURLString;

  // The format of `apiFormatRawValue`; chat completions for any other text.
  kit_llm::LLMProviderAPIFormat apiFormat() const;
  // "```json", a line break, the compact JSON object, a line break, "```" (no final line break);
  // empty when the record cannot be written. A backtick inside a value is written "\u0060", so no
  // name or model id can close the fence early.
  std::string fencedJSON() const;
  // The trimmed, non-empty contents of every "```json" … "```" block, in order; a block without
  // its closing fence is dropped.
  static std::vector<std::string> jsonBlocks(std::string_view text);
  // The proposal of the last block that decodes (every key but "websiteURLString" required), or none.
  static std::optional<LLMProviderProposal> fromToolResultText(std::string_view text);

  friend bool operator==(const LLMProviderProposal&, const LLMProviderProposal&) = default;
};

}  // namespace kivo::plugin_tool_llm_provider
