#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "ProviderChatSection/ChatContext.hpp"

namespace kivo::provider_chat_section {

// One section of the chat column. Registering a section under an id that is present replaces it.
// The functions are called on the main actor whenever the column derives what to show.
struct ChatSectionItem {
  std::string id;
  // Ascending; ties by id.
  std::int64_t order = 0;
  ChatSectionScope scope = ChatSectionScope::global();
  // Within one placement only the first active, in-scope section of a group is shown.
  std::optional<std::string> exclusiveGroup{};
  ChatSectionPlacement placement = ChatSectionPlacement::stack;
  // In the stack, the section grows to take spare height.
  bool fillsRemainingHeight = false;
  bool showsTrailingDivider = false;
  // False hides the section for one derivation.
  std::function<bool()> isActive = [] { return true; };
  ui_core::AnyViewFactory makeView{};
};

// A control in one of the column's bars. Bar controls have no activity test and no group.
struct ChatSectionBarItem {
  std::string id;
  std::int64_t order = 0;
  ChatSectionScope scope = ChatSectionScope::global();
  ChatSectionBarPlacement placement = ChatSectionBarPlacement::header;
  ui_core::AnyViewFactory makeView{};
};

// Applied around the whole column: the lowest (order, id) innermost.
struct ChatSectionRootWrapper {
  std::string id;
  std::int64_t order = 0;
  ChatSectionScope scope = ChatSectionScope::global();
  std::function<ui_core::AnyView(ui_core::AnyView)> wrap{};
};

}  // namespace kivo::provider_chat_section
