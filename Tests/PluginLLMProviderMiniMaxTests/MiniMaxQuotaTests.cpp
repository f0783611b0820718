/*
 * Checks which provider id the quota capability treats as current and when it reports a change.
 * The fixture joins a real DefaultLLMManager, holding a stub provider and the MiniMax one, to a
 * real DefaultConversationManager; tests move the selection in either and read the ids collected
 * in `reported`. The selected conversation's model comes first, with the manager's selection as
 * the fallback. The stub counts reads of its model list, which shows how often the provider was
 * worked out. The later tests cover cancelling, stopping, and the observer that passes the id on
 * to a gate and two callbacks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MiniMaxTestSupport.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxOpenAIProvider.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxQuotaCapability.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxSelectionGate.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"

namespace {

using kivo::kit_llm::LLMModelInfo;
using kivo::plugin_llm_provider_minimax::MiniMaxOpenAIProvider;
using kivo::plugin_llm_provider_minimax::MiniMaxQuotaCapabilityAdapter;
using kivo::plugin_llm_provider_minimax::MiniMaxSelectionGate;
using kivo::plugin_llm_provider_minimax::MiniMaxSelectionObserver;
using kivo::provider_conversation::DefaultConversationManager;
using kivo::provider_conversation::ProjectBinding;
using kivo::provider_llm_manager::DefaultLLMManager;
using kivo::provider_llm_manager::LLMManagerUserDefaults;
using kivo::provider_llm_manager::ModelSelectionReason;
using ProviderID = std::optional<std::string>;

// A provider with one model and nothing to send.
class StubProvider final : public kivo::kit_llm::SuperLLMProvider {
 public:
  explicit StubProvider(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  kivo::kit_llm::LLMProviderInfo providerInfo() const override {
    // The model name "chat" is also the last part of the "kivo-model-v1:deepseek:chat" ids used
    // below, so the two have to change together.
    return kivo::kit_llm::LLMProviderInfo(
        id_, id_, "", "chat",
        {LLMModelInfo("chat", std::nullopt, 1000, std::nullopt, std::nullopt, true, false, true, false, std::nullopt)},
        false, std::nullopt, std::nullopt, kivo::kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
  }
  std::vector<LLMModelInfo> models() const override {
    // Only this call is counted. providerInfo() builds the same list without touching the counter,
    // which is mutable because this method is const.
    ++listings;
    return providerInfo().models;
  }
  kivo::platform::async::Task<kivo::kit_llm::LLMResponse> send(kivo::kit_llm::LLMRequest) override {
    co_return kivo::kit_llm::LLMResponse{};
  }

  mutable int listings = 0;  // each route resolution reads the list once

 private:
  std::string id_;
};

// One gate serves the whole table, so the row order matters: after three ids that turn it on, the
// first false row also shows that an update can turn it off again. Matching is case-sensitive, and
// having no id counts as off.
TEST(MiniMaxSelectionGate, OnlyTheTokenPlanProviderIdsTurnItOn) {
  kivo::platform::async::ScopedMainActor mainActor;
  const struct {
    ProviderID id;
    bool enabled;
  } cases[] = {
      {"minimax-tokenplan", true}, {"minimax-tokenplan-anthropic", true},
      {"minimax-responses", true}, {"MiniMax-TokenPlan", false},
      {"deepseek", false},         {std::nullopt, false},
  };
  MiniMaxSelectionGate gate;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id.value_or("none"));
    gate.update(c.id);
    EXPECT_EQ(gate.isEnabled(), c.enabled);
  }
}

// MiniMaxEnvironment is a base and not a member, so its main actor and defaults exist before the
// managers are built and are destroyed after them.
class MiniMaxQuotaTest : public ::testing::Test, public kivo::test::minimax::MiniMaxEnvironment {
 protected:
  // Filled in the constructor body and not here, because setStore() has to run before the manager
  // is created.
  std::shared_ptr<DefaultLLMManager> manager;
  std::shared_ptr<DefaultConversationManager> conversations = std::make_shared<DefaultConversationManager>();
  // Ids received by the observer that adapter() adds, in the order of the calls; nullopt means
  // that no provider is left.
  std::vector<ProviderID> reported;
  std::shared_ptr<StubProvider> deepseek = std::make_shared<StubProvider>("deepseek");

  // The stub is registered first, and the tests rely on that: until something is selected, the
  // manager's provider is expected to be "deepseek".
  MiniMaxQuotaTest() {
    // The store is set through a static function and not on the manager, so it would outlive this
    // fixture if the destructor did not reset it.
    LLMManagerUserDefaults::setStore(defaults);
    manager = std::make_shared<DefaultLLMManager>();
    manager->registerProvider(deepseek);
    manager->registerProvider(std::make_shared<MiniMaxOpenAIProvider>(
        singleAttemptService(), nullptr, kivo::plugin_llm_provider_minimax::MiniMaxHosts{}));
  }
  ~MiniMaxQuotaTest() override { LLMManagerUserDefaults::setStore(nullptr); }

  // Makes a capability and subscribes `reported` to it. Subscribing alone reports nothing, only
  // later changes do. With false the adapter gets no conversation manager, and the manager's
  // selection alone decides.
  std::shared_ptr<MiniMaxQuotaCapabilityAdapter> adapter(bool withConversations = true) {
    auto made = MiniMaxQuotaCapabilityAdapter::make(manager, withConversations ? conversations : nullptr);
    handles.push_back(made->observe([this](const ProviderID& id) { reported.push_back(id); }));
    return made;
  }
  // createConversation() also selects the new conversation, so a test that needs a certain one
  // selected has to call selectConversation() after its last call to this helper.
  kivo::platform::foundation::UUID conversationWith(const std::string& modelID) {
    auto id = conversations->createConversation(std::nullopt, ProjectBinding::none(), std::nullopt, std::nullopt);
    conversations->selectModel(modelID, id);
    return id;
  }

  // In the order of the adapter() calls. Declared after `reported`, so the handles are released
  // before the vector that their callbacks write to.
  std::vector<std::shared_ptr<kivo::plugin_llm_provider_minimax::MiniMaxQuotaObserverHandle>> handles;
};

TEST_F(MiniMaxQuotaTest, TheSelectedConversationsModelWinsOverTheManagersSelection) {
  auto capability = adapter();
  EXPECT_EQ(capability->effectiveProviderID(), "deepseek");  // the manager's first provider

  // The middle part of the id names the provider and the last part the model, so this and the next
  // conversation differ in model only.
  const auto minimax = conversationWith("kivo-model-v1:minimax-tokenplan:MiniMax-M3");
  const auto alsoMinimax = conversationWith("kivo-model-v1:minimax-tokenplan:MiniMax-M3.1-Flash");
  const auto unknownProvider = conversationWith("kivo-model-v1:gone:model");
  const auto withoutModel =
      conversations->createConversation(std::nullopt, ProjectBinding::none(), std::nullopt, std::nullopt);
  // Creating the conversations has moved the selection several times. Clearing here makes the
  // expectations below count only the explicit selections.
  reported.clear();

  conversations->selectConversation(minimax);
  EXPECT_EQ(capability->effectiveProviderID(), "minimax-tokenplan");
  conversations->selectConversation(alsoMinimax);  // same provider: no call
  EXPECT_EQ(reported, (std::vector<ProviderID>{"minimax-tokenplan"}));

  conversations->selectConversation(unknownProvider);  // no route: the manager's selection
  // This conversation falls back to the manager's deepseek just as the one before it did, so the
  // two lines together add a single report.
  conversations->selectConversation(withoutModel);
  EXPECT_EQ(reported, (std::vector<ProviderID>{"minimax-tokenplan", "deepseek"}));

  // The conversation still selected has no model, so a change in the manager shows through.
  manager->select("minimax-tokenplan", std::nullopt, ModelSelectionReason::userSelected);
  EXPECT_EQ(reported.back(), "minimax-tokenplan");
  // Removing the selected provider makes the manager fall back to the one that is left; removing
  // that one too is reported as nullopt.
  manager->unregisterProvider("minimax-tokenplan");
  manager->unregisterProvider("deepseek");
  EXPECT_EQ(reported,
            (std::vector<ProviderID>{"minimax-tokenplan", "deepseek", "minimax-tokenplan", "deepseek", std::nullopt}));
}

TEST_F(MiniMaxQuotaTest, EventsThatCannotChangeTheProviderAreIgnored) {
  const auto conversation = conversationWith("kivo-model-v1:deepseek:chat");
  conversations->selectConversation(conversation);
  // Made after the conversation was selected, so deepseek is the starting id and not a change to
  // report.
  auto capability = adapter();
  manager->select("minimax-tokenplan", std::nullopt, ModelSelectionReason::userSelected);  // the conversation's wins
  EXPECT_TRUE(reported.empty());
  conversations->setReasoningEffort(kivo::provider_conversation::ReasoningEffort::low, conversation);
  EXPECT_TRUE(reported.empty());
  conversations->selectModel("kivo-model-v1:minimax-tokenplan:MiniMax-M3", conversation);  // providerChanged
  EXPECT_EQ(reported, (std::vector<ProviderID>{"minimax-tokenplan"}));
}

// A selection change reaches the adapter twice, through the selection observer and as an event,
// yet may read the stub's list only once. The expected counts are running totals: 1 after the
// selection, 2 after the rename, 3 after deselecting, 4 after creating, 5 after the last rename.
TEST_F(MiniMaxQuotaTest, ASelectionChangeWorksTheProviderOutOnce) {
  auto capability = adapter();
  const auto first = conversationWith("kivo-model-v1:deepseek:chat");
  const auto second = conversationWith("kivo-model-v1:minimax-tokenplan:MiniMax-M3");
  conversations->selectConversation(second);
  // The setup has read the list already. Counting starts here, with the minimax conversation
  // selected, so that the next line is a real change.
  deepseek->listings = 0;
  conversations->selectConversation(first);
  EXPECT_EQ(deepseek->listings, 1);  // the selection observer's call; the `selected` event that follows is skipped
  // Asking for the id adds no listing: the total is 1 before this line and 2 only after the
  // rename.
  EXPECT_EQ(capability->effectiveProviderID(), "deepseek");
  EXPECT_TRUE(conversations->updateConversationTitle("renamed", first));  // any other event is worked out again
  EXPECT_EQ(deepseek->listings, 2);
  conversations->deselectConversation();  // to no selection: the manager's model, also once
  EXPECT_EQ(deepseek->listings, 3);
  EXPECT_EQ(capability->effectiveProviderID(), "deepseek");
  // A new conversation is selected, then announced: once; the next event is worked out again.
  const auto created =
      conversations->createConversation(std::nullopt, ProjectBinding::none(), std::nullopt, std::nullopt);
  EXPECT_EQ(deepseek->listings, 4);
  EXPECT_TRUE(conversations->updateConversationTitle("renamed", created));
  EXPECT_EQ(deepseek->listings, 5);
}

TEST_F(MiniMaxQuotaTest, HandlesCancelOnceAndAStoppedAdapterReportsNothing) {
  auto capability = adapter(false);
  std::vector<ProviderID> second;
  auto handle = capability->observe([&](const ProviderID& id) { second.push_back(id); });
  manager->select("minimax-tokenplan", std::nullopt, ModelSelectionReason::userSelected);
  // Cancelling ends this one subscription: `second` stays at one id while `reported` still gets
  // the change to deepseek. The repeated call has to do nothing.
  handle->cancel();
  handle->cancel();
  manager->select("deepseek", std::nullopt, ModelSelectionReason::userSelected);
  EXPECT_EQ(second, (std::vector<ProviderID>{"minimax-tokenplan"}));
  EXPECT_EQ(reported, (std::vector<ProviderID>{"minimax-tokenplan", "deepseek"}));

  // A stopped adapter keeps its last id. The manager moves on to minimax-tokenplan below, but
  // effectiveProviderID() still answers deepseek. Cancelling a handle after stop() is allowed.
  capability->stop();
  handles[0]->cancel();
  manager->select("minimax-tokenplan", std::nullopt, ModelSelectionReason::userSelected);
  EXPECT_EQ(reported.size(), 2u);
  EXPECT_EQ(capability->effectiveProviderID(), "deepseek");
}

TEST_F(MiniMaxQuotaTest, TheObserverAppliesTheProviderAtStartAndOnEveryChange) {
  manager->select("minimax-tokenplan", std::nullopt, ModelSelectionReason::userSelected);
  auto capability = adapter(false);
  auto gate = std::make_shared<MiniMaxSelectionGate>();
  std::vector<std::string> calls;
  auto observer = std::make_shared<MiniMaxSelectionObserver>(
      capability, gate, [&] { calls.push_back("select"); }, [&] { calls.push_back("deselect"); });
  // Building the observer applies nothing, even though minimax-tokenplan is already selected;
  // start() does that.
  EXPECT_FALSE(gate->isEnabled());
  observer->start();
  EXPECT_TRUE(gate->isEnabled());
  observer->start();  // the first subscription ends; the current id is applied once more
  EXPECT_EQ(calls, (std::vector<std::string>{"select", "select"}));

  manager->select("deepseek", std::nullopt, ModelSelectionReason::userSelected);
  EXPECT_FALSE(gate->isEnabled());
  EXPECT_EQ(calls.back(), "deselect");
  // Two selects and one deselect. If the first subscription had survived the second start(), the
  // deselect would have arrived twice and made four.
  EXPECT_EQ(calls.size(), 3u);

  // After stop() the gate keeps the state it had, here off, although the manager goes back to
  // minimax-tokenplan.
  observer->stop();
  manager->select("minimax-tokenplan", std::nullopt, ModelSelectionReason::userSelected);
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_FALSE(gate->isEnabled());
}

}  // namespace
