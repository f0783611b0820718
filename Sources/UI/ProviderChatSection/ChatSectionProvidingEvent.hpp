/*
 * Carries one change of the chat section service to its observers, as a variant with one struct
 * per kind of change. Payloads are held by value, so an observer can keep an event without
 * depending on the service's own lists. A receiver picks out the kinds it cares about through
 * as().
 */
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "ProviderChatSection/ChatContext.hpp"
#include "ProviderChatSection/ChatSectionItems.hpp"
#include "ProviderChatSection/ChatSectionWidth.hpp"

namespace kivo::provider_chat_section {

// What changed in the chat section service; list events carry the whole new sorted list, the
// others the new value.
struct ChatSectionProvidingEvent {
  struct ItemsChanged {
    std::vector<ChatSectionItem> items;
  };
  struct BarItemsChanged {
    std::vector<ChatSectionBarItem> items;
  };
  struct RootWrappersChanged {
    std::vector<ChatSectionRootWrapper> wrappers;
  };
  struct VisibilityChanged {
    bool isVisible;
  };
  struct ContextActiveChanged {
    bool isContextActive;
  };
  struct ActiveContextChanged {
    std::optional<ChatContext> context;
  };
  struct HeaderVisibilityChanged {
    bool isHeaderVisible;
  };
  struct WidthChanged {
    ChatSectionWidth width;
  };

  std::variant<ItemsChanged, BarItemsChanged, RootWrappersChanged, VisibilityChanged, ContextActiveChanged,
               ActiveContextChanged, HeaderVisibilityChanged, WidthChanged>
      value;

  // Null unless the event holds exactly this Case. The pointer points into this event and must not
  // outlive it.
  template <class Case>
  const Case* as() const {
    return std::get_if<Case>(&value);
  }
};

}  // namespace kivo::provider_chat_section
