#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "KitLLM/Records/LLMModelInfo.hpp"

namespace kivo::plugin_model_selector {

// The kind-of-model filter of the model selector: which of a provider's models the list shows.
// Membership is decided from the model id (audio and image keywords) and the model's catalogue
// record (vision, tools) alone; nothing is stored per model. Pure; any thread.
enum class ModelCategory { all, language, vision, tools, audio, image };

// The six cases in declaration order (the order of the filter chips).
inline constexpr std::array<ModelCategory, 6> allModelCategories = {ModelCategory::all,    ModelCategory::language,
                                                                    ModelCategory::vision, ModelCategory::tools,
                                                                    ModelCategory::audio,  ModelCategory::image};

inline constexpr std::array<std::string_view, 5> audioKeywords = {"tts", "asr", "audio", "realtime", "voice"};
inline constexpr std::array<std::string_view, 7> imageKeywords = {"image",  "flux",     "draw",   "dall",
                                                                  "imagen", "seedream", "cogview"};

// "all", "language", "vision", "tools", "audio", "image".
std::string_view toString(ModelCategory category);
// The case of exactly that raw value (case-sensitive); none for any other text.
std::optional<ModelCategory> modelCategoryFromString(std::string_view rawValue);
// The chip's text: the title key ("All", "Language Models", …) in the model selector's string table,
// the key itself when there is no translation.
std::string title(ModelCategory category);

// The id, lower-cased (full Unicode lower-casing), contains one of the keywords.
bool isAudioModelID(std::string_view modelID);
bool isImageModelID(std::string_view modelID);
// Whether the model belongs to the category: all always; audio and image by the id's keywords;
// vision by the record (never for an audio- or image-named model); language when it is none of
// those three; tools by the record alone.
bool includes(ModelCategory category, std::string_view modelID, const std::optional<kit_llm::LLMModelInfo>& info);

}  // namespace kivo::plugin_model_selector
