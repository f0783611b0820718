// What the chat column shows for a state of the service: scopes, activity, exclusive groups,
// expansion and dividers of the stack, the bars and the order of the root wrappers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProviderChatSection/ChatSectionHostLayout.hpp"
#include "Support/NamedView.hpp"

using namespace kivo::provider_chat_section;
using kivo::ui_core::AnyView;

namespace {

// Leaves order, scope, group and divider at their defaults. The layout is fed directly from a
// state, so the order in state.items is the order the tests expect back.
ChatSectionItem layoutSection(std::string id, ChatSectionPlacement placement = ChatSectionPlacement::stack) {
  ChatSectionItem item;
  item.id = std::move(id);
  item.placement = placement;
  return item;
}

ChatSectionBarItem bar(std::string id, ChatSectionBarPlacement placement,
                       ChatSectionScope scope = ChatSectionScope::global()) {
  ChatSectionBarItem item;
  item.id = std::move(id);
  item.placement = placement;
  item.scope = std::move(scope);
  return item;
}

// Reduces a list to its ids so that one comparison checks both membership and order. It takes
// plain records as well as layout entries.
template <class Entries>
std::vector<std::string> shownIDs(const Entries& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) {
    // A layout entry wraps its record in a member named item, while a record carries the id
    // itself. The test is made at compile time, since an ordinary if would have to compile both
    // branches for each type.
    if constexpr (requires { entry.item; }) {
      ids.push_back(entry.item.id);
    } else {
      ids.push_back(entry.id);
    }
  }
  return ids;
}

// Starting state in which the bars may show: the context is active and is "ctx". The visibility
// flags keep their defaults, and tests that need them off clear them.
ChatSectionHostState shownState() {
  ChatSectionHostState state;
  state.isContextActive = true;
  state.activeContext = ChatContext{"ctx", "Context"};
  return state;
}

}  // namespace

TEST(ChatSectionHostLayoutTest, ScopesMatchTheActiveContextOnly) {
  EXPECT_TRUE(scopeMatches(ChatSectionScope::global(), std::nullopt));
  // A scope tied to a context needs that context to be active; with no active context it matches
  // nothing, while the global scope still matches.
  EXPECT_FALSE(scopeMatches(ChatSectionScope::context("ctx"), std::nullopt));
  EXPECT_FALSE(scopeMatches(ChatSectionScope::context("other"), ChatContext{"ctx", "Context"}));
  EXPECT_TRUE(scopeMatches(ChatSectionScope::context("ctx"), ChatContext{"ctx", "Context"}));

  auto state = shownState();
  auto scoped = layoutSection("scoped");
  scoped.scope = ChatSectionScope::context("ctx");
  state.items = {scoped, layoutSection("global")};
  EXPECT_EQ(shownIDs(visibleSections(state, ChatSectionPlacement::stack)),
            (std::vector<std::string>{"scoped", "global"}));
  // Without an active context the scoped section drops out and the global one stays, although
  // state.items is unchanged.
  state.activeContext.reset();
  EXPECT_EQ(shownIDs(visibleSections(state, ChatSectionPlacement::stack)), (std::vector<std::string>{"global"}));
}

TEST(ChatSectionHostLayoutTest, TheFirstActiveSectionOfAGroupWinsInEachPlacement) {
  bool firstActive = true;
  auto first = layoutSection("first");
  first.exclusiveGroup = "g";
  // Captured by reference, so changing firstActive later changes what the copies already stored in
  // state.items answer.
  first.isActive = [&] { return firstActive; };
  auto second = layoutSection("second");
  second.exclusiveGroup = "g";
  // Shares group "g" with the two stack sections but stands in another placement. It still shows
  // beside "first", because a group picks its winner separately in each placement.
  auto pinned = layoutSection("pinned", ChatSectionPlacement::bottomFixed);
  pinned.exclusiveGroup = "g";
  auto ungrouped = layoutSection("ungrouped");

  auto state = shownState();
  state.items = {first, second, ungrouped, pinned};
  EXPECT_EQ(shownIDs(visibleSections(state, ChatSectionPlacement::stack)),
            (std::vector<std::string>{"first", "ungrouped"}));
  EXPECT_EQ(shownIDs(visibleSections(state, ChatSectionPlacement::bottomFixed)), (std::vector<std::string>{"pinned"}));
  // The predicate is asked again on the next call, so "second" takes over the group without the
  // state being rebuilt. The ungrouped section is unaffected in both cases.
  firstActive = false;
  EXPECT_EQ(shownIDs(visibleSections(state, ChatSectionPlacement::stack)),
            (std::vector<std::string>{"second", "ungrouped"}));
}

