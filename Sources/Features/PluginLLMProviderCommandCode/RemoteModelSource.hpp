#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kit_llm {
class VendorAPIService;
}

namespace kivo::plugin_llm_provider_command_code {

// Where a provider's model list comes from: GET `endpoint` (60 s, with "Authorization: Bearer
// <key>" only when a key is given), answered by {"data": [{"id", "name"?, "context_length" |
// "contextLength"?}, ...]}. Entries keep the answer's order; those without a usable id are skipped.
struct RemoteModelSource {
  std::string endpoint;
  std::optional<std::string> apiKeyStorageKey;

  // The service's errors pass unchanged; an answer that is not JSON, has no usable "data" list or
  // no usable entry fails with VendorAPIError::decodingFailed.
  platform::async::Task<std::vector<kit_llm::LLMModelInfo>> fetchModels(
      std::optional<std::string> apiKey, std::shared_ptr<kit_llm::VendorAPIService> service) const;

  // The list of an answer body, with the failures of `fetchModels`.
  static std::vector<kit_llm::LLMModelInfo> parseModels(std::string_view body);

  // A model the service names: streaming and tools, no vision, nothing else known.
  static kit_llm::LLMModelInfo remoteModel(std::string id, std::optional<std::string> displayName,
                                           std::optional<std::int64_t> contextWindowSize);

  friend bool operator==(const RemoteModelSource&, const RemoteModelSource&) = default;
};

}  // namespace kivo::plugin_llm_provider_command_code
