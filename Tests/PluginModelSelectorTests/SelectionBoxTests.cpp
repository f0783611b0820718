// The selection seam over the two managers and the box that mirrors them: which model is in
// effect, where a choice goes, what is written in the timeline, which events refresh the box, and
// that the box has re-read the state by the time a choice returns.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "PluginConversationManager/ConversationManager.hpp"
#include "SelectorTestSupport.hpp"

using namespace kivo::plugin_model_selector;
using namespace selector_test;
using kivo::provider_conversation::ConversationManaging;

namespace {

// Fixture that adds a second kind of conversation manager to the shared setup. Tests can run the
// same choices over the in-memory manager and over the persistent one.
class SelectionBoxTest : public SelectorTest {
 protected:
  // The persistent conversation manager of the server, in memory only.
  std::shared_ptr<ConversationManaging> persistentConversations() {
    // It shares the fixture's LLM manager and message service, so a choice made through it is
    // checked against the same providers. Its data goes under the fixture's own temporary
    // directory.
    kivo::plugin_conversation_manager::ConversationManager::Dependencies deps;
    deps.dataDirectory = directory / "persistent";
    deps.llmProviderManager = manager;
    deps.messageManager = messages;
    auto made = std::make_shared<kivo::plugin_conversation_manager::ConversationManager>(std::move(deps));
    made->loadInitialConversations();
    // Drains the work queued on the manual main actor, so the caller gets a manager with nothing
    // from the initial load still waiting there.
    main.runUntilIdle();
    return made;
  }
};

// The adapter, counting how often the model in effect is worked out.
class CountingSelection final : public ModelSelectionCapability {
 public:
  // Forwards each call to the inner selection and counts one of them, effectiveModelID. A test can
  // then tell how often a box works out the model, not merely whether its answer is right.
  explicit CountingSelection(std::shared_ptr<ModelSelectionCapability> inner) : inner_(std::move(inner)) {}
  std::optional<kivo::platform::foundation::UUID> selectedConversationID() const override {
    return inner_->selectedConversationID();
  }
  std::optional<std::string> selectedProviderID() const override { return inner_->selectedProviderID(); }
  std::optional<std::string> selectedModel() const override { return inner_->selectedModel(); }
  std::optional<std::string> selectedModelID() const override { return inner_->selectedModelID(); }
  std::optional<kivo::kit_llm::LLMModelID> effectiveModelID() const override {
    ++readings;
    return inner_->effectiveModelID();
  }
  void select(const std::string& providerID, const std::string& model) override { inner_->select(providerID, model); }
  void selectModel(const std::string& rawModelID) override { inner_->selectModel(rawModelID); }
  std::shared_ptr<kivo::provider_conversation::ConversationObserverHandle> observeConversations(
      ConversationManaging::EventCallback callback) override {
    return inner_->observeConversations(std::move(callback));
  }

  // Mutable because the counted method is const. Tests set it back to zero after making a box,
  // since making one may read the model too.
  mutable int readings = 0;

 private:
  std::shared_ptr<ModelSelectionCapability> inner_;
};

}  // namespace

// Runs the same two choices against a global selection, an in-memory conversation and a persistent
// one. No executor is drained between the choice and the checks, so the box must have re-read the
// state within the call to select.
TEST_F(SelectionBoxTest, TheBoxHasReadTheOutcomeWhenAChoiceReturns) {
  const struct {
    const char* label;
    std::shared_ptr<ConversationManaging> conversations;
    bool withConversation;
  } cases[] = {
      {"global selection", conversations, false},
      {"in-memory conversation", conversations, true},
      {"persistent conversation", persistentConversations(), true},
  };
  for (const auto& c : cases) {
    // A created conversation is also selected explicitly. Without a selected conversation the
    // choice would go to the manager, and the case would repeat the global one.
    if (c.withConversation) {
      const auto id = c.conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
      c.conversations->selectConversation(id);
    } else {
      c.conversations->deselectConversation();
    }
    const auto box = LLMProviderManagerBox::make(manager, adapter(c.conversations));
    // m2 comes first because each case ends on m1. The next case's new conversation has no model
    // of its own and falls back to the manager's m1, so choosing m2 is again a real move.
    for (const auto& model : {"m2", "m1"}) {
      int notified = 0;
      std::optional<std::string> seen;
      // The callback reads the box itself, which shows that observers are told after the box holds
      // the new model and not before.
      auto watch = box->observe([&](LLMProviderManagerBox::Event) {
        ++notified;
        seen = box->selectedModelID();
      });
      box->select("acme", model);
      // At least one notification is required, not exactly one: a single choice may reach the box
      // through more than one event.
      EXPECT_GE(notified, 1) << c.label;
      EXPECT_EQ(seen, idOf("acme", model)) << c.label;
      EXPECT_EQ(box->selectedModelID(), idOf("acme", model)) << c.label;
      // Dropping the handle would not remove the observer, and the callback refers to variables of
      // this loop pass. Without the cancel, the next choice would write to variables that are
      // gone.
      watch->cancel();
    }
  }
}

