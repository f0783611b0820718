/*
 * Decides which filter categories a model falls into and supplies the names of those categories.
 * Both string tables are indexed by the enum's numeric value, while includes combines two keyword
 * tests on the id with the flags of the record. Categories can overlap, so a model may appear
 * under several chips.
 */
#include "PluginModelSelector/ModelCategory.hpp"

#include <algorithm>

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"

namespace kivo::plugin_model_selector {

namespace {

// Both tables must keep the order of ModelCategory: vision has the value 2 and so reads "vision"
// and "Vision Models".
constexpr std::array<std::string_view, 6> rawValues = {"all", "language", "vision", "tools", "audio", "image"};
constexpr std::array<std::string_view, 6> titleKeys = {"All",         "Language Models", "Vision Models",
                                                       "Tool Models", "Audio Models",    "Image Models"};

template <std::size_t N>
bool containsKeyword(std::string_view modelID, const std::array<std::string_view, N>& keywords) {
  // The id is lower-cased but the keywords are not, so they must be written in lower case. A match
  // anywhere counts: "My-TTS-1" becomes "my-tts-1" and contains "tts".
  const std::string lowered = platform::unicode::lowercased(modelID);
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view keyword) { return lowered.find(keyword) != std::string::npos; });
}

}  // namespace

std::string_view toString(ModelCategory category) { return rawValues[static_cast<std::size_t>(category)]; }

std::optional<ModelCategory> modelCategoryFromString(std::string_view rawValue) {
  return platform::foundation::caseNamed(allModelCategories, rawValue);
}

std::string title(ModelCategory category) {
  return modelSelectorLocalized(titleKeys[static_cast<std::size_t>(category)]);
}

bool isAudioModelID(std::string_view modelID) { return containsKeyword(modelID, audioKeywords); }

bool isImageModelID(std::string_view modelID) { return containsKeyword(modelID, imageKeywords); }

bool includes(ModelCategory category, std::string_view modelID, const std::optional<kit_llm::LLMModelInfo>& info) {
  const bool audio = isAudioModelID(modelID);
  const bool image = isImageModelID(modelID);
  // A model without a record counts as having no vision, so it lands under language unless its id
  // holds a keyword.
  const bool vision = info && info->supportsVision;
  switch (category) {
    case ModelCategory::all:
      return true;
    case ModelCategory::language:
      return !audio && !image && !vision;
    case ModelCategory::vision:
      return vision && !audio && !image;
    case ModelCategory::tools:
      // The id plays no part here, so a vision model that supports tools is listed under both.
      return info && info->supportsTools;
    case ModelCategory::audio:
      return audio;
    case ModelCategory::image:
      return image;
  }
  return false;
}

}  // namespace kivo::plugin_model_selector
