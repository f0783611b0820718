#pragma once

#include <optional>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "ProviderChatSection/ChatContext.hpp"
#include "ProviderChatSection/ChatSectionItems.hpp"

namespace kivo::provider_chat_section {

// What the chat column's host reads of the service at one evaluation.
struct ChatSectionHostState {
  bool isVisible = true;
  bool isContextActive = false;
  bool isHeaderVisible = true;
  std::optional<ChatContext> activeContext{};
  // Sorted by (order, id), as the service keeps them.
  std::vector<ChatSectionItem> items{};
  std::vector<ChatSectionBarItem> barItems{};
  std::vector<ChatSectionRootWrapper> rootWrappers{};
};

// `global` always matches; `context` only while an active context has that id.
bool scopeMatches(const ChatSectionScope& scope, const std::optional<ChatContext>& activeContext);

// The sections of one placement whose scope matches and whose isActive is true (asked afresh),
// in the service's order, with the first of each exclusive group kept and the rest dropped.
std::vector<ChatSectionItem> visibleSections(const ChatSectionHostState& state, ChatSectionPlacement placement);
// The bar controls of one placement whose scope matches, in the service's order.
std::vector<ChatSectionBarItem> visibleBarItems(const ChatSectionHostState& state, ChatSectionBarPlacement placement);
// The toolbar strip: leading and trailing controls together, in the service's order.
std::vector<ChatSectionBarItem> toolbarStripItems(const ChatSectionHostState& state);
// The wrappers whose scope matches, sorted by (order, id): the first is applied innermost.
std::vector<ChatSectionRootWrapper> visibleRootWrappers(const ChatSectionHostState& state);

// One section of the main stack as the host lays it out.
struct ChatStackEntry {
  ChatSectionItem item;
  // Grows to take spare height: a filler, or the first section when there is no filler.
  bool expands = false;
  // A divider follows it inside the stack (never after the last one).
  bool showsTrailingDivider = false;
};

// One pinned section at the column's foot.
struct ChatBottomFixedEntry {
  ChatSectionItem item;
  bool showsTrailingDivider = false;
};

// The column from top to bottom, derived from one state.
struct ChatSectionHostLayout {
  // False: the column is empty (the root wrappers still wrap it).
  bool showsContent = false;
  // The header row and the toolbar strip, shown (also when empty) only while the context is
  // active and the header visible.
  bool showsHeaderRow = false;
  std::vector<ChatSectionBarItem> headerLeading{};
  std::vector<ChatSectionBarItem> headerTrailing{};
  std::vector<ChatSectionBarItem> toolbarStrip{};
  std::vector<ChatStackEntry> stack{};
  // Between the stack and the pinned sections: both present and the last stack section asks for it.
  bool showsDividerAboveBottomFixed = false;
  std::vector<ChatBottomFixedEntry> bottomFixed{};
  // The action bar takes no space without controls.
  bool showsActionBar = false;
  std::vector<ChatSectionBarItem> actionLeading{};
  std::vector<ChatSectionBarItem> actionTrailing{};
  std::vector<ChatSectionRootWrapper> rootWrappers{};

  static ChatSectionHostLayout derive(const ChatSectionHostState& state);

  // `column` wrapped by every wrapper in turn, the first innermost.
  ui_core::AnyView wrap(ui_core::AnyView column) const;
};

}  // namespace kivo::provider_chat_section
