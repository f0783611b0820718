// The start-up load and "state.json": defaults, restoration, unreadable files, the first page and
// the merge with what happened while the store was read.
#include <nlohmann/json.hpp>

#include "ManagerTestSupport.hpp"

using namespace kivo::test;
using kivo::provider_conversation::AutomationLevel;
using kivo::provider_conversation::ConversationLanguage;
using kivo::provider_conversation::ReasoningEffort;
using kivo::provider_conversation::ResponseVerbosity;
namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string, which the parser rejects with an exception, so a test
// whose expected write did not happen fails here.
nlohmann::json stateJSON(const fs::path& file) { return nlohmann::json::parse(readText(file)); }

// Only the start of the name is matched, since the rest of it differs from file to file. The
// directory gives its entries in no fixed order, so callers rely on the count or on there being a
// single match.
std::vector<fs::path> movedAside(const fs::path& directory) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().starts_with("state.json.corrupt-")) files.push_back(entry.path());
  }
  return files;
}

// There is no shared set-up here, because most tests must put rows or a state file in place before
// the manager loads.
class StartupTest : public ManagerTest {};

}  // namespace

TEST_F(StartupTest, FirstStartWithAnEmptyStoreWritesTheDefaultState) {
  // The manager is built by hand instead of with started(), to see that it counts as loading from
  // construction on, even before the load is requested.
  auto manager = std::make_shared<ConversationManager>(dependencies());
  EXPECT_TRUE(manager->isLoadingConversations());
  manager->loadInitialConversations();
  main.runUntilIdle();

  EXPECT_FALSE(manager->isLoadingConversations());
  EXPECT_EQ(manager->selectedConversationID(), std::nullopt);
  EXPECT_EQ(manager->currentTitle(), "No conversation");
  // The files are compared as parsed JSON, so key order and spacing do not matter. With nothing
  // selected the selection key is left out, and the defaults appear in their short forms, such as
  // v2 for standard and a2 for build.
  EXPECT_EQ(stateJSON(stateFile()), nlohmann::json::parse(R"({"globalVerbosity":"v2","globalLanguage":"zh",
      "globalAutomationLevel":"a2","hasGlobalReasoningEffort":true,"globalReasoningEffort":"high"})"));
}

TEST_F(StartupTest, ARestartRestoresTheSelectionAndTheGlobalDefaults) {
  // The middle conversation of the three is selected later, so neither the first nor the last
  // entry of the list could pass for a restored selection.
  for (int n = 1; n <= 3; ++n) seed(*store, uuid(n), 1000.0 * n, std::nullopt, "t" + std::to_string(n));
  {
    // The inner scope releases the first manager once its saves have run, so the second one can
    // learn the values only from the disk.
    auto first = started();
    first->selectConversation(uuid(2));
    first->setGlobalVerbosity(ResponseVerbosity::brief);
    first->setGlobalLanguage(ConversationLanguage::english);
    first->setGlobalAutomationLevel(AutomationLevel::autonomous);
    first->setGlobalReasoningEffort(std::nullopt);
    main.runUntilIdle();
  }
  // A second store object is opened on the same directory, so the rows are read from the database
  // and not through the object that wrote them.
  auto reopened = ConversationStore::open(directory);
  auto deps = dependencies();
  deps.store = reopened;
  auto second = started(std::move(deps));

  EXPECT_EQ(second->selectedConversationID(), uuid(2));
  EXPECT_EQ(second->currentTitle(), "t2");
  EXPECT_EQ(second->globalVerbosity(), ResponseVerbosity::brief);
  EXPECT_EQ(second->globalLanguage(), ConversationLanguage::english);
  EXPECT_EQ(second->globalAutomationLevel(), AutomationLevel::autonomous);
  EXPECT_EQ(second->globalReasoningEffort(), std::nullopt);
  EXPECT_EQ(stateJSON(stateFile()), nlohmann::json::parse(R"({"selectedConversationID":")" + uuid(2).uuidString() +
                                                          R"(","globalVerbosity":"v1","globalLanguage":"en",
      "globalAutomationLevel":"a3","hasGlobalReasoningEffort":true})"));
}

