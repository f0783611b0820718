// The suggestion registry: a stable sort by order, events only for a changed list, and weakly
// held observers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderPromptSuggestion/DefaultPromptSuggestionProvider.hpp"

using namespace kivo::provider_prompt_suggestion;

namespace {

// Drives the registry through a fixture that records the events it is sent, then compares those
// records with the list the registry returns. The helper fills the fields these tests do not care
// about with fixed values, so two records differ by id, order and title and a sort can be read off
// the ids alone. The fixture subscribes while it is being built, so event counts run from the
// first registration, and they are running totals that are not reset between steps.
PromptSuggestion suggestion(std::string id, std::int64_t order, std::string title = "Title") {
  return PromptSuggestion(std::move(id), std::move(title), std::nullopt, order, std::nullopt, std::nullopt,
                          PromptSuggestionVisibility::always, PromptSuggestionStyle::standard,
                          PromptSuggestionScope::global());
}

std::vector<std::string> suggestionIDs(const std::vector<PromptSuggestion>& suggestions) {
  std::vector<std::string> ids;
  for (const auto& entry : suggestions) ids.push_back(entry.id);
  return ids;
}

struct PromptSuggestionTest : ::testing::Test {
  // Members are built from top to bottom and destroyed in reverse, so the main actor scope is in
  // place before the registry exists and outlives it.
  kivo::platform::async::ScopedMainActor main;
  DefaultPromptSuggestionProvider registry;
  // Must stay above the handle: the observer pushes into this vector, so it has to exist before
  // the subscription and to outlive it.
  std::vector<PromptSuggestionProvidingEvent> events;
  std::shared_ptr<PromptSuggestionProvidingObserverHandle> handle =
      registry.observe([this](const PromptSuggestionProvidingEvent& event) { events.push_back(event); });
};

}  // namespace

TEST(PromptSuggestionRecordTest, AnAbsentPromptIsTheTitleAndEveryFieldCounts) {
  auto record = PromptSuggestion("id", "Browse Plugins", std::nullopt, 90000, "puzzlepiece.extension",
                                 PromptSuggestionAction{PromptSuggestionAction::OpenSettingsTab{"plugin-manager"}},
                                 PromptSuggestionVisibility::always, PromptSuggestionStyle::additive,
                                 PromptSuggestionScope::global());
  EXPECT_EQ(record.prompt, "Browse Plugins");
  EXPECT_EQ(record.pluginID, std::nullopt);
  EXPECT_FALSE(record.requiresEnable);
  // The copy differs in a single flag, so inequality here shows that comparison takes in more than
  // id and title.
  auto other = record;
  other.requiresEnable = true;
  EXPECT_NE(record, other);
  EXPECT_NE(PromptSuggestionScope::context("a"), PromptSuggestionScope::launcherAndContext("a"));
  EXPECT_NE(PromptSuggestionAction{PromptSuggestionAction::ActivateRailTab{"a"}},
            PromptSuggestionAction{PromptSuggestionAction::ActivateRailTab{"b"}});
}

TEST_F(PromptSuggestionTest, EqualOrdersKeepTheOrderOfTheLatestRegistration) {
  registry.registerSuggestion(suggestion("a", 10));
  registry.registerSuggestion(suggestion("b", 5));
  registry.registerSuggestion(suggestion("c", 10));
  EXPECT_EQ(suggestionIDs(registry.suggestions()), (std::vector<std::string>{"b", "a", "c"}));
  ASSERT_EQ(events.size(), 3u);

  // The list was b(5), a(10), c(10). Registering a again puts it behind its equals, as if it were
  // taken out and appended before the stable sort, which gives b, c, a.
  registry.registerSuggestion(suggestion("a", 10));  // unchanged, but moves behind c
  EXPECT_EQ(suggestionIDs(registry.suggestions()), (std::vector<std::string>{"b", "c", "a"}));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back().suggestions, registry.suggestions());

  registry.registerSuggestion(suggestion("a", 10));  // already last of its order: nothing changes
  EXPECT_EQ(events.size(), 4u);

  // Neither id nor place changes here, so the fifth event shows that the whole records are
  // compared, not just the id sequence.
  registry.registerSuggestion(suggestion("b", 5, "Renamed"));
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.back().suggestions.size(), 3u);
  EXPECT_EQ(registry.suggestions()[0].title, "Renamed");
}

TEST_F(PromptSuggestionTest, RemovalsOfNothingSendNothing) {
  registry.unregister("missing");
  registry.removeAll();
  EXPECT_TRUE(events.empty());

  auto onlyWithProject = suggestion("p", 1);
  onlyWithProject.visibility = PromptSuggestionVisibility::onlyWithProject;
  registry.registerSuggestion(onlyWithProject);
  registry.registerSuggestion(suggestion("q", 2));
  EXPECT_EQ(registry.suggestions().size(), 2u);  // nothing is filtered
  registry.unregister("p");
  registry.removeAll();
  // Two registrations and two removals make four events. Index 2 is the list after p went, index 3
  // the one after the rest was cleared.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(suggestionIDs(events[2].suggestions), (std::vector<std::string>{"q"}));
  EXPECT_TRUE(events[3].suggestions.empty());
}

TEST_F(PromptSuggestionTest, CancelledOrReleasedObserversHearNothingMore) {
  int released = 0;
  auto releasedHandle = registry.observe([&](const PromptSuggestionProvidingEvent&) { ++released; });
  handle->cancel();
  // A second cancel must be harmless, since an owner may cancel by hand and then cancel again
  // during cleanup.
  handle->cancel();
  // Dropping the last reference ends the subscription without a cancel. The counter is separate
  // from the shared event list, so both ways of ending are checked by one registration.
  releasedHandle.reset();
  registry.registerSuggestion(suggestion("a", 1));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(released, 0);
}
