// Per-conversation settings and global defaults: effective values, events, the state file and the
// rows written behind them.
#include <nlohmann/json.hpp>

#include "ManagerTestSupport.hpp"

using namespace kivo::test;
using kivo::provider_conversation::AutomationLevel;
using kivo::provider_conversation::ConversationLanguage;
using kivo::provider_conversation::ReasoningEffort;
using kivo::provider_conversation::ResponseVerbosity;

namespace {

// The tests begin with one stored conversation, uuid(1), that the manager has already loaded, and
// with an emptied journal, so the first events a test takes are caused by its own calls.
class PreferenceTest : public ManagerTest {
 protected:
  void SetUp() override {
    // The row has to be in the store before started() runs the load; a row inserted later would be
    // stored but not listed.
    seed(*store, uuid(1), 1000);
    manager = started();
  }
  std::shared_ptr<ConversationManager> manager;
};

}  // namespace

TEST_F(PreferenceTest, WithoutAnIdNothingChangesAndUnknownIdsReadTheFallbacks) {
  // Without an id a setter changes nothing: it announces no event and does not fall through to the
  // global default, which is why the global verbosity is read back as well.
  manager->setVerbosity(ResponseVerbosity::brief, std::nullopt);
  manager->setReasoningEffort(ReasoningEffort::low, std::nullopt);
  manager->clearReasoningEffort(std::nullopt);
  manager->setAutomationLevel(AutomationLevel::chat, std::nullopt);
  manager->setLanguage(ConversationLanguage::english, std::nullopt);
  manager->selectModel(modelRaw("p", "m"), std::nullopt);
  await(manager->setVerbosityAndWait(ResponseVerbosity::brief, std::nullopt));
  EXPECT_TRUE(journal.take().empty());
  EXPECT_EQ(manager->globalVerbosity(), ResponseVerbosity::standard);

  // With the global effort at low, reading high for uuid(50) shows that the fallback of an unknown
  // id is a fixed value and not the current global. The optional getters return no value for the
  // same id, so callers can tell a fallback from a real setting.
  manager->setGlobalReasoningEffort(ReasoningEffort::low);
  const auto unknown = uuid(50);
  EXPECT_EQ(manager->modelID(unknown), std::nullopt);
  EXPECT_EQ(manager->reasoningEffortOptional(unknown), std::nullopt);
  EXPECT_EQ(manager->verbosity(unknown), ResponseVerbosity::standard);
  EXPECT_EQ(manager->reasoningEffort(unknown), ReasoningEffort::high);
  EXPECT_EQ(manager->automationLevel(unknown), AutomationLevel::build);
  EXPECT_EQ(manager->language(unknown), ConversationLanguage::chinese);
  EXPECT_EQ(manager->reasoningEffort(std::nullopt), ReasoningEffort::high);
}

TEST_F(PreferenceTest, GlobalDefaultsAnnounceAndSaveOnlyRealChanges) {
  // The save left over from the load must run first. Once the file is then removed, finding it
  // again can only mean that a setter below caused a new write.
  main.runUntilIdle();
  std::filesystem::remove(stateFile());
  manager->setGlobalVerbosity(ResponseVerbosity::standard);
  manager->setGlobalLanguage(ConversationLanguage::chinese);
  manager->setGlobalAutomationLevel(AutomationLevel::build);
  manager->setGlobalReasoningEffort(ReasoningEffort::high);
  main.runUntilIdle();
  EXPECT_TRUE(journal.take().empty());
  EXPECT_FALSE(std::filesystem::exists(stateFile()));

  // The second call repeats the first and announces nothing, so three calls give two events. An
  // empty effort is saved by leaving its key out of the file.
  manager->setGlobalReasoningEffort(std::nullopt);
  manager->setGlobalReasoningEffort(std::nullopt);
  manager->setGlobalLanguage(ConversationLanguage::english);
  main.runUntilIdle();
  EXPECT_EQ(journal.take(), (std::vector<std::string>{"reasoningChanged", "languageChanged"}));
  const auto state = nlohmann::json::parse(readText(stateFile()));
  EXPECT_FALSE(state.contains("globalReasoningEffort"));
  EXPECT_EQ(state["globalLanguage"], "en");
  // A conversation's own values are not the globals'.
  EXPECT_EQ(manager->language(uuid(1)), ConversationLanguage::english);
  // The global effort is empty by now, yet the plain getter for a conversation still answers high.
  EXPECT_EQ(manager->reasoningEffort(uuid(1)), ReasoningEffort::high);
}

