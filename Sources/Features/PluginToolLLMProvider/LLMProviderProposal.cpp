/*
 * Carries a proposal through plain text: a record is written as a fenced JSON block, and the same
 * record is read back out of a longer text that contains such a block. Writing and reading depend
 * on each other, because the scan ends a block at the next run of three backticks and the writer
 * therefore leaves no backtick inside the JSON. Reading finds the blocks first and decodes them
 * afterwards, from the last to the first. Text that does not decode gives no proposal rather than
 * an exception.
 */
#include "PluginToolLLMProvider/LLMProviderProposal.hpp"

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_tool_llm_provider {

using platform::json::Json;
using plugin_llm_manager::UserDefinedCloudModel;

namespace {

// The opening fence begins with the closing one, so the scan for an end also stops at the next
// opening fence.
constexpr std::string_view openingFence = "```json";
constexpr std::string_view closingFence = "```";

std::optional<LLMProviderProposal> decoded(const std::string& block) {
  using platform::json::require;
  try {
    const auto object = platform::json::parse(block);
    LLMProviderProposal proposal;
    proposal.id = require<std::string>(object, "id");
    proposal.displayName = require<std::string>(object, "displayName");
    proposal.providerDescription = require<std::string>(object, "providerDescription");
    proposal.baseURL = require<std::string>(object, "baseURL");
    proposal.apiFormatRawValue = require<std::string>(object, "apiFormatRawValue");
    proposal.defaultModel = require<std::string>(object, "defaultModel");
    const auto* models = platform::json::detail::findMember(object, "models");
    // An empty array passes and gives a proposal without models; a missing key or another type
    // rejects the whole block.
    if (models == nullptr || !models->is_array()) return std::nullopt;
    for (const auto& model : *models) proposal.models.push_back(UserDefinedCloudModel::decode(model));
    proposal.websiteURLString = platform::json::getOptional<std::string>(object, "websiteURLString");
    return proposal;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

kit_llm::LLMProviderAPIFormat LLMProviderProposal::apiFormat() const {
  // The fallback affects only this answer: with "foo" the format is openAI, while fencedJSON still
  // writes "foo".
  return kit_llm::llmProviderAPIFormatFromString(apiFormatRawValue).value_or(kit_llm::LLMProviderAPIFormat::openAI);
}

std::string LLMProviderProposal::fencedJSON() const {
  Json models = Json::array();
  for (const auto& model : this->models) models.push_back(model.encoded());
  Json object{{"id", id},
              {"displayName", displayName},
              {"providerDescription", providerDescription},
              {"baseURL", baseURL},
              {"apiFormatRawValue", apiFormatRawValue},
              {"defaultModel", defaultModel},
              {"models", std::move(models)}};
  platform::json::setOptional(object, "websiteURLString", websiteURLString);
  std::string json;
  try {
    json = platform::json::dump(object);
  } catch (const std::exception&) {
    return {};
  }
  // A backtick only ever stands inside a string here, where "\u0060" reads back as the same text.
  std::string escaped;
  // A lower bound: each backtick grows from one character to six, so a three-character "a`b"
  // becomes eight.
  escaped.reserve(json.size());
  for (const char c : json) {
    if (c == '`') {
      escaped += "\\u0060";
    } else {
      escaped += c;
    }
  }
  return std::string(openingFence) + "\n" + escaped + "\n" + std::string(closingFence);
}

std::vector<std::string> LLMProviderProposal::jsonBlocks(std::string_view text) {
  std::vector<std::string> blocks;
  std::size_t from = 0;
  for (;;) {
    const auto open = text.find(openingFence, from);
    if (open == std::string_view::npos) break;
    const auto start = open + openingFence.size();
    const auto close = text.find(closingFence, start);
    if (close == std::string_view::npos) break;
    auto block = platform::unicode::trimWhitespaceAndNewlines(text.substr(start, close - start));
    if (!block.empty()) blocks.push_back(std::move(block));
    // Resumes on the closing fence, not after it, so a "```json" that ended this block can still
    // open the next.
    from = close;
  }
  return blocks;
}

std::optional<LLMProviderProposal> LLMProviderProposal::fromToolResultText(std::string_view text) {
  const auto blocks = jsonBlocks(text);
  // With three blocks of which the last is not a proposal, the second is tried next.
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
    if (auto proposal = decoded(*block)) return proposal;
  }
  return std::nullopt;
}

}  // namespace kivo::plugin_tool_llm_provider
