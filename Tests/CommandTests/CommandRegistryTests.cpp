// The command registry's contract, checked on both in-memory conformers: the default service and
// the command plugin's manager follow the same rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PluginCommand/CommandManager.hpp"
#include "ProviderCommand/CommandModifiers.hpp"
#include "ProviderCommand/DefaultCommandProviding.hpp"

using namespace kivo::provider_command;
using kivo::plugin_command::CommandManager;

namespace {

CommandItem item(std::string id, CommandState state = CommandState::off) {
  return CommandItem(std::move(id), "Title", std::nullopt, CommandModifiers(), state, [] {});
}

CommandMenuGroup group(std::string id, std::vector<std::string> itemIDs = {},
                       CommandMenuPlacement placement = CommandMenuPlacement::appMenu) {
  std::vector<CommandItem> items;
  for (auto& itemID : itemIDs) items.push_back(item(std::move(itemID)));
  return CommandMenuGroup{id, id + " menu", std::move(items), placement};
}

// "<group id>:<item ids>" for each group, in order.
std::vector<std::string> layout(const CommandProviding& registry) {
  std::vector<std::string> result;
  for (const auto& g : registry.allCommandGroups()) {
    std::string text = g.id + ":";
    for (const auto& i : g.items) text += i.id;
    result.push_back(text);
  }
  return result;
}

template <class Registry>
struct CommandRegistryTest : ::testing::Test {
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  int events = 0;
  std::shared_ptr<CommandProvidingObserverHandle> counter = registry->observe([this](CommandProvidingEvent event) {
    EXPECT_EQ(event, CommandProvidingEvent::groupsChanged);
    ++events;
  });
};

using Registries = ::testing::Types<DefaultCommandProviding, CommandManager>;
TYPED_TEST_SUITE(CommandRegistryTest, Registries);

}  // namespace

TYPED_TEST(CommandRegistryTest, RegisteringAnExistingIdReplacesTheGroupInPlace) {
  auto& registry = *this->registry;
  EXPECT_TRUE(registry.allCommandGroups().empty());
  registry.unregisterGroup("a");
  EXPECT_EQ(this->events, 0);

  registry.registerGroup(group("a", {"1"}));
  registry.registerGroup(group("b", {"2"}));
  registry.registerGroup(group("a", {"3", "4"}, CommandMenuPlacement::topLevelMenu));
  EXPECT_EQ(layout(registry), (std::vector<std::string>{"a:34", "b:2"}));
  EXPECT_EQ(registry.allCommandGroups().front().placement, CommandMenuPlacement::topLevelMenu);
  EXPECT_EQ(this->events, 3);

  // An unchanged group is still announced; nothing of its contents is checked.
  registry.registerGroup(group("b", {"x", "x"}));
  EXPECT_EQ(this->events, 4);
  EXPECT_EQ(layout(registry), (std::vector<std::string>{"a:34", "b:xx"}));
}

TYPED_TEST(CommandRegistryTest, UnregisteringNotifiesOnlyWhenAGroupWasRemoved) {
  auto& registry = *this->registry;
  for (const char* id : {"a", "b", "c"}) registry.registerGroup(group(id));
  this->events = 0;
  registry.unregisterGroup("a");
  EXPECT_EQ(layout(registry), (std::vector<std::string>{"b:", "c:"}));
  EXPECT_EQ(this->events, 1);
  registry.unregisterGroup("a");
  registry.unregisterGroup("B");
  EXPECT_EQ(this->events, 1);
}

TYPED_TEST(CommandRegistryTest, CancelledAndReleasedObservationsAreNotCalled) {
  auto& registry = *this->registry;
  int cancelledCalls = 0, releasedCalls = 0;
  auto cancelled = registry.observe([&](CommandProvidingEvent) { ++cancelledCalls; });
  auto released = registry.observe([&](CommandProvidingEvent) { ++releasedCalls; });
  registry.registerGroup(group("a"));
  EXPECT_EQ(cancelledCalls, 1);
  EXPECT_EQ(releasedCalls, 1);

  cancelled->cancel();
  cancelled->cancel();
  EXPECT_EQ(registry.observerEntryCount(), 2u);  // the counter and the released one
  released.reset();
  EXPECT_EQ(registry.observerEntryCount(), 2u);  // a released entry stays until the next change
  registry.registerGroup(group("b"));
  EXPECT_EQ(cancelledCalls, 1);
  EXPECT_EQ(releasedCalls, 1);
  EXPECT_EQ(registry.observerEntryCount(), 1u);
  EXPECT_EQ(this->events, 2);
}

