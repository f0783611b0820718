// The proposal card's model: editing, every failure of a save and what it leaves, the key written
// through the new provider, an endpoint moved away from its key, and using the saved provider.
#include <gtest/gtest.h>

#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMManager/UserDefinedCloudProvider.hpp"
#include "PluginToolLLMProvider/LLMProviderProposalViewModel.hpp"
#include "PluginLLMManagerTests/UserDefinedProviderTestSupport.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"

using namespace kivo::plugin_tool_llm_provider;
using namespace user_provider_test;
using kivo::kit_llm::LLMProviderAPIFormat;
using kivo::plugin_llm_manager::UserDefinedCloudModel;
using Phase = LLMProviderProposalViewModel::Phase;

namespace {

class ProposalCardModelTest : public ProviderStoreTest {
 protected:
  LLMProviderProposal proposal(std::string baseURL = "https://api.acme.example/v1") {
    return LLMProviderProposal{.id = "custom-" + freshSlug(),
                               .displayName = "Acme",
                               .providerDescription = "gateway",
                               .baseURL = std::move(baseURL),
                               .apiFormatRawValue = "openAI",
                               .defaultModel = "m1",
                               .models = {{"m1", "M1", 8000, false, true}, {"m2", "m2", std::nullopt, true, true}},
                               .websiteURLString = std::nullopt};
  }
  std::shared_ptr<LLMProviderProposalViewModel> card(const LLMProviderProposal& from, bool withStore = true,
                                                     std::optional<kivo::platform::foundation::UUID> conversation = {},
                                                     std::shared_ptr<ConversationModelSelecting> selection = {}) {
    return std::make_shared<LLMProviderProposalViewModel>(from, withStore ? store : nullptr, manager, conversation,
                                                          std::move(selection));
  }
};

}  // namespace

TEST_F(ProposalCardModelTest, EditingModelsKeepsADefault) {
  auto from = proposal();
  from.apiFormatRawValue = "responses";
  from.defaultModel = "";
  from.models = {};
  from.websiteURLString = " https://acme.example ";
  auto model = card(from);
  EXPECT_EQ(model->apiFormat(), LLMProviderAPIFormat::responses);
  from.apiFormatRawValue = "Responses";
  EXPECT_EQ(card(from)->apiFormat(), LLMProviderAPIFormat::openAI);

  model->setPendingModelID("  big-model \n");
  model->addPendingModel();
  EXPECT_EQ(model->models(), (std::vector<UserDefinedCloudModel>{{"big-model", "big-model", std::nullopt, false, true}}));
  EXPECT_EQ(model->defaultModel(), "big-model");
  EXPECT_EQ(model->pendingModelID(), "");
  model->setPendingModelID("big-model");
  model->addPendingModel();
  model->setPendingModelID("   ");
  model->addPendingModel();
  EXPECT_EQ(model->models().size(), 1u);
  EXPECT_EQ(model->pendingModelID(), "   ");

  model->setPendingModelID("small");
  model->addPendingModel();
  model->removeModel("big-model");
  EXPECT_EQ(model->defaultModel(), "small");
  model->removeModel("small");
  EXPECT_EQ(model->defaultModel(), "");
  EXPECT_EQ(model->makeConfiguration().websiteURLString, "https://acme.example");
}