TEST_F(PreferenceTest, ConversationValuesChangeInMemoryAtOnceAndReachTheRow) {
  const auto id = uuid(1);
  const auto absent = uuid(7);  // neither listed nor stored
  // The main actor does not run between these setters and the getters below, so the getters see
  // memory alone. The row is checked only after runUntilIdle() has carried out the writes.
  manager->setVerbosity(ResponseVerbosity::detailed, id);
  manager->setReasoningEffort(ReasoningEffort::max, id);
  manager->setAutomationLevel(AutomationLevel::chat, id);
  manager->setLanguage(ConversationLanguage::english, id);
  manager->selectModel("kivo-model-v1:alpha:a%31", id);  // another encoding of alpha/a1
  manager->setLanguage(ConversationLanguage::english, absent);
  manager->setAutomationLevel(AutomationLevel::autonomous, absent);
  // Seven calls give nine lines: one event per setter, plus the list change and its bus event that
  // a new reasoning effort brings with it. The unlisted uuid(7) announces its changes in the same
  // way.
  EXPECT_EQ(journal.take(), (std::vector<std::string>{
                                "verbosityChanged 000001", "reasoningChanged 000001", "listChanged",
                                "bus:ConversationsDidChange", "automationChanged 000001", "languageChanged 000001",
                                "providerChanged 000001", "languageChanged 000007", "automationChanged 000007"}));
  EXPECT_EQ(manager->verbosity(id), ResponseVerbosity::detailed);
  EXPECT_EQ(manager->reasoningEffortOptional(id), ReasoningEffort::max);
  EXPECT_EQ(manager->automationLevel(id), AutomationLevel::chat);
  EXPECT_EQ(manager->language(absent), ConversationLanguage::english);
  EXPECT_EQ(manager->automationLevel(absent), AutomationLevel::autonomous);
  // Memory keeps the text exactly as it was passed in. The percent form %31 stands for the digit
  // 1, so modelName() decodes it to a1, and the row read back further down holds the plain
  // encoding made by modelRaw().
  EXPECT_EQ(manager->modelID(id), "kivo-model-v1:alpha:a%31");
  EXPECT_EQ(manager->providerID(id), "alpha");
  EXPECT_EQ(manager->modelName(id), "a1");

  main.runUntilIdle();
  const auto row = stored(*store, id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->verbosity, ResponseVerbosity::detailed);
  EXPECT_EQ(row->reasoningEffort, ReasoningEffort::max);
  EXPECT_EQ(row->automationLevel, AutomationLevel::chat);
  EXPECT_EQ(row->language, ConversationLanguage::english);
  EXPECT_EQ(row->modelID, modelRaw("alpha", "a1"));

  // Clearing announces the same three lines as setting. Afterwards the optional getter is empty,
  // the plain getter returns to high, and the row loses its value too.
  manager->clearReasoningEffort(id);
  EXPECT_EQ(journal.take(),
            (std::vector<std::string>{"reasoningChanged 000001", "listChanged", "bus:ConversationsDidChange"}));
  EXPECT_EQ(manager->reasoningEffortOptional(id), std::nullopt);
  EXPECT_EQ(manager->reasoningEffort(id), ReasoningEffort::high);
  main.runUntilIdle();
  EXPECT_EQ(stored(*store, id)->reasoningEffort, std::nullopt);
}