TEST_F(StartupTest, StateFilesAreReadAsAWholeAndUnreadableOnesAreMovedAsideBeforeTheRebuild) {
  seed(*store, uuid(1), 1000);
  const std::string selected = uuid(1).uuidString();
  struct Case {
    std::string text;
    // An unreadable text must leave one file moved aside and one log line; a readable one must
    // leave neither.
    bool readable;
    std::optional<kivo::platform::foundation::UUID> selection;
    ResponseVerbosity verbosity;
    ConversationLanguage language;
    std::optional<ReasoningEffort> effort;
  };
  // One bad value spoils the whole file. In the first case the selection and the language are
  // valid and only the verbosity "loud" is not, yet all of them fall back to the defaults. The
  // selection stays empty then, although uuid(1) is in the store: a state without a selection does
  // not pick the first conversation.
  const std::vector<Case> cases = {
      {R"({"selectedConversationID":")" + selected + R"(","globalVerbosity":"loud","globalLanguage":"en"})", false,
       std::nullopt, ResponseVerbosity::standard, ConversationLanguage::chinese, ReasoningEffort::high},
      {R"({"selectedConversationID":")" + selected + R"(","globalVerbosity":3})", false, std::nullopt,
       ResponseVerbosity::standard, ConversationLanguage::chinese, ReasoningEffort::high},
      {R"({"selectedConversationID":"not-a-uuid"})", false, std::nullopt, ResponseVerbosity::standard,
       ConversationLanguage::chinese, ReasoningEffort::high},
      {R"([1,2])", false, std::nullopt, ResponseVerbosity::standard, ConversationLanguage::chinese,
       ReasoningEffort::high},
      {"{\"globalVerbosity\":", false, std::nullopt, ResponseVerbosity::standard, ConversationLanguage::chinese,
       ReasoningEffort::high},
      // Long forms, nulls and unknown keys are fine.
      {R"({"selectedConversationID":")" + selected +
           R"(","globalLanguage":"English","globalVerbosity":"Normal","globalReasoningEffort":null,"extra":[1]})",
       true, kivo::test::uuid(1), ResponseVerbosity::standard, ConversationLanguage::english, ReasoningEffort::high},
      // Without the flag the stored effort is not taken; with it, its absence means no effort.
      {R"({"globalReasoningEffort":"low"})", true, std::nullopt, ResponseVerbosity::standard,
       ConversationLanguage::chinese, ReasoningEffort::high},
      {R"({"hasGlobalReasoningEffort":true})", true, std::nullopt, ResponseVerbosity::standard,
       ConversationLanguage::chinese, std::nullopt},
      {R"({"hasGlobalReasoningEffort":true,"globalReasoningEffort":"XHigh","globalVerbosity":"v6"})", true,
       std::nullopt, ResponseVerbosity::standardNoHeader, ConversationLanguage::chinese, ReasoningEffort::xhigh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Files moved aside by the previous case are removed, because the check below expects exactly
    // one.
    for (const auto& file : movedAside(directory)) fs::remove(file);
    writeText(stateFile(), c.text);
    // The capture has to exist before the load, which writes the line about the unreadable file. A
    // new one per case keeps the counts apart.
    ManagerLogCapture log;
    auto manager = started();

    EXPECT_EQ(manager->selectedConversationID(), c.selection);
    EXPECT_EQ(manager->globalVerbosity(), c.verbosity);
    EXPECT_EQ(manager->globalLanguage(), c.language);
    EXPECT_EQ(manager->globalReasoningEffort(), c.effort);
    EXPECT_EQ(manager->globalAutomationLevel(), AutomationLevel::build);
    const auto aside = movedAside(directory);
    if (c.readable) {
      EXPECT_TRUE(aside.empty());
      EXPECT_TRUE(log.lines().empty());
    } else {
      ASSERT_EQ(aside.size(), 1u);
      // The moved file keeps the original text byte for byte, so nothing the user had is lost when
      // the defaults are written.
      EXPECT_EQ(readText(aside.front()), c.text);
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_NE(log.lines().front().find("unreadable state file moved aside to "), std::string::npos);
    }
    // Whatever was read, the file is rewritten in the written forms.
    const auto written = stateJSON(stateFile());
    EXPECT_EQ(written["globalLanguage"], std::string(toString(c.language)));
    EXPECT_EQ(written["globalVerbosity"], std::string(toString(c.verbosity)));
    // The flag is written as true even when there is no effort. That is what lets the next load
    // tell "no effort" from a file that says nothing about it: with the flag and no key the effort
    // is empty, without the flag it is high.
    EXPECT_EQ(written["hasGlobalReasoningEffort"], true);
    EXPECT_EQ(written.contains("globalReasoningEffort"), c.effort.has_value());
  }
}