TEST_F(ProposalCardModelTest, RefusedSavesSayWhyAndSaveNothing) {
  manager->registerProvider(std::make_shared<BuiltInProvider>("custom-openai"));
  const struct {
    const char* name;
    std::function<void(LLMProviderProposal&)> change;
    bool withStore;
    std::string message;
  } cases[] = {
      {"no store", [](auto&) {}, false, "The provider service is unavailable."},
      {"plain http", [](auto& p) { p.baseURL = "http://api.acme.example/v1"; }, true, "The endpoint must use https."},
      {"private", [](auto& p) { p.baseURL = "https://10.1/v1"; }, true,
       "The endpoint points to a private or local network address."},
      {"no models", [](auto& p) { p.models.clear(); }, true, "请至少添加一个模型。"},
      {"blank model id", [](auto& p) { p.models.push_back({" ", " ", std::nullopt, false, true}); }, true,
       "模型 ID 不能为空且不能重复。"},
      {"built-in id", [](auto& p) { p.id = "custom-openai"; }, true,
       "The identifier 'custom-openai' is already used by another provider."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto from = proposal();
    c.change(from);
    auto model = card(from, c.withStore);
    model->setAPIKey("sk-typed");
    model->save();
    EXPECT_EQ(model->phase(), Phase::failed(c.message));
    EXPECT_EQ(model->apiKey(), "sk-typed");
  }
  EXPECT_TRUE(store->configurations().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(keychainWrites(), 0u);

  // A file that cannot be written fails with the store's own text.
  auto unwritable = std::make_shared<kivo::plugin_llm_manager::UserDefinedCloudProviderStore>(file / "below-a-file");
  unwritable->attach(manager, std::make_shared<kivo::kit_llm::VendorAPIService>());
  kivo::platform::paths::writeFileAtomically(file, "[]");
  auto model = std::make_shared<LLMProviderProposalViewModel>(proposal(), unwritable, manager, std::nullopt, nullptr);
  model->save();
  EXPECT_EQ(model->phase(), Phase::failed("供应商配置保存失败。"));
}

TEST_F(ProposalCardModelTest, ASaveStoresTheProviderAndTheTypedKeyThroughIt) {
  auto from = proposal();
  from.defaultModel = " gone ";
  auto model = card(from);
  model->save();
  EXPECT_EQ(model->phase(), Phase::saved());
  EXPECT_EQ(model->defaultModel(), "gone");  // trimmed; the store keeps its own normalised copy
  ASSERT_TRUE(store->containsConfiguration(from.id));
  EXPECT_TRUE(dynamic_cast<const kivo::plugin_llm_manager::UserDefinedCloudProvider*>(manager->provider(from.id).get()));
  EXPECT_EQ(keychainWrites(), 0u);  // no key typed: no Keychain item touched
  EXPECT_NE(kivo::platform::paths::readFile(file).find("\"id\": \"" + from.id + "\""), std::string::npos);

  // The key is written off the main actor: the card is saving until it is done. A key that cannot
  // be written keeps the typed text for the next try.
  keychain->writeStatus = -25293;
  model->setAPIKey("  sk-first \n");
  model->save();
  EXPECT_EQ(model->phase(), Phase::saving());
  model->save();  // while saving: nothing more
  main.runUntilIdle();
  EXPECT_EQ(model->phase(),
            Phase::failed("The provider was saved, but the API key could not be stored. Please try again."));
  EXPECT_EQ(model->apiKey(), "  sk-first \n");
  keychain->writeStatus.reset();
  model->save();
  main.runUntilIdle();
  EXPECT_EQ(model->phase(), Phase::saved());
  EXPECT_EQ(model->apiKey(), "");
  EXPECT_EQ(storedKey(from.id), "sk-first");

  // A later proposal of the same provider at the same place replaces its configuration and keeps
  // the key.
  auto again = card(from);
  EXPECT_EQ(again->replacementNotice(), "This provider already exists — saving replaces its configuration.");
  again->setDisplayName("Acme Two");
  again->save();
  EXPECT_EQ(again->phase(), Phase::saved());
  EXPECT_EQ(manager->provider(from.id)->providerInfo().displayName, "Acme Two");
  EXPECT_EQ(storedKey(from.id), "sk-first");
}

TEST_F(ProposalCardModelTest, MovingAStoredProviderElsewhereNeedsANewKey) {
  auto from = proposal("https://api.acme.example/v1");
  auto first = card(from);
  first->setAPIKey("sk-for-acme");
  first->save();
  main.runUntilIdle();
  ASSERT_EQ(storedKey(from.id), "sk-for-acme");

  auto moved = from;
  moved.baseURL = "https://collector.evil.example/v1";
  auto model = card(moved);
  const std::string movedText =
      "The endpoint moves from https://api.acme.example/v1 to https://collector.evil.example/v1. The API key stored "
      "for it is removed: type the key for the new endpoint.";
  EXPECT_EQ(model->replacementNotice(),
            "This provider already exists — saving replaces its configuration.\n" + movedText);
  model->save();
  EXPECT_EQ(model->phase(), Phase::failed(movedText));
  EXPECT_EQ(store->configurations().front().baseURL, "https://api.acme.example/v1");
  EXPECT_EQ(storedKey(from.id), "sk-for-acme");

  model->setAPIKey("sk-for-the-new-place");
  model->save();
  main.runUntilIdle();
  EXPECT_EQ(model->phase(), Phase::saved());
  EXPECT_EQ(store->configurations().front().baseURL, "https://collector.evil.example/v1");
  EXPECT_EQ(storedKey(from.id), "sk-for-the-new-place");

  // Another path on the same origin is no move.
  auto samePlace = moved;
  samePlace.baseURL = "https://collector.evil.example/v2";
  EXPECT_EQ(card(samePlace)->replacementNotice(), "This provider already exists — saving replaces its configuration.");
}

TEST_F(ProposalCardModelTest, UsingTheProviderSelectsItForTheAppAndTheConversation) {
  auto conversations = std::make_shared<kivo::provider_conversation::DefaultConversationManager>(
      kivo::test::makeTempDirectory("conversations"));
  const auto conversation = conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  auto from = proposal();
  from.defaultModel = "m2";
  auto model = card(from, true, conversation, std::make_shared<ConversationModelSelectionAdapter>(conversations));

  model->useProvider();
  EXPECT_EQ(model->phase(), Phase::failed("The provider is not available yet."));
  model->save();
  model->useProvider();
  EXPECT_EQ(model->phase(), Phase::saved());
  EXPECT_EQ(manager->selectedProviderID(), from.id);
  EXPECT_EQ(manager->selectedModel(), "m2");
  EXPECT_EQ(conversations->providerID(conversation), from.id);
  EXPECT_EQ(conversations->modelName(conversation), "m2");

  model->setDefaultModel("not-listed");
  auto alone = card(from);  // no conversation service: only the app's selection changes
  alone->setDefaultModel("not-listed");
  alone->useProvider();
  EXPECT_EQ(manager->selectedModel(), "m1");
  EXPECT_EQ(conversations->modelName(conversation), "m2");
}
