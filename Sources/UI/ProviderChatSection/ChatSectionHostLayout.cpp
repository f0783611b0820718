/*
 * Turns one state of the chat service into a plain description of the column for the view to draw.
 * derive() gathers the wrappers, the header bars, the two section lists and the action bar through
 * filters that test scope against the active context and copy the matches. wrap() is a separate
 * last step, applied to the finished column.
 */
#include "ProviderChatSection/ChatSectionHostLayout.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace kivo::provider_chat_section {

bool scopeMatches(const ChatSectionScope& scope, const std::optional<ChatContext>& activeContext) {
  if (scope.isGlobal()) return true;
  return activeContext && activeContext->id == *scope.contextID();
}

std::vector<ChatSectionItem> visibleSections(const ChatSectionHostState& state, ChatSectionPlacement placement) {
  std::vector<ChatSectionItem> visible;
  std::set<std::string> takenGroups;
  for (const auto& item : state.items) {
    if (item.placement != placement || !scopeMatches(item.scope, state.activeContext)) continue;
    // An empty isActive hides the section just as a false result does. Being asked before the
    // group check, an inactive section does not use up its group.
    if (!item.isActive || !item.isActive()) continue;
    // insert().second is false once the group is taken. With A inactive and B and C active in the
    // same group, B is kept and C dropped. The set belongs to one call, so a stack section and a
    // pinned one may share a group and both show.
    if (item.exclusiveGroup && !takenGroups.insert(*item.exclusiveGroup).second) continue;
    visible.push_back(item);
  }
  return visible;
}

std::vector<ChatSectionBarItem> visibleBarItems(const ChatSectionHostState& state, ChatSectionBarPlacement placement) {
  std::vector<ChatSectionBarItem> visible;
  for (const auto& item : state.barItems)
    if (item.placement == placement && scopeMatches(item.scope, state.activeContext)) visible.push_back(item);
  return visible;
}

std::vector<ChatSectionBarItem> toolbarStripItems(const ChatSectionHostState& state) {
  std::vector<ChatSectionBarItem> visible;
  // One pass keeps the two placements interleaved: leading 1, trailing 2, leading 3 stay in that
  // order, while joining two visibleBarItems() results would give 1, 3, 2.
  for (const auto& item : state.barItems) {
    const bool inStrip = item.placement == ChatSectionBarPlacement::toolbarLeading ||
                         item.placement == ChatSectionBarPlacement::toolbarTrailing;
    if (inStrip && scopeMatches(item.scope, state.activeContext)) visible.push_back(item);
  }
  return visible;
}

std::vector<ChatSectionRootWrapper> visibleRootWrappers(const ChatSectionHostState& state) {
  std::vector<ChatSectionRootWrapper> visible;
  for (const auto& wrapper : state.rootWrappers)
    if (scopeMatches(wrapper.scope, state.activeContext)) visible.push_back(wrapper);
  // The id breaks ties, so wrappers of equal order nest the same way whatever order they arrive
  // in.
  std::stable_sort(visible.begin(), visible.end(),
                   [](const auto& a, const auto& b) { return a.order != b.order ? a.order < b.order : a.id < b.id; });
  return visible;
}

ChatSectionHostLayout ChatSectionHostLayout::derive(const ChatSectionHostState& state) {
  ChatSectionHostLayout layout;
  layout.rootWrappers = visibleRootWrappers(state);
  // Must follow the wrappers, which a hidden column still needs; returning here also means no
  // section's isActive is called.
  if (!state.isVisible) return layout;
  layout.showsContent = true;

  layout.showsHeaderRow = state.isContextActive && state.isHeaderVisible;
  if (layout.showsHeaderRow) {
    layout.headerLeading = visibleBarItems(state, ChatSectionBarPlacement::header);
    layout.headerTrailing = visibleBarItems(state, ChatSectionBarPlacement::headerTrailing);
    layout.toolbarStrip = toolbarStripItems(state);
  }

  auto stackItems = visibleSections(state, ChatSectionPlacement::stack);
  const bool anyFiller =
      std::any_of(stackItems.begin(), stackItems.end(), [](const auto& item) { return item.fillsRemainingHeight; });
  for (std::size_t index = 0; index < stackItems.size(); ++index) {
    const auto& item = stackItems[index];
    // Of three sections without a filler only the first expands; if the second is a filler, only
    // the second does.
    const bool expands = item.fillsRemainingHeight || (index == 0 && !anyFiller);
    // The last section's wish for a divider is not used here but decides the one above the pinned
    // sections.
    const bool divider = index + 1 < stackItems.size() && item.showsTrailingDivider;
    layout.stack.push_back(ChatStackEntry{item, expands, divider});
  }

  auto bottomItems = visibleSections(state, ChatSectionPlacement::bottomFixed);
  // The emptiness test has to come first, since back() on an empty vector is undefined.
  layout.showsDividerAboveBottomFixed =
      !stackItems.empty() && !bottomItems.empty() && stackItems.back().showsTrailingDivider;
  for (std::size_t index = 0; index < bottomItems.size(); ++index) {
    const bool divider = index + 1 < bottomItems.size() && bottomItems[index].showsTrailingDivider;
    layout.bottomFixed.push_back(ChatBottomFixedEntry{bottomItems[index], divider});
  }

  layout.actionLeading = visibleBarItems(state, ChatSectionBarPlacement::actionLeading);
  layout.actionTrailing = visibleBarItems(state, ChatSectionBarPlacement::actionTrailing);
  layout.showsActionBar = !layout.actionLeading.empty() || !layout.actionTrailing.empty();
  return layout;
}

ui_core::AnyView ChatSectionHostLayout::wrap(ui_core::AnyView column) const {
  // Wrappers A then B give B(A(column)); one with an empty function is skipped and leaves the
  // column as it is.
  for (const auto& wrapper : rootWrappers)
    if (wrapper.wrap) column = wrapper.wrap(std::move(column));
  return column;
}

}  // namespace kivo::provider_chat_section