TEST(ChatSectionHostLayoutTest, StackExpansionAndDividers) {
  auto state = shownState();
  auto a = layoutSection("a");
  // Sections a and c ask for a divider and b does not, which covers a request that is honoured,
  // one that is absent and one that is ignored because the section comes last.
  a.showsTrailingDivider = true;
  auto b = layoutSection("b");
  auto c = layoutSection("c");
  c.showsTrailingDivider = true;
  state.items = {a, b, c};

  // No filler: the first expands; the last never has a divider inside the stack, and without
  // pinned sections none below it either.
  auto layout = ChatSectionHostLayout::derive(state);
  ASSERT_EQ(layout.stack.size(), 3u);
  EXPECT_TRUE(layout.stack[0].expands);
  EXPECT_FALSE(layout.stack[1].expands);
  EXPECT_TRUE(layout.stack[0].showsTrailingDivider);
  EXPECT_FALSE(layout.stack[1].showsTrailingDivider);
  EXPECT_FALSE(layout.stack[2].showsTrailingDivider);
  EXPECT_FALSE(layout.showsDividerAboveBottomFixed);

  // Fillers: only they grow. A pinned section brings the divider the last stack section asks for.
  state.items[1].fillsRemainingHeight = true;
  auto p1 = layoutSection("p1", ChatSectionPlacement::bottomFixed);
  // Both pinned sections ask for a divider, yet the last one never shows it, the same rule as in
  // the stack.
  p1.showsTrailingDivider = true;
  auto p2 = layoutSection("p2", ChatSectionPlacement::bottomFixed);
  p2.showsTrailingDivider = true;
  state.items.push_back(p1);
  state.items.push_back(p2);
  layout = ChatSectionHostLayout::derive(state);
  EXPECT_FALSE(layout.stack[0].expands);
  EXPECT_TRUE(layout.stack[1].expands);
  EXPECT_TRUE(layout.showsDividerAboveBottomFixed);
  ASSERT_EQ(layout.bottomFixed.size(), 2u);
  EXPECT_TRUE(layout.bottomFixed[0].showsTrailingDivider);
  EXPECT_FALSE(layout.bottomFixed[1].showsTrailingDivider);

  // The divider above the pinned sections depends on c, the last stack section. Clearing its
  // request removes the divider even though p1 and p2 are still there.
  state.items[2].showsTrailingDivider = false;
  EXPECT_FALSE(ChatSectionHostLayout::derive(state).showsDividerAboveBottomFixed);
}

TEST(ChatSectionHostLayoutTest, BarsFollowTheFlagsAndTheServicesOrder) {
  auto state = shownState();
  // The two toolbar items are listed trailing before leading on purpose: the strip must keep the
  // order of this list and not regroup by side. "elsewhere" belongs to a context that is not
  // active and must be left out.
  state.barItems = {bar("trailing-first", ChatSectionBarPlacement::toolbarTrailing),
                    bar("header", ChatSectionBarPlacement::header),
                    bar("leading-second", ChatSectionBarPlacement::toolbarLeading),
                    bar("elsewhere", ChatSectionBarPlacement::toolbarLeading, ChatSectionScope::context("other")),
                    bar("action", ChatSectionBarPlacement::actionTrailing)};
  auto layout = ChatSectionHostLayout::derive(state);
  EXPECT_TRUE(layout.showsHeaderRow);
  EXPECT_EQ(shownIDs(layout.headerLeading), (std::vector<std::string>{"header"}));
  EXPECT_TRUE(layout.headerTrailing.empty());
  EXPECT_EQ(shownIDs(layout.toolbarStrip), (std::vector<std::string>{"trailing-first", "leading-second"}));
  EXPECT_TRUE(layout.showsActionBar);
  EXPECT_TRUE(layout.actionLeading.empty());
  EXPECT_EQ(shownIDs(layout.actionTrailing), (std::vector<std::string>{"action"}));

  // One flag is off in each pass. The bar items stay in the state, so an empty strip can only come
  // from the flag.
  for (auto [contextActive, headerVisible] : {std::pair{false, true}, std::pair{true, false}}) {
    state.isContextActive = contextActive;
    state.isHeaderVisible = headerVisible;
    layout = ChatSectionHostLayout::derive(state);
    EXPECT_FALSE(layout.showsHeaderRow);
    EXPECT_TRUE(layout.toolbarStrip.empty());
  }

  state.barItems.clear();
  // The action bar exists only while it has a control, unlike the header row, which the next check
  // expects even without one.
  EXPECT_FALSE(ChatSectionHostLayout::derive(state).showsActionBar);
  state = shownState();
  EXPECT_TRUE(ChatSectionHostLayout::derive(state).showsHeaderRow);  // shown empty
}

TEST(ChatSectionHostLayoutTest, WrappersNestByOrderThenIDAndWrapAHiddenColumnToo) {
  // Builds a wrapper whose name spells out the nesting: wrapping "x" with id "a" gives "a(x)".
  auto wrapper = [](std::string id, std::int64_t order) {
    ChatSectionRootWrapper record;
    record.id = id;
    record.order = order;
    record.wrap = [id](AnyView inner) -> AnyView {
      // The conditional yields a temporary string, whose life the const reference extends to the
      // end of the lambda. A null inner view is spelled "empty".
      const auto& text = inner ? kivo::testing::nameOf(inner) : std::string("empty");
      return kivo::testing::namedView(id + "(" + text + ")");
    };
    return record;
  };
  auto state = shownState();
  // Hiding the column empties its stack although a section is registered, but the wrappers are
  // still sorted and applied.
  state.isVisible = false;
  state.items = {layoutSection("a")};
  // Given out of order, with "b" and "a" tied at 1 so that the id must decide between them.
  state.rootWrappers = {wrapper("outer", 5), wrapper("b", 1), wrapper("a", 1)};
  const auto layout = ChatSectionHostLayout::derive(state);
  EXPECT_FALSE(layout.showsContent);
  EXPECT_TRUE(layout.stack.empty());
  EXPECT_EQ(shownIDs(layout.rootWrappers), (std::vector<std::string>{"a", "b", "outer"}));
  // The first wrapper in sorted order is applied first and ends up innermost: a(empty), then
  // b(a(empty)), then outer around both. The null argument stands for the missing column.
  EXPECT_EQ(kivo::testing::nameOf(layout.wrap(nullptr)), "outer(b(a(empty)))");
}
