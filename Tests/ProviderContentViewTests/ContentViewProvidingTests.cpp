// The content area: entries against the single view, which operations notify, tabs, and the
// defaults a conformer with only a single view gets from the contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ProviderContentView/ContentViews.hpp"
#include "ProviderContentView/DefaultContentViewProviding.hpp"
#include "Support/NamedView.hpp"

using namespace kivo::provider_content_view;
using kivo::ui_core::AnyView;

namespace {

AnyView named(std::string name) { return kivo::testing::namedView(std::move(name)); }
std::string nameOf(const AnyView& view) { return view ? kivo::testing::nameOf(view) : "-"; }

struct ContentViewTest : ::testing::Test {
  std::shared_ptr<DefaultContentViewProviding> content = std::make_shared<DefaultContentViewProviding>();
  int events = 0;
  std::shared_ptr<ContentViewObserverHandle> handle = content->observe([this](ContentViewEvent) { ++events; });
};

// The stack's children ids.
std::vector<std::string> stackIDs(const DefaultContentViewProviding& content) {
  const auto resolved = content.resolvedContentView();
  auto stack = resolved.as<ContentEntryStack>();
  std::vector<std::string> ids;
  if (stack)
    for (const auto& child : stack->children) ids.push_back(child.id + "=" + nameOf(child.view));
  return ids;
}

}  // namespace

TEST_F(ContentViewTest, ANewAreaIsEmpty) {
  EXPECT_TRUE(content->tabs().empty());
  EXPECT_FALSE(content->isDemoMode());
  EXPECT_EQ(content->resolvedContentView(), nullptr);
  EXPECT_EQ(events, 0) << "observe() does not call back at registration";
}

TEST_F(ContentViewTest, EntriesSortByOrderWithReRegistrationsBehindTheirEquals) {
  content->registerEntry("a", 1, named("A"));
  content->registerEntry("b", 0, named("B"));
  content->registerEntry("c", 1, named("C"));
  EXPECT_EQ(stackIDs(*content), (std::vector<std::string>{"b=B", "a=A", "c=C"}));
  EXPECT_EQ(events, 3);

  content->registerEntry("a", 1, named("A2"));
  EXPECT_EQ(stackIDs(*content), (std::vector<std::string>{"b=B", "c=C", "a=A2"}));
  content->registerEntry("a", 0, named("A3"));
  EXPECT_EQ(stackIDs(*content), (std::vector<std::string>{"b=B", "a=A3", "c=C"}));
  EXPECT_EQ(events, 5);
}

TEST_F(ContentViewTest, WhichOperationsNotify) {
  content->removeEntry("missing");
  content->clearContent();
  EXPECT_EQ(events, 0) << "nothing to remove or clear";

  content->setContentView(nullptr);
  EXPECT_EQ(events, 1) << "setting no view on an empty area still notifies";

  content->setContentView(named("single"));
  content->registerEntry("a", 0, named("A"));
  EXPECT_EQ(stackIDs(*content), (std::vector<std::string>{"a=A"})) << "an entry drops the single view";
  content->setContentView(named("again"));
  EXPECT_EQ(nameOf(content->resolvedContentView()), "again") << "the single view drops the entries";

  content->registerEntry("a", 0, named("A"));
  events = 0;
  content->removeEntry("a");
  EXPECT_EQ(events, 1);
  EXPECT_EQ(content->resolvedContentView(), nullptr);

  content->setDemoMode(true);
  EXPECT_TRUE(content->isDemoMode());
  EXPECT_EQ(events, 1) << "demo mode sends nothing";
}

TEST_F(ContentViewTest, SetTabsReplacesTheAreaWithOneEventPerTabAndOneForTheClear) {
  content->setContentView(named("single"));
  events = 0;
  content->setTabs({ContentTabItem{"x", "X", 2, named("X")}, ContentTabItem{"y", "Y", 1, named("Y")},
                    ContentTabItem{"x", "X again", 3, named("X2")}});
  EXPECT_EQ(events, 4);
  std::vector<std::string> order;
  for (const auto& tab : content->tabs()) order.push_back(tab.title);
  EXPECT_EQ(order, (std::vector<std::string>{"Y", "X", "X again"}));
  EXPECT_EQ(stackIDs(*content), (std::vector<std::string>{"y=Y", "x=X2"})) << "one entry per id, the last wins";
}

TEST_F(ContentViewTest, ObserversStayUntilCancelled) {
  int released = 0;
  (void)content->observe([&](ContentViewEvent) { ++released; });
  handle->cancel();
  handle->cancel();
  content->setContentView(nullptr);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(released, 1) << "a released handle keeps its callback";

  const auto made = content->makeContentView();
  auto host = made.as<ContentHostView>();
  EXPECT_EQ(host->provider.get(), content.get());
}

TEST_F(ContentViewTest, ADeliveryCallsEveryoneRegisteredAtItsStart) {
  // Each of the two cancels the other: whichever runs first, both hear the event of that pass and
  // neither hears a later one; one registered during the pass starts with the next.
  std::vector<std::string> calls;
  std::shared_ptr<ContentViewObserverHandle> a, b, added;
  a = content->observe([&](ContentViewEvent) {
    calls.push_back("a");
    b->cancel();
    if (!added) added = content->observe([&](ContentViewEvent) { calls.push_back("added"); });
  });
  b = content->observe([&](ContentViewEvent) {
    calls.push_back("b");
    a->cancel();
  });
  content->setContentView(nullptr);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
  calls.clear();
  content->setContentView(nullptr);
  EXPECT_EQ(calls, std::vector<std::string>{"added"});
}

namespace {

// A content area with a single view and nothing else: everything else comes from the contract.
struct SingleViewArea final : ContentViewProviding {
  void setContentView(AnyView view) override { current = std::move(view); }
  AnyView makeContentView() override { return current; }
  AnyView current;
};

}  // namespace

TEST(ContentViewContractTest, ASingleViewConformerKeepsTheLastRegistration) {
  SingleViewArea area;
  area.setTabs({ContentTabItem{"two", "", 2, named("2")}, ContentTabItem{"one", "", 1, named("1")}});
  EXPECT_EQ(nameOf(area.current), "2");
  EXPECT_TRUE(area.tabs().empty());

  area.removeEntry("anything");
  EXPECT_EQ(area.current, nullptr);

  bool called = false;
  auto handle = area.observe([&](ContentViewEvent) { called = true; });
  area.registerEntry("a", 0, named("A"));
  EXPECT_EQ(nameOf(area.current), "A");
  EXPECT_FALSE(called);
  handle->cancel();
}
