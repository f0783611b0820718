#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMProviderAPIFormat.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderConfiguration.hpp"

namespace kivo::plugin_llm_provider_settings {

// The editable fields of the custom provider editor, made from a stored configuration and turned
// back into one for the store's save. The form never refuses input: checking is the store's job.
struct CustomCloudProviderForm {
  std::string displayName;
  std::string description;
  std::string baseURL;
  kit_llm::LLMProviderAPIFormat apiFormat = kit_llm::LLMProviderAPIFormat::openAI;
  std::string modelIDsText;  // model ids separated by line feeds or commas
  std::string websiteURL;

  CustomCloudProviderForm() = default;
  // The stored values, the model ids one per line; an unknown format shows as chat completions.
  explicit CustomCloudProviderForm(const plugin_llm_manager::UserDefinedCloudProviderConfiguration& configuration);

  // The pieces of `modelIDsText` between line feeds and commas, trimmed, blanks dropped, in order,
  // duplicates kept. A carriage return is no separator.
  std::vector<std::string> modelIDs() const;
  // A configuration of the listed ids: a model already in `existing` keeps its attributes, a new
  // one gets its id as name, no context window, no vision and tools; the existing default survives
  // while listed, else the first id. Id: the existing one, else "user-" and a new lower-case UUID.
  // Name, description and endpoint go as typed (the store trims them).
  plugin_llm_manager::UserDefinedCloudProviderConfiguration makeConfiguration(
      const std::optional<plugin_llm_manager::UserDefinedCloudProviderConfiguration>& existing) const;

  friend bool operator==(const CustomCloudProviderForm&, const CustomCloudProviderForm&) = default;
};

}  // namespace kivo::plugin_llm_provider_settings