TEST_F(StartupTest, ARestoredSelectionOutsideTheFirstPageIsFetchedAndAppended) {
  // The times run from 1000 to 45000, newest first in the list, so the first page of 40 ends at
  // uuid(6). The selected uuid(5) lies just outside it and becomes entry 41.
  for (int n = 1; n <= 45; ++n) seed(*store, uuid(n), 1000.0 * n);
  writeText(stateFile(), R"({"selectedConversationID":")" + uuid(5).uuidString() + R"("})");
  auto manager = started();

  EXPECT_EQ(manager->conversations().size(), 41u);
  EXPECT_EQ(manager->conversations().back().id, uuid(5));
  EXPECT_EQ(manager->selectedConversationID(), uuid(5));
}

TEST_F(StartupTest, ASelectionWhoseConversationIsGoneGivesWayToTheFirstOfThePage) {
  const auto missing = uuid(99);
  writeText(stateFile(), R"({"selectedConversationID":")" + missing.uuidString() + R"("})");
  {
    // Built by hand because started() throws away the events of the load, and these are what the
    // test is about.
    auto manager = std::make_shared<ConversationManager>(dependencies());
    journal.attach(*manager, bus.get());
    manager->loadInitialConversations();
    main.runUntilIdle();
    EXPECT_EQ(manager->selectedConversationID(), std::nullopt);
    // The stored id is announced first, before the store has been asked for it, and is withdrawn
    // once the row turns out to be missing. The bus hears only of the final, empty selection.
    EXPECT_EQ(journal.take(), (std::vector<std::string>{
                                  "selection " + tag(missing), "selected " + tag(missing), "selection -", "selected -",
                                  "listChanged", "bus:ConversationsDidChange", "bus:SelectedConversationDidChange -"}));
  }
  seed(*store, uuid(1), 1000);
  seed(*store, uuid(2), 2000);
  // The load above has saved its own state over the file, so the missing id has to be written
  // again.
  writeText(stateFile(), R"({"selectedConversationID":")" + missing.uuidString() + R"("})");
  auto manager = started();
  // Newest first, uuid(2) at 2000 leads the page before uuid(1) at 1000. Only a stored selection
  // that cannot be found leads to this choice.
  EXPECT_EQ(manager->selectedConversationID(), uuid(2));
}

TEST_F(StartupTest, WorkDoneWhileTheStoreIsReadIsKeptAndDoesNotOverwriteTheStoredDefaults) {
  for (int n = 1; n <= 3; ++n) seed(*store, uuid(n), 1000.0 * n);
  writeText(stateFile(), R"({"selectedConversationID":")" + uuid(1).uuidString() +
                             R"(","globalVerbosity":"v1","globalLanguage":"en","hasGlobalReasoningEffort":true})");
  auto manager = std::make_shared<ConversationManager>(dependencies());
  // This only starts the load. Its work waits on the main actor until runUntilIdle(), which leaves
  // room for the creation in between.
  manager->loadInitialConversations();
  // Before the load has read anything: a new conversation is listed, selected and saved.
  const auto created = manager->createConversation("new", std::nullopt, std::nullopt, std::nullopt);
  main.runUntilIdle();

  std::vector<kivo::platform::foundation::UUID> ids;
  for (const auto& summary : manager->conversations()) ids.push_back(summary.id);
  // The new conversation stays in front and the loaded page follows it, newest first. Its
  // selection also wins over the stored uuid(1).
  EXPECT_EQ(ids, (std::vector{created, uuid(3), uuid(2), uuid(1)}));
  EXPECT_EQ(manager->selectedConversationID(), created);
  // Creating a conversation changes the selection but none of the globals, so those are still
  // taken from the file. A save made with the start values would have left v2 and zh there instead
  // of v1 and en.
  EXPECT_EQ(manager->globalVerbosity(), ResponseVerbosity::brief);
  EXPECT_EQ(manager->globalLanguage(), ConversationLanguage::english);
  const auto written = stateJSON(stateFile());
  EXPECT_EQ(written["selectedConversationID"], created.uuidString());
  EXPECT_EQ(written["globalVerbosity"], "v1");
  EXPECT_EQ(written["globalLanguage"], "en");
  EXPECT_FALSE(written.contains("globalReasoningEffort"));
}

