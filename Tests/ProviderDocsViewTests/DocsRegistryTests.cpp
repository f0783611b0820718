#include <gtest/gtest.h>

#include "ProviderDocsView/DefaultDocsViewProviding.hpp"

namespace kivo::provider_docs_view {
namespace {

DocsEntry page(const std::string& id, const std::string& name, int* builds = nullptr) {
  return {id, name, [builds] {
            if (builds) ++*builds;
            return ui_core::AnyView();
          }};
}

std::vector<std::string> namesOf(const std::vector<DocsEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

class DocsRegistryTests : public ::testing::Test {
 protected:
  std::shared_ptr<DefaultDocsViewProviding> registry = std::make_shared<DefaultDocsViewProviding>();
  std::vector<DocsViewEvent> events;
  std::shared_ptr<DocsViewObserverHandle> handle =
      registry->observe([this](DocsViewEvent event) { events.push_back(event); });
};

TEST_F(DocsRegistryTests, RemovingSetsBothListsEveryTime) {
  registry->removeEntry("none");
  EXPECT_EQ(events,
            (std::vector<DocsViewEvent>{DocsViewEvent::aboutEntriesChanged, DocsViewEvent::manualEntriesChanged}));

  registry->registerAboutEntry(page("t", "Terminal"));
  registry->registerManualEntry(page("t", "Terminal"));
  registry->registerManualEntry(page("m", "Manual only"));
  registry->removeEntry("t");
  EXPECT_TRUE(registry->aboutEntries().empty());
  EXPECT_EQ(namesOf(registry->manualEntries()), std::vector<std::string>{"Manual only"});
}

TEST_F(DocsRegistryTests, TheFirstRegistrationOfAnIdWinsAndStillAnnounces) {
  registry->registerAboutEntry(page("a", "First"));
  registry->registerAboutEntry(page("a", "Second"));
  EXPECT_EQ(namesOf(registry->aboutEntries()), std::vector<std::string>{"First"});
  EXPECT_EQ(events,
            (std::vector<DocsViewEvent>{DocsViewEvent::aboutEntriesChanged, DocsViewEvent::aboutEntriesChanged}));

  events.clear();
  registry->setManualEntries({});
  EXPECT_EQ(events, std::vector<DocsViewEvent>{DocsViewEvent::manualEntriesChanged});
}

TEST_F(DocsRegistryTests, SetListsKeepDuplicatesUntilRemoved) {
  registry->setAboutEntries({page("d", "One"), page("d", "Two")});
  registry->registerAboutEntry(page("d", "Three"));
  EXPECT_EQ(namesOf(registry->aboutEntries()), (std::vector<std::string>{"One", "Two"}));
  registry->removeEntry("d");
  EXPECT_TRUE(registry->aboutEntries().empty());
}

TEST_F(DocsRegistryTests, BuildersRunOnlyWhenAViewIsMade) {
  int builds = 0;
  registry->registerAboutEntry(page("a", "A", &builds));
  EXPECT_EQ(builds, 0);
  const auto copy = registry->aboutEntries().front();
  copy.makeView();
  copy.makeView();
  EXPECT_EQ(builds, 2);
}

TEST_F(DocsRegistryTests, CancelEndsAnObservationAndReleaseDoesNot) {
  int released = 0;
  registry->observe([&](DocsViewEvent) { ++released; }).reset();
  handle->cancel();
  handle->cancel();
  registry->setAboutEntries({});
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(events.empty());
  makeNoopDocsViewObserverHandle()->cancel();
}

}  // namespace
}  // namespace kivo::provider_docs_view
