#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_user_models::testing {

inline kit_llm::LLMModelInfo modelInfo(std::string id, std::optional<std::int64_t> context = std::nullopt,
                                       std::string displayName = "") {
  return kit_llm::LLMModelInfo(std::move(id), std::move(displayName), context, std::nullopt, std::nullopt, false, false,
                               true, false, std::nullopt);
}

inline std::vector<std::string> idsOf(const std::vector<kit_llm::LLMModelInfo>& models) {
  std::vector<std::string> ids;
  for (const auto& model : models) ids.push_back(model.id);
  return ids;
}

// The names in a directory, sorted.
inline std::vector<std::string> entriesOf(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kivo::kit_user_models::testing
