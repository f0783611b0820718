/*
 * Checks the provider that joins a vendor's built-in models with those a user has saved. Saved
 * models go through the provider into its store, and the joined list is formed on reading, so the
 * built-in info stays intact and a reset brings it back. The tests compare the list with the
 * lookups by id, then follow saved models from one provider to another through a shared directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "KitLLM/Service/VendorAPIService.hpp"
#include "KitUserModels/UserModelEditableProvider.hpp"
#include "UserModelsFixture.hpp"

namespace kivo::kit_user_models::testing {
namespace {

namespace fs = std::filesystem;
using kit_llm::LLMModelInfo;
using Ids = std::vector<std::string>;

// Each provider starts without a configured directory, so what a test saves stays in that
// provider's memory until it configures one.
std::shared_ptr<UserModelEditableProvider> makeProvider(std::vector<LLMModelInfo> builtIn) {
  kit_llm::LLMProviderInfo info("vendor", "Vendor", "", builtIn.empty() ? "" : builtIn.front().id, std::move(builtIn),
                                false, std::nullopt, std::nullopt, kit_llm::LLMProviderAPIFormat::openAI, "",
                                std::nullopt);
  return std::make_shared<UserModelEditableProvider>(std::move(info), std::make_shared<kit_llm::VendorAPIService>(),
                                                     std::string(UserModelStore::defaultFileName));
}

TEST(UserModelEditableProvider, MergesTheUsersModelsBehindTheRemainingBuiltInOnes) {
  struct Case {
    const char* name;
    Ids builtIn;
    Ids saved;  // in the order saved
    Ids expected;
  };
  // The expected list is the built-in models whose ids were not saved, followed by the saved ones.
  // In the last row, saving u1, u2 and u1 again removes the first u1 and appends the new one,
  // which gives b1, u2, u1.
  const Case cases[] = {
      {"no user models", {"b1", "b2", "b3"}, {}, {"b1", "b2", "b3"}},
      {"a built-in id replaced", {"b1", "b2", "b3"}, {"b2"}, {"b1", "b3", "b2"}},
      {"duplicate built-ins both go", {"b1", "dup", "dup"}, {"dup"}, {"b1", "dup"}},
      {"new ids keep their saved order", {"b1"}, {"u1", "u2"}, {"b1", "u1", "u2"}},
      {"saving again moves behind", {"b1"}, {"u1", "u2", "u1"}, {"b1", "u2", "u1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LLMModelInfo> builtIn;
    for (const auto& id : c.builtIn) builtIn.push_back(modelInfo(id, 1000));
    auto provider = makeProvider(builtIn);
    // The saved size 8192 differs from the built-in 1000, so the comparisons below can tell a
    // user's entry from the built-in one with the same id.
    for (const auto& id : c.saved) provider->saveUserModel(modelInfo(id, 8192));
    const auto models = provider->models();
    EXPECT_EQ(idsOf(models), c.expected);
    // The lookup by id finds what the list holds first under that id, and nothing else.
    for (const auto& id : {"b1", "b2", "b3", "dup", "u1", "u2", "absent"}) {
      // Searches the joined list independently of the provider; ids the row does not use must give
      // no model, not an error.
      const auto listed = std::find_if(models.begin(), models.end(), [&](const auto& model) { return model.id == id; });
      EXPECT_EQ(provider->listedModel(id), listed == models.end() ? std::nullopt : std::optional(*listed)) << id;
      EXPECT_EQ(provider->listsModel(id), listed != models.end()) << id;
    }
    EXPECT_EQ(provider->providerInfo().models, builtIn);  // the stored info is never changed
    // Replaced built-in models return as well, duplicates included, because saving had only hidden
    // them.
    provider->resetUserModels();
    EXPECT_EQ(provider->models(), builtIn);
  }
}

TEST(UserModelEditableProvider, AUserModelResolvesToTheUsersValues) {
  auto provider = makeProvider({modelInfo("gpt", 1000)});
  // The saved model shares the built-in id, so it takes the place of that entry and the list keeps
  // one model.
  provider->saveUserModel(modelInfo("gpt", 8192, "Mine"));
  const auto models = provider->models();
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].displayName, "Mine");
  EXPECT_EQ(models[0].contextWindowSize, 8192);
  EXPECT_TRUE(models[0].supportsStreaming);
  EXPECT_TRUE(models[0].supportsTools);
  EXPECT_EQ(provider->userModelIDs(), (std::set<std::string>{"gpt"}));
}

TEST(UserModelEditableProvider, ModelsLiveInTheConfiguredDirectoryOrForTheRunOnly) {
  const fs::path directory = test::makeTempDirectory();
  auto first = makeProvider({modelInfo("b")});
  first->configureUserModelsDirectory(directory);
  first->saveUserModel(modelInfo("kept"));
  auto second = makeProvider({modelInfo("b")});
  // The second provider shares nothing with the first but the directory, so "kept" can only come
  // from the file.
  second->configureUserModelsDirectory(directory);
  EXPECT_EQ(idsOf(second->models()), (Ids{"b", "kept"}));

  auto withoutStorage = makeProvider({modelInfo("b")});
  // Having no directory is a valid setting: saving still works and the model is held in memory.
  withoutStorage->configureUserModelsDirectory(std::nullopt);
  withoutStorage->saveUserModel(modelInfo("run-only"));
  EXPECT_EQ(idsOf(withoutStorage->userModels()), (Ids{"run-only"}));
  EXPECT_EQ(idsOf(makeProvider({})->userModels()), Ids{});  // the next start has none
}

TEST(UserModelEditableProvider, FileNamesByProvider) {
  // The ending of an id does not settle the name by itself: "xiaomi-api" gets a file of its own,
  // while "zhipu-api" shares the general name with "aliyun". Changing a result here would make the
  // provider look for saved models under another name.
  EXPECT_EQ(UserModelEditableProvider::fileNameFor("aliyun-tokenplan"), "custom-models-tokenplan.json");
  EXPECT_EQ(UserModelEditableProvider::fileNameFor("stepfun-platform"), "custom-models-platform.json");
  EXPECT_EQ(UserModelEditableProvider::fileNameFor("xiaomi-api"), "custom-models-api.json");
  EXPECT_EQ(UserModelEditableProvider::fileNameFor("zhipu"), "custom-models-coding-plan.json");
  EXPECT_EQ(UserModelEditableProvider::fileNameFor("zhipu-api"), "custom-models.json");
  EXPECT_EQ(UserModelEditableProvider::fileNameFor("aliyun"), "custom-models.json");
}

}  // namespace
}  // namespace kivo::kit_user_models::testing