TEST_F(StartupTest, GlobalDefaultsChangedBeforeTheLoadKeepTheirNewValuesAndAreSaved) {
  struct Case {
    const char* name;
    // Called after the load was requested and before the main actor runs, so the change comes
    // before the stored values are applied.
    std::function<void(ConversationManager&)> changeEarly;
    // The globals after the load: verbosity, effort, automation, language.
    const char* expected;
  };
  // The early changes and the stored values are merged field by field. In the first case v3 and
  // the empty effort are early changes, while a3 and en come from the file; in the second a1 and
  // zh are early, while v1 and low come from the file.
  const Case cases[] = {
      {"verbosity and effort",
       [](ConversationManager& m) {
         m.setGlobalVerbosity(ResponseVerbosity::detailed);
         m.setGlobalReasoningEffort(std::nullopt);
       },
       R"({"globalVerbosity":"v3","globalAutomationLevel":"a3","globalLanguage":"en","hasGlobalReasoningEffort":true})"},
      {"automation and language",
       [](ConversationManager& m) {
         m.setGlobalAutomationLevel(AutomationLevel::chat);
         m.setGlobalLanguage(ConversationLanguage::english);
         // Chinese is also the start value, so comparing with the defaults would not reveal this
         // change. It still counts as one, and the stored "en" must not come back.
         m.setGlobalLanguage(ConversationLanguage::chinese);  // changed twice: the last value counts
       },
       R"({"globalVerbosity":"v1","globalAutomationLevel":"a1","globalLanguage":"zh","hasGlobalReasoningEffort":true,
           "globalReasoningEffort":"low"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(stateFile(), R"({"globalVerbosity":"v1","globalAutomationLevel":"a3","globalLanguage":"en",
        "hasGlobalReasoningEffort":true,"globalReasoningEffort":"low"})");
    auto manager = std::make_shared<ConversationManager>(dependencies());
    manager->loadInitialConversations();
    c.changeEarly(*manager);
    main.runUntilIdle();

    const auto expected = nlohmann::json::parse(c.expected);
    EXPECT_EQ(stateJSON(stateFile()), expected);
    // The values in memory are encoded like a state file and held against the same expectation, so
    // memory and disk are shown to agree. The empty first member is the selection, and the true is
    // the effort flag.
    const kivo::plugin_conversation_manager::ConversationState inMemory{
        std::nullopt, manager->globalVerbosity(),      manager->globalLanguage(), manager->globalAutomationLevel(),
        true,         manager->globalReasoningEffort()};
    EXPECT_EQ(nlohmann::json::parse(inMemory.encoded()), expected);
  }
}

TEST_F(StartupTest, WithoutAStoreTheLoadEndsAtOnceAndTheStateFileIsNotRead) {
  // The file holds a value that differs from the default, and dependencies(false) still passes its
  // directory. Reading standard below therefore shows that the file was not used.
  writeText(stateFile(), R"({"globalVerbosity":"v1"})");
  auto manager = std::make_shared<ConversationManager>(dependencies(false));
  manager->loadInitialConversations();
  // Checked before the main actor runs: without a store the load finishes inside the call.
  EXPECT_FALSE(manager->isLoadingConversations());
  main.runUntilIdle();
  EXPECT_EQ(manager->globalVerbosity(), ResponseVerbosity::standard);
  EXPECT_TRUE(manager->conversations().empty());
}

TEST_F(StartupTest, SavesOfTheStateWithinTheCoalescingDelayMakeOneWriteOfTheNewestAndAFlushWritesAtOnce) {
  for (int n = 1; n <= 3; ++n) seed(*store, uuid(n), 1000.0 * n);
  auto deps = dependencies();
  // The other tests leave this delay at its default and find the file right after runUntilIdle().
  // Here the clock is moved by hand, and 249 ms plus 1 ms reaches the limit exactly.
  deps.stateWriteCoalescing = std::chrono::milliseconds(250);
  auto manager = started(std::move(deps));
  for (int n = 1; n <= 3; ++n) manager->selectConversation(uuid(n));
  main.runUntilIdle();
  EXPECT_FALSE(fs::exists(stateFile()));  // the load's save and the three selections still wait
  main.advance(std::chrono::milliseconds(249));
  EXPECT_FALSE(fs::exists(stateFile()));
  main.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(stateJSON(stateFile()).value("selectedConversationID", ""), uuid(3).uuidString());

  manager->selectConversation(uuid(1));
  // The file is read straight after the call, with no turn of the main actor in between, so the
  // flush must write before it returns.
  manager->flushState();
  EXPECT_EQ(stateJSON(stateFile()).value("selectedConversationID", ""), uuid(1).uuidString());
  // With the file gone, a late write by the old timer would show as a new file.
  fs::remove(stateFile());
  main.advance(std::chrono::milliseconds(250));  // the flush took the save: its timer writes nothing
  EXPECT_FALSE(fs::exists(stateFile()));
}
