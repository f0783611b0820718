/*
 * Exercises the settings registry: its sorted list of pages, the selected id that follows that
 * list, the project detail sections, and the events sent to observers. The fixture subscribes one
 * observer that turns events into short strings, and take() hands over and clears that log, so a
 * test checks both what was announced and in which order. A change to the list is announced before
 * any change of selection it causes. The last part runs a registry that stores only a list, to pin
 * down what the interface does by default.
 */
#include <gtest/gtest.h>

#include "ProviderSettingView/DefaultSettingViewProviding.hpp"

namespace kivo::provider_setting_view {
namespace {

// An empty title falls back to the id, so only tests that care which duplicate survived need to
// pass one.
SettingEntryItem entry(const std::string& id, std::int64_t order, const std::string& title = "") {
  return SettingEntryItem(id, title.empty() ? id : title, "gearshape", order, std::nullopt,
                          [] { return ui_core::AnyView(); });
}

std::vector<std::string> idsOf(const std::vector<SettingEntryItem>& entries) {
  std::vector<std::string> ids;
  for (const auto& item : entries) ids.push_back(item.id);
  return ids;
}

std::string describe(const SettingViewEvent& event) {
  switch (event.kind) {
    case SettingViewEvent::Kind::entriesChanged:
      return "entries";
    case SettingViewEvent::Kind::projectDetailSectionsChanged:
      return "sections";
    case SettingViewEvent::Kind::selectedEntryChanged:
      return "selected:" + event.entryID.value_or("none");
  }
  return "";
}

class SettingViewRegistryTests : public ::testing::Test {
 protected:
  // Leaves an empty log behind, so each expectation covers only the events since the previous
  // take().
  std::vector<std::string> take() { return std::exchange(events, {}); }