TEST_F(PreferenceTest, TheNewestValueIsTheOneOnDiskWhicheverFormWroteIt) {
  const auto id = uuid(1);
  // One caller: a change in the background, then a waiting one right behind it.
  auto caller = kivo::platform::async::spawn([this, id]() -> kivo::platform::async::Task<bool> {
    // Each waiting call follows a background call for the same field. If the background write
    // could land after the waiting one, the row would end with brief and "first" instead of the
    // newer values.
    manager->setVerbosity(ResponseVerbosity::brief, id);
    co_await manager->setVerbosityAndWait(ResponseVerbosity::dovuv, id);
    manager->updateConversationTitle("first", id);
    co_return co_await manager->updateConversationTitleAndWait("second", id);
  });
  main.runUntilIdle();
  ASSERT_TRUE(caller.isFinished());
  EXPECT_TRUE(caller.result());
  const auto row = stored(*store, id);
  EXPECT_EQ(row->verbosity, ResponseVerbosity::dovuv);
  EXPECT_EQ(row->title, "second");
  EXPECT_EQ(manager->conversations().front().title, "second");
}

TEST_F(PreferenceTest, ModelsAreTakenOnlyInTheEncodedFormAndPairsGoThroughTheLLMManager) {
  const auto id = uuid(1);
  // The refused texts lack the prefix, carry an extra part after the model, and have an empty
  // provider. None of them changes the model or announces anything.
  for (const char* text : {"alpha:a1", "kivo-model-v1:alpha:a1:x", "kivo-model-v1::a1"}) {
    manager->selectModel(text, id);
  }
  manager->selectProvider("alpha", std::nullopt, id);  // no LLM manager: no model name, no change
  manager->selectProvider("", "m", id);
  EXPECT_TRUE(journal.take().empty());
  manager->selectProvider("gamma", "g", id);  // taken as given without an LLM manager
  EXPECT_EQ(manager->modelID(id), modelRaw("gamma", "g"));

  // This second manager works on the same store but has the LLM manager, so a missing model name
  // can be filled with the provider's default: alpha gives a1. A name that alpha does not list is
  // still accepted.
  auto deps = dependencies();
  deps.llmProviderManager = makeLLMManager();
  auto withLLM = started(std::move(deps));
  withLLM->selectProvider("alpha", std::nullopt, id);
  EXPECT_EQ(withLLM->modelID(id), modelRaw("alpha", "a1"));
  withLLM->selectProvider("alpha", "unlisted", id);
  EXPECT_EQ(withLLM->modelID(id), modelRaw("alpha", "unlisted"));
}

TEST_F(PreferenceTest, AConversationOutsideTheListReadsBackEveryValueOfItsOwnSettings) {
  // Its own settings are all that answers for it, the first enumerator of each included.
  const auto absent = uuid(7);
  for (const auto effort : {ReasoningEffort::low, ReasoningEffort::medium, ReasoningEffort::high,
                            ReasoningEffort::xhigh, ReasoningEffort::max}) {
    manager->setReasoningEffort(effort, absent);
    EXPECT_EQ(manager->reasoningEffortOptional(absent), effort);
  }
  for (const auto level : {AutomationLevel::chat, AutomationLevel::build, AutomationLevel::autonomous}) {
    manager->setAutomationLevel(level, absent);
    EXPECT_EQ(manager->automationLevel(absent), level);
  }
  // The global is set to english so that reading chinese back in the first round can only come
  // from the conversation's own setting.
  manager->setGlobalLanguage(ConversationLanguage::english);
  for (const auto language : {ConversationLanguage::chinese, ConversationLanguage::english}) {
    manager->setLanguage(language, absent);
    EXPECT_EQ(manager->language(absent), language);
  }
  // Clearing the effort must leave the other settings alone; they still hold the last values of
  // the loops above.
  manager->clearReasoningEffort(absent);
  EXPECT_EQ(manager->reasoningEffortOptional(absent), std::nullopt);
  EXPECT_EQ(manager->automationLevel(absent), AutomationLevel::autonomous);
  EXPECT_EQ(manager->language(absent), ConversationLanguage::english);
}
