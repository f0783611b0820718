/*
 * Checks which categories a model is listed under, and how categories turn into strings and back.
 * The table test gathers the full set of categories that accept an id and its optional record,
 * then compares whole sets, so an unwanted category fails just like a missing one. The second test
 * fixes the order of the category list and the strict parsing of names.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PluginModelSelector/ModelCategory.hpp"

namespace {

using kivo::kit_llm::LLMModelInfo;
using namespace kivo::plugin_model_selector;

LLMModelInfo record(std::string id, bool vision, bool tools) {
  return LLMModelInfo(std::move(id), std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, vision, tools, false,
                      std::nullopt);
}

std::set<ModelCategory> categoriesOf(const std::string& id, const std::optional<LLMModelInfo>& info) {
  std::set<ModelCategory> found;
  for (const auto category : allModelCategories)
    if (includes(category, id, info)) found.insert(category);
  return found;
}

TEST(ModelCategoryTests, MembershipFollowsTheIdsKeywordsAndTheRecord) {
  using C = ModelCategory;
  struct Case {
    std::string id;
    std::optional<LLMModelInfo> info;
    std::set<ModelCategory> expected;
  };
  // Keywords count anywhere in the id: "watts-7b" is audio through the "tts" inside it, and
  // "drawbridge-13b" is image through "draw". The id argument decides, not the record's own id
  // "x". Language is expected just where neither a keyword nor a capability applies, as for
  // "plain".
  const std::vector<Case> cases{
      {"GPT-4o-Realtime-Preview", record("x", true, false), {C::all, C::audio}},
      {"DALL-E-3", std::nullopt, {C::all, C::image}},
      {"Seedream-3.0", std::nullopt, {C::all, C::image}},
      {"whisper-1", std::nullopt, {C::all, C::language}},
      {"watts-7b", std::nullopt, {C::all, C::audio}},
      {"drawbridge-13b", std::nullopt, {C::all, C::image}},
      {"voice-image-1", std::nullopt, {C::all, C::audio, C::image}},
      {"gpt-4o", record("gpt-4o", true, true), {C::all, C::vision, C::tools}},
      {"tts-tools", record("tts-tools", false, true), {C::all, C::audio, C::tools}},
      {"plain", record("plain", false, false), {C::all, C::language}},
      {"Whisper-VOICE-Ω", std::nullopt, {C::all, C::audio}},  // the id is lower-cased first
  };
  for (const auto& c : cases) EXPECT_EQ(categoriesOf(c.id, c.info), c.expected) << c.id;
}

TEST(ModelCategoryTests, RawValuesAndOrder) {
  ASSERT_EQ(allModelCategories.size(), 6u);
  EXPECT_EQ(allModelCategories.front(), ModelCategory::all);
  EXPECT_EQ(allModelCategories.back(), ModelCategory::image);
  // Each name must parse back to its own category. Parsing is case-sensitive, and an unknown or
  // empty string gives nullopt, not a default.
  for (const auto category : allModelCategories) EXPECT_EQ(modelCategoryFromString(toString(category)), category);
  EXPECT_EQ(modelCategoryFromString("Vision"), std::nullopt);
  EXPECT_EQ(modelCategoryFromString(""), std::nullopt);
  EXPECT_EQ(title(ModelCategory::language), "Language Models");  // no translation: the key
}

}  // namespace
