/*
 * Checks the behaviour that LLMManaging supplies to any conformer. MinimalManager overrides
 * provider lookup and a stored selection, and the tests call what the base class builds on them:
 * model ID resolution, routes, the utility route and the composed selection. Providers are put
 * straight into the manager's public map, and their info is edited in place to show what a later
 * lookup sees. The last test covers the error texts and the cancel handle on their own.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderLLMManager/LLMProviderManagerError.hpp"

using namespace kivo::provider_llm_manager;
using kivo::kit_llm::LLMModelID;
using kivo::kit_llm::LLMModelInfo;
using kivo::kit_llm::LLMProviderAPIFormat;
using kivo::kit_llm::LLMProviderInfo;
using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::LLMResponse;
using kivo::kit_llm::SuperLLMProvider;
using kivo::platform::async::Task;

namespace {

// The two strings that matter to these tests are the ID and the vision flag, which ends up as
// supportsVision on a listed route.
LLMModelInfo model(const std::string& id, bool vision = true) {
  return LLMModelInfo(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, vision, true, false,
                      std::nullopt);
}

// The info member is public and mutable, and providerInfo() returns a fresh copy of it on each
// call, so a test can edit a registered provider and have the next resolution see the edit.
class FakeProvider final : public SuperLLMProvider {
 public:
  // In the initialiser the inner name is the parameter and the outer one the member, so the
  // argument is moved into the field of the same name.
  explicit FakeProvider(LLMProviderInfo info) : info(std::move(info)) {}
  std::string id() const override { return info.id; }
  LLMProviderInfo providerInfo() const override { return info; }
  Task<LLMResponse> send(LLMRequest) override { co_return LLMResponse{}; }
  LLMProviderInfo info;
};

// The default and utility names are not added to the model list. A provider can therefore name a
// default "m" while listing nothing, which is the case that forces a synthesised entry.
LLMProviderInfo providerInfo(std::string id, std::string defaultModel, std::vector<LLMModelInfo> models,
                             std::optional<std::string> utility = std::nullopt) {
  return LLMProviderInfo(std::move(id), "Fake", "", std::move(defaultModel), std::move(models), false, std::nullopt,
                         std::nullopt, LLMProviderAPIFormat::openAI, "", std::move(utility));
}

// A conformer that provides only a registry and a selection; everything else is the contract's.
class MinimalManager final : public LLMManaging {
 public:
  // Holds FakeProvider rather than the base pointer so that tests can reach info without a cast.
  std::map<std::string, std::shared_ptr<FakeProvider>> providers;
  // Provider and name are stored apart and are public, so a test can create combinations such as a
  // provider with an empty model name.
  std::optional<std::string> selectedProvider;
  std::optional<std::string> selectedName;

  std::string id() const override { return "manager"; }
  LLMProviderInfo providerInfo() const override { return providerInfo_("manager"); }
  Task<LLMResponse> send(LLMRequest) override { co_return LLMResponse{}; }
  // The observer is dropped, so this manager announces nothing.
  std::shared_ptr<LLMManagerObserverHandle> observe(Observer) override {
    return std::make_shared<DefaultLLMManagerObserverHandle>(nullptr);
  }
  // Stays empty even when the map is filled, as does modelsForProviderID. The tests still expect
  // models to resolve, so the defaults have to find them through provider().
  std::vector<ProviderPtr> allProviders() const override { return {}; }
  // Uses find because operator[] would insert an entry and cannot be called in a const method. An
  // unknown ID gives nullptr. Declaring this overload hides the base overload that takes a model
  // ID, hence the using-declarations after it.
  ProviderPtr provider(const std::string& providerID) const override {
    const auto found = providers.find(providerID);
    return found == providers.end() ? nullptr : found->second;
  }
  using LLMManaging::provider;
  using LLMManaging::select;
  std::int64_t providerCount() const override { return static_cast<std::int64_t>(providers.size()); }
  void registerProvider(ProviderPtr) override {}
  void unregisterProvider(const std::string&) override {}
  std::optional<std::string> selectedProviderID() const override { return selectedProvider; }
  std::optional<std::string> selectedModel() const override { return selectedName; }
  std::vector<std::string> modelsForProviderID(const std::string&) const override { return {}; }
  // Stores both values unchecked and ignores the reason. Passing nullopt as the model clears the
  // name but keeps the provider.
  void select(const std::string& providerID, const std::optional<std::string>& model, ModelSelectionReason) override {
    selectedProvider = providerID;
    selectedName = model;
  }
  void notifyModelsRefreshed(const std::string&) override {}

 private:
  // The class has its own providerInfo() member, which hides the helper of that name. The leading
  // :: is needed to reach the helper at namespace scope.
  static LLMProviderInfo providerInfo_(std::string id) { return ::providerInfo(std::move(id), "", {}); }
};

// The result of make is dereferenced without a check, so call this only with a provider and name
// that form a valid ID.
LLMModelID modelID(const std::string& provider, const std::string& name) { return *LLMModelID::make(provider, name); }

}  // namespace

TEST(LLMManagerContractTest, ModelIDResolutionPrefersTheGivenThenTheDefaultThenTheFirstModel) {
  MinimalManager manager;
  manager.providers["listed"] = std::make_shared<FakeProvider>(providerInfo("listed", "", {model("a"), model("b")}));
  manager.providers["default-only"] = std::make_shared<FakeProvider>(providerInfo("default-only", "m", {}));
  manager.providers["empty"] = std::make_shared<FakeProvider>(providerInfo("empty", "", {}));

  // The default is an empty string, which counts as no default, so the first listed model "a" is
  // taken.
  EXPECT_EQ(manager.resolveModelID("listed", std::nullopt), modelID("listed", "a"));
  EXPECT_EQ(manager.resolveModelID("listed", "b"), modelID("listed", "b"));
  EXPECT_EQ(manager.resolveModelID("listed", "c"), std::nullopt) << "no fallback for an unknown preferred model";
  // Nothing is listed here, yet the default "m" is enough to give an ID.
  EXPECT_EQ(manager.resolveModelID("default-only", std::nullopt), modelID("default-only", "m"));
  EXPECT_EQ(manager.resolveModelID("default-only", "x"), std::nullopt);
  EXPECT_EQ(manager.resolveModelID("empty", std::nullopt), std::nullopt);
  // provider() returns nullptr for this ID, and resolution has to turn that into nullopt.
  EXPECT_EQ(manager.resolveModelID("missing", std::nullopt), std::nullopt);
}

TEST(LLMManagerContractTest, RoutesUseTheListedEntryOrSynthesiseOneForTheDefaultModel) {
  MinimalManager manager;
  // Only "a" is listed. "m" is both the default and the recommended utility model but has no entry
  // of its own.
  manager.providers["p"] = std::make_shared<FakeProvider>(providerInfo("p", "m", {model("a", false)}, "m"));

  const auto listed = manager.resolveRoute(modelID("p", "a"));
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->providerID, "p");
  EXPECT_EQ(listed->modelName, "a");
  EXPECT_FALSE(listed->modelInfo.supportsVision);

  // "m" has no listed entry, so the route gets one made from the name: the display name is "m",
  // streaming and tools are on, vision is off.
  const auto synthesised = manager.resolveRoute(modelID("p", "m"));
  ASSERT_TRUE(synthesised.has_value());
  EXPECT_EQ(synthesised->modelInfo.displayName, "m");
  EXPECT_TRUE(synthesised->modelInfo.supportsStreaming);
  EXPECT_TRUE(synthesised->modelInfo.supportsTools);
  EXPECT_FALSE(synthesised->modelInfo.supportsVision);

  EXPECT_FALSE(manager.resolveRoute(modelID("p", "z")));
  // The four IDs cover a listed model, an unlisted default, an unknown model and an unknown
  // provider. hasRoute must agree with resolveRoute on each.
  for (const auto& id : {modelID("p", "a"), modelID("p", "m"), modelID("p", "z"), modelID("gone", "a")}) {
    EXPECT_EQ(manager.hasRoute(id), manager.resolveRoute(id).has_value()) << id.rawValue();
  }
  // Provider "p" is registered, but lookup by model ID also needs a route for the model, so "z"
  // yields null.
  EXPECT_FALSE(manager.provider(modelID("p", "z")));
  EXPECT_TRUE(manager.provider(modelID("p", "a")));
  EXPECT_FALSE(manager.utilityModelRoute("p")) << "the utility model must be listed, the default is not enough";

  // Editing the registered provider is enough: the utility route is worked out from the current
  // info, and "a" is listed.
  manager.providers["p"]->info.recommendedUtilityModel = "a";
  ASSERT_TRUE(manager.utilityModelRoute("p"));
  EXPECT_EQ(manager.utilityModelRoute("p")->modelName, "a");

  const auto before = manager.resolveRoute(modelID("p", "a"));
  manager.providers["p"]->info.description = "changed";
  // Both routes name "p" and "a", so they differ only because route equality takes the provider's
  // description into account.
  EXPECT_NE(manager.resolveRoute(modelID("p", "a")), before) << "a route carries the description it was built with";
}

TEST(LLMManagerContractTest, SelectionDefaultsComposeTheModelID) {
  MinimalManager manager;
  EXPECT_FALSE(manager.selectedModelID());
  // This overload takes a whole model ID and has to arrive at the three-argument override, which
  // stores "p" and "m" separately.
  manager.select(modelID("p", "m"), ModelSelectionReason::userSelected);
  EXPECT_EQ(manager.selectedModelID(), modelID("p", "m"));
  // The provider is still "p", but an empty name cannot form a model ID, so the selection reads as
  // none.
  manager.selectedName = "";
  EXPECT_FALSE(manager.selectedModelID());
}

TEST(LLMManagerContractTest, ErrorsAndHandles) {
  // what() points into a temporary error, which lives until the end of the full expression, long
  // enough for the comparison.
  EXPECT_STREQ(LLMProviderManagerError::providerNotFound("abc").what(), "LLM provider 未注册: abc");
  EXPECT_STREQ(LLMProviderManagerError::modelNotFound("kivo-model-v1:a:b").what(),
               "LLM model ID 未注册: kivo-model-v1:a:b");
  EXPECT_STREQ(LLMProviderManagerError::emptyProviderID().what(), "LLM provider 声明的 id 为空");
  EXPECT_STREQ(LLMProviderManagerError::noProviderConfigured().what(), "没有已注册的 LLM provider");
  // Same kind of error, different ID: equality has to compare the payload too.
  EXPECT_NE(LLMProviderManagerError::providerNotFound("a"), LLMProviderManagerError::providerNotFound("b"));

  int cancellations = 0;
  DefaultLLMManagerObserverHandle handle([&] { ++cancellations; });
  handle.cancel();
  handle.cancel();
  EXPECT_EQ(cancellations, 1);
  {
    // Leaving the scope destroys this handle without a cancel. The count stays at 1, so
    // destruction does not run the callback.
    DefaultLLMManagerObserverHandle dropped([&] { ++cancellations; });
  }
  EXPECT_EQ(cancellations, 1);
}