TYPED_TEST(CommandRegistryTest, CallbacksSeeTheListAsItIsWhenTheyRun) {
  auto& registry = *this->registry;
  std::vector<std::string> calls;
  std::shared_ptr<CommandProvidingObserverHandle> second, added;
  auto first = registry.observe([&](CommandProvidingEvent) {
    calls.push_back("first");
    if (second) second->cancel();
    if (!added) added = registry.observe([&](CommandProvidingEvent) { calls.push_back("added"); });
  });
  second = registry.observe([&](CommandProvidingEvent) { calls.push_back("second"); });

  // The first callback cancels the second before its turn; the observation it adds waits for the
  // next event.
  registry.registerGroup(group("a"));
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
  calls.clear();
  registry.registerGroup(group("b"));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));

  // A change made from inside a callback notifies at once, inside the outer notification.
  std::vector<std::string> seen;
  auto reentrant = registry.observe([&](CommandProvidingEvent) {
    seen.push_back(std::to_string(registry.allCommandGroups().size()));
    if (registry.allCommandGroups().size() == 3) registry.unregisterGroup("c");
  });
  registry.registerGroup(group("c"));
  EXPECT_EQ(seen, (std::vector<std::string>{"3", "2"}));
  EXPECT_EQ(layout(registry), (std::vector<std::string>{"a:", "b:"}));
}

TYPED_TEST(CommandRegistryTest, ObservationsDoNotKeepTheRegistryAlive) {
  std::weak_ptr<TypeParam> weak = this->registry;
  auto handle = this->registry->observe([](CommandProvidingEvent) {});
  this->counter.reset();
  this->registry.reset();
  EXPECT_TRUE(weak.expired());
  handle->cancel();  // only marks the handle
}

TEST(CommandManager, AnnouncesEachChangeBeforeItHappens) {
  CommandManager manager;
  std::vector<std::size_t> sizesBeforeChange;
  auto willChange = manager.observeWillChange([&] { sizesBeforeChange.push_back(manager.allCommandGroups().size()); });
  manager.registerGroup(group("a"));
  manager.registerGroup(group("a"));
  manager.unregisterGroup("missing");
  manager.unregisterGroup("a");
  EXPECT_EQ(sizesBeforeChange, (std::vector<std::size_t>{0, 1, 1}));
  willChange.reset();
  manager.registerGroup(group("b"));
  EXPECT_EQ(sizesBeforeChange.size(), 3u);
}

TEST(CommandRecords, ItemsModifiersAndPlacements) {
  int runs = 0;
  CommandItem fixed("i", "T", "k", {CommandModifiers::command, CommandModifiers::shift}, CommandState::on,
                    [&] { ++runs; });
  const CommandItem copy = fixed;
  EXPECT_EQ(copy.stateProvider(), CommandState::on);
  EXPECT_EQ(copy.stateProvider(), CommandState::on);
  copy.action();
  fixed.action();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(fixed.modifiers.rawValue(), 3);

  CommandState state = CommandState::off;
  CommandItem live(
      "j", "T", std::nullopt, CommandModifiers(), [&] { return state; }, [] {});
  state = CommandState::on;
  EXPECT_EQ(live.stateProvider(), CommandState::on);

  const CommandModifiers unnamed(16);
  EXPECT_EQ(unnamed.rawValue(), 16);
  for (auto key :
       {CommandModifiers::command, CommandModifiers::shift, CommandModifiers::option, CommandModifiers::control}) {
    EXPECT_FALSE(unnamed.contains(key));
  }
  const CommandModifiers commandShift{CommandModifiers::command, CommandModifiers::shift};
  EXPECT_EQ((commandShift | unnamed).rawValue(), 19);
  EXPECT_EQ((commandShift & CommandModifiers::shift), CommandModifiers::shift);
  EXPECT_EQ((commandShift ^ CommandModifiers(6)).rawValue(), 5);
  EXPECT_EQ((commandShift - CommandModifiers::command), CommandModifiers::shift);
  EXPECT_TRUE(CommandModifiers::shift.isSubset(commandShift));
  EXPECT_TRUE(commandShift.isSuperset(CommandModifiers::command));
  EXPECT_FALSE(commandShift.isSubset(CommandModifiers::shift));
  EXPECT_TRUE(commandShift.isDisjoint(CommandModifiers::option));
  EXPECT_TRUE(CommandModifiers().isEmpty());

  struct Case {
    const char* text;
    std::optional<CommandMenuPlacement> placement;
  };
  for (const auto& c : std::vector<Case>{{"appMenu", CommandMenuPlacement::appMenu},
                                         {"toolbar", CommandMenuPlacement::toolbar},
                                         {"topLevelMenu", CommandMenuPlacement::topLevelMenu},
                                         {"TopLevelMenu", std::nullopt},
                                         {"", std::nullopt},
                                         {"menu", std::nullopt}}) {
    EXPECT_EQ(commandMenuPlacementFromString(c.text), c.placement) << c.text;
    if (c.placement) {
      EXPECT_EQ(toString(*c.placement), c.text);
    }
  }
}
