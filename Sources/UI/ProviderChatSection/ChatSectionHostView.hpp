#pragma once

#include <memory>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "ProviderChatSection/ChatSectionItems.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::provider_chat_section {

class DefaultChatSectionProviding;

// The chat column as makeChatSectionView() hands it out. From top to bottom: the header row and
// the toolbar strip (only while the context is active and the header visible), the stack of
// sections taking the remaining height, a divider when the last stack section asks for one above
// the pinned sections, the pinned (bottom-fixed) sections and the action bar; the root wrappers
// around all of it. Each evaluation derives everything afresh from the service, which it observes.
struct ChatSectionHostView {
  std::shared_ptr<DefaultChatSectionProviding> provider;
  bool operator==(const ChatSectionHostView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The toolbar strip: a 28-point panel bar whose controls, leading and trailing together in the
// service's order, scroll horizontally without indicators when they do not fit.
struct ChatToolbarRow {
  std::vector<ChatSectionBarItem> items;
  ui_core::AnyView body() const;
};

}  // namespace kivo::provider_chat_section