// Follows one conversation from inheriting the global model, through a choice of its own and
// several refused ones, to a stored model that no longer resolves.
TEST_F(SelectionBoxTest, AConversationsChoiceStaysInItAndIsWrittenInItsTimeline) {
  auto selection = adapter(conversations);
  manager->select("zeta", "z1", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  const auto conversation = newConversation();
  conversations->selectConversation(conversation);
  EXPECT_EQ(selection->selectedModelID(), idOf("zeta", "z1"));  // no model of its own yet

  selection->select("acme", "m2");
  EXPECT_EQ(conversations->modelID(conversation), idOf("acme", "m2"));
  // The global selection stays at zeta z1, so other conversations without a model keep inheriting
  // it.
  EXPECT_EQ(manager->selectedModelID()->rawValue(), idOf("zeta", "z1"));
  EXPECT_EQ(selection->selectedProviderID(), "acme");
  EXPECT_EQ(selection->selectedModel(), "m2");
  auto rows = messages->messages(conversation);
  ASSERT_EQ(rows.size(), 1u);
  // The row names providers by id, not by display name: it says zeta although that provider is
  // called "zeta cloud".
  EXPECT_EQ(rows[0].content, "Switched from zeta · z1 to acme · m2");

  selection->selectModel(idOf("acme", "m2"));  // the model in effect again: stored, no row
  selection->selectModel(idOf("acme", "not-offered"));
  selection->selectModel("not an id");
  selection->select("nobody", "m1");
  // The three calls above with an unoffered model, unreadable text and an unknown provider change
  // neither the timeline nor the stored model, so the single row and acme m2 remain.
  EXPECT_EQ(messages->messages(conversation).size(), 1u);
  EXPECT_EQ(conversations->modelID(conversation), idOf("acme", "m2"));

  // A stored model whose provider went away gives the manager's selection.
  conversations->selectModel(idOf("gone", "x"), conversation);
  // The fallback happens when the model is read: the conversation still stores the unresolved id,
  // while the provider and the model in effect come from the manager.
  EXPECT_EQ(selection->selectedModelID(), idOf("zeta", "z1"));
  EXPECT_EQ(selection->selectedProviderID(), "zeta");

  // Without a selected conversation the choice is global and never recorded.
  conversations->deselectConversation();
  selection->select("acme", "m1");
  EXPECT_EQ(manager->selectedModelID()->rawValue(), idOf("acme", "m1"));
  EXPECT_EQ(messages->messages(conversation).size(), 1u);
}

// Creating a conversation raises two events, its selection and then its announcement. The box
// should work out the model at the first and skip the second, unless the manager's selection has
// moved in between.
TEST_F(SelectionBoxTest, ANewConversationIsReadOnceUnlessTheModelMovesBetweenItsSelectionAndItsAnnouncement) {
  using kivo::provider_conversation::ConversationEvent;
  manager->select("acme", "m1", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  const auto selection = std::make_shared<CountingSelection>(adapter(conversations));
  const auto box = LLMProviderManagerBox::make(manager, selection);
  // Clears the readings caused by making the box, so the counts below belong to the conversation
  // events alone.
  selection->readings = 0;
  newConversation();
  EXPECT_EQ(selection->readings, 1) << "read at its selection; its announcement finds nothing new";
  EXPECT_EQ(box->selectedModelID(), idOf("acme", "m1"));
  conversations->deselectConversation();
  EXPECT_EQ(selection->readings, 2) << "the next event is read again";

  // The LLM manager's selection moves after the box saw the new conversation's selection: the
  // announcement reads it, though the manager's own event found the box holding its refreshes.
  box->holdRefreshes();
  bool moved = false;
  // Added after the box was made, so that the box has already handled the selected event when this
  // observer moves the global model.
  const auto mover = conversations->addConversationObserver([&](const ConversationEvent& event) {
    // The kind is tested first, so other events leave the flag alone. The exchange then lets the
    // first selected event through and stops later ones, which keeps the move to a single time.
    if (event.kind != ConversationEvent::Kind::selected || std::exchange(moved, true)) return;
    manager->select("zeta", "z1", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  });
  newConversation();
  EXPECT_TRUE(moved);
  EXPECT_EQ(box->selectedModelID(), idOf("zeta", "z1"));
  // The conversation manager belongs to the fixture and outlives this body, while the callback
  // refers to a local flag, so the observer has to go before the test returns.
  mover->cancel();
}

// The setup leaves three models to move between: zeta z1 globally, acme m2 in the first
// conversation and acme m1 in the second, which is selected because it was created last.
TEST_F(SelectionBoxTest, TheBoxRefreshesOnManagerEventsAndOnConversationEventsThatMoveTheModel) {
  manager->select("zeta", "z1", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  const auto other = newConversation();
  conversations->selectModel(idOf("acme", "m2"), other);
  const auto conversation = newConversation();
  conversations->selectModel(idOf("acme", "m1"), conversation);
  auto box = LLMProviderManagerBox::make(manager, adapter(conversations));
  EXPECT_EQ(box->providerInfos().size(), 3u);
  EXPECT_EQ(box->modelIDs("acme"), (std::vector<std::string>{"m1", "m2"}));
  int refreshes = 0;
  auto watch = box->observe([&](LLMProviderManagerBox::Event) { ++refreshes; });

  // A conversation event tells the observers only when the model in effect moved.
  const struct {
    const char* label;
    std::function<void()> change;
    bool refreshes;
  } cases[] = {
      {"selected", [&] { conversations->deselectConversation(); }, true},
      {"selected again", [&] { conversations->selectConversation(conversation); }, true},
      {"providerChanged", [&] { conversations->selectModel(idOf("acme", "m2"), conversation); }, true},
      {"selected, same model", [&] { conversations->selectConversation(other); }, false},
      {"updated", [&] { conversations->updateConversationTitle("Renamed", other); }, false},
      {"verbosity", [&] { conversations->setVerbosity(kivo::provider_conversation::ResponseVerbosity::detailed, conversation); }, false},
      {"markedActive", [&] { conversations->markConversationActive(conversation, kivo::platform::foundation::Date::now()); }, false},
      {"language", [&] { conversations->setLanguage(kivo::provider_conversation::ConversationLanguage::english, conversation); }, false},
      {"created", [&] { newConversation(); }, true},
      {"models refreshed", [&] { manager->notifyModelsRefreshed("acme"); }, true},
  };
  // The cases depend on their order, each starting from the state the last one left. For example,
  // "selected, same model" is quiet because both conversations hold acme m2 by then, and "created"
  // refreshes because the new conversation falls back from acme m2 to zeta z1.
  for (const auto& c : cases) {
    const int before = refreshes;
    c.change();
    // Compares with the count before the change, so a case may refresh more than once and still
    // pass.
    EXPECT_EQ(refreshes > before, c.refreshes) << c.label;
  }

  manager->registerProvider(std::make_shared<scripted_llm::ScriptedProvider>("new", "New", std::vector<std::string>{"n"}));
  EXPECT_EQ(box->providerInfos().back().id, "new");
  EXPECT_EQ(box->modelIDs("new"), std::vector<std::string>{"n"});
  manager->unregisterProvider("new");
  // An unknown provider gives an empty list, so callers need not check that the provider exists
  // before asking for its models.
  EXPECT_TRUE(box->modelIDs("new").empty());
  EXPECT_FALSE(box->providerInfo("new"));

  // Cancelling twice removes once; a released handle keeps its observer.
  watch->cancel();
  watch->cancel();
  int kept = 0;
  (void)box->observe([&](LLMProviderManagerBox::Event) { ++kept; });
  // The handle returned above was dropped at once, yet the observer is still called. Removing an
  // observer therefore takes an explicit cancel.
  box->refresh();
  EXPECT_EQ(kept, 1);

  EXPECT_FALSE(box->resolveRoute("not an id"));
  EXPECT_EQ(box->resolveRoute(idOf("acme", "m2"))->modelName, "m2");
  EXPECT_FALSE(box->downloadProvider("acme"));
  // The cast gives the address of the downloading interface within the same object, so the
  // comparison shows that the box returns the registered provider itself.
  EXPECT_EQ(box->downloadProvider("local").get(), static_cast<kivo::kit_llm::LLMModelDownloadProviding*>(local.get()));

  box.reset();
  manager->notifyModelsRefreshed("acme");  // the released box's observation does nothing
  EXPECT_EQ(kept, 1);

  // Without conversations the manager's selection is in effect.
  const auto plain = LLMProviderManagerBox::make(manager);
  // A box made without a selection still supplies a selection object, which reports no
  // conversation and follows the manager.
  EXPECT_FALSE(plain->selection()->selectedConversationID());
  EXPECT_EQ(plain->selectedModelID(), manager->selectedModelID()->rawValue());
}