  std::shared_ptr<DefaultSettingViewProviding> registry = std::make_shared<DefaultSettingViewProviding>();
  std::vector<std::string> events;
  // Must stay declared after registry and events: members are initialised in declaration order,
  // this initialiser calls the registry, and the callback writes to events.
  std::shared_ptr<SettingViewObserverHandle> handle =
      registry->observe([this](const SettingViewEvent& event) { events.push_back(describe(event)); });
};

TEST_F(SettingViewRegistryTests, RegisteringSortsStablyAndTheFirstOfAnIdWins) {
  EXPECT_TRUE(registry->entries().empty());
  EXPECT_EQ(registry->selectedEntryID(), std::nullopt);

  registry->registerEntries({entry("a", 10)});
  // With nothing selected before, the first registered page becomes the selection, announced after
  // the list.
  EXPECT_EQ(take(), (std::vector<std::string>{"entries", "selected:a"}));

  registry->registerEntries({entry("b", 5), entry("c", 10)});
  // "a" and "c" tie at order 10 and keep the order they were registered in. The selection stays on
  // "a" although "b" now leads the list, so no selection event follows.
  EXPECT_EQ(idsOf(registry->entries()), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(registry->selectedEntryID(), "a");
  EXPECT_EQ(take(), std::vector<std::string>{"entries"});

  // The id is taken, so the existing entry keeps its order and title. The call announces the list
  // all the same.
  registry->registerEntries({entry("a", 1, "Other")});
  EXPECT_EQ(take(), std::vector<std::string>{"entries"});
  EXPECT_EQ(registry->entries()[1].order, 10);
  EXPECT_EQ(registry->entries()[1].title, "a");

  registry->registerEntries({entry("d", 20, "first"), entry("d", 20, "second")});
  ASSERT_EQ(registry->entries().size(), 4u);
  EXPECT_EQ(registry->entries()[3].title, "first");
}

TEST_F(SettingViewRegistryTests, UnregisteringMovesTheSelectionToTheFirstRemaining) {
  registry->registerEntries({entry("a", 10), entry("b", 5), entry("c", 10)});
  registry->selectEntry("a");
  take();

  // An unknown id removes nothing but still announces the list.
  registry->unregisterEntries({"x"});
  EXPECT_EQ(take(), std::vector<std::string>{"entries"});

  registry->unregisterEntries({"a"});
  // "b" has order 5 against 10 for "c", so it is the first remaining and takes over the selection.
  EXPECT_EQ(take(), (std::vector<std::string>{"entries", "selected:b"}));

  registry->unregisterEntries({"b", "c"});
  EXPECT_EQ(take(), (std::vector<std::string>{"entries", "selected:none"}));
}

TEST_F(SettingViewRegistryTests, SelectingStoresAnyIdUntilTheNextListRepairsIt) {
  registry->setEntries({entry("a", 1), entry("c", 2)});
  take();
  registry->selectEntry("c");
  // Selecting the current id again is silent, which leaves one event for the two calls.
  registry->selectEntry("c");
  EXPECT_EQ(take(), std::vector<std::string>{"selected:c"});

  registry->selectEntry("ghost");
  EXPECT_EQ(registry->selectedEntryID(), "ghost");
  // Unlike registering, setEntries keeps duplicate ids. "ghost" is not in the new list, so the
  // selection is repaired to its first entry.
  registry->setEntries({entry("a", 1), entry("a", 1)});
  EXPECT_EQ(idsOf(registry->entries()), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(take(), (std::vector<std::string>{"selected:ghost", "entries", "selected:a"}));
}

TEST_F(SettingViewRegistryTests, ProjectDetailSectionsAnnounceEveryCall) {
  const auto section = [](const std::string& id, std::int64_t order) {
    return ProjectDetailSectionItem{id, order, [](const std::string&) { return ui_core::AnyView(); }};
  };
  // Of the two "b" sections the first, with order 2, is kept. Sorting then gives "a" at 1 and "b"
  // at 2; had the later one won, "b" would lead with order 0.
  registry->registerProjectDetailSections({section("b", 2), section("a", 1), section("b", 0)});
  registry->registerProjectDetailSections({});
  registry->unregisterProjectDetailSections({"none"});
  const auto sections = registry->projectDetailSections();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].id, "a");
  EXPECT_EQ(sections[1].order, 2);
  registry->unregisterProjectDetailSections({"a"});
  EXPECT_EQ(registry->projectDetailSections().size(), 1u);
  EXPECT_EQ(take(), (std::vector<std::string>{"sections", "sections", "sections", "sections"}));
}

TEST_F(SettingViewRegistryTests, AReleasedHandleKeepsObservingUntilCancelled) {
  int calls = 0;
  // Dropping the handle does not unsubscribe; only cancel() does.
  registry->observe([&](const SettingViewEvent&) { ++calls; }).reset();
  auto cancelled = registry->observe([&](const SettingViewEvent&) { calls += 100; });
  cancelled->cancel();
  cancelled->cancel();
  registry->selectEntry("x");
  // The dropped observer adds 1. The cancelled one would have added 100, and its second cancel()
  // has no effect.
  EXPECT_EQ(calls, 1);
}

TEST_F(SettingViewRegistryTests, ASettingViewIsMadeOverTheRegistryEachCall) {
  const auto made = registry->makeSettingView();
  const auto first = made.as<SettingView>();
  const auto second = registry->makeSettingView();
  EXPECT_EQ(first->provider, registry);
  EXPECT_NE(made.box(), second.box());
}

// A registry that keeps no state of its own beyond the list: the defaulted requirements.
class ListOnlyRegistry final : public SettingViewProviding {
 public:
  std::vector<SettingEntryItem> entries() const override { return list; }
  void setEntries(std::vector<SettingEntryItem> entries) override {
    list = std::move(entries);
    ++sets;
  }
  std::vector<SettingEntryItem> list;
  // Counts writes, to show that the defaulted register and unregister calls go through setEntries.
  int sets = 0;
};

TEST(SettingViewProvidingDefaultsTests, OperationsWithoutStateDoNothing) {
  ListOnlyRegistry registry;
  int calls = 0;
  auto handle = registry.observe([&](const SettingViewEvent&) { ++calls; });
  handle->cancel();
  registry.selectEntry("a");
  registry.registerProjectDetailSections({{"s", 0, nullptr}});
  EXPECT_EQ(registry.selectedEntryID(), std::nullopt);
  EXPECT_TRUE(registry.projectDetailSections().empty());

  registry.registerEntries({entry("a", 2), entry("b", 1)});
  registry.registerEntries({entry("a", 0)});
  registry.unregisterEntries({"b"});
  EXPECT_EQ(idsOf(registry.list), std::vector<std::string>{"a"});
  // Each of the three calls writes the list once, including the second, whose duplicate "a"
  // changes nothing.
  EXPECT_EQ(registry.sets, 3);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kivo::provider_setting_view
