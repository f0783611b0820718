#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/NoopObservationHandle.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderChatSection/ChatContext.hpp"
#include "ProviderChatSection/ChatSectionItems.hpp"
#include "ProviderChatSection/ChatSectionProvidingEvent.hpp"
#include "ProviderChatSection/ChatSectionWidth.hpp"
#include "ProviderChatSection/ChatSectionWidthStoring.hpp"

namespace kivo::provider_conversation {
class ConversationManaging;
}

namespace kivo::provider_chat_section {

// Ends a chat section observation on cancel(); releasing it ends it too.
using ChatSectionProvidingObserverHandle = platform::observation::ObservationHandle;

// For callers that need a handle where nothing was registered.
using NoopChatSectionProvidingObserverHandle = ui_core::NoopObservationHandle;

// The composition of the chat column: the sections, bar controls and wrappers plugins contribute,
// the column's visibility flags, its active chat context and its width. Contributors register
// records under ids that start with their plugin id and remove them by the same ids. The service
// stores records as given and filters nothing; the host applies scopes, activity and groups.
// Main actor only; nothing fails.
//
// Some callers name the removals removeItem(id) and removeBarItem(id); they are unregisterItem and
// unregisterBarItem here.
class ChatSectionProviding {
 public:
  using Observer = std::function<void(const ChatSectionProvidingEvent&)>;

  virtual ~ChatSectionProviding() = default;

  // 0-3. Whether the column is shown; whether a chat context is active (the header row and toolbar
  // strip show only while this and isHeaderVisible are true); the context `context` scopes match.
  virtual bool isVisible() const = 0;
  virtual bool isContextActive() const = 0;
  virtual std::optional<ChatContext> activeContext() const = 0;
  virtual bool isHeaderVisible() const = 0;
  // 4-6. Sections: add or replace by id; remove by id; ask for the sections to be derived again
  // soon (a section's isActive may have changed).
  virtual void registerItems(std::vector<ChatSectionItem> items) = 0;
  virtual void unregisterItem(const std::string& id) = 0;
  virtual void refreshItems() = 0;
  // 7-10. Bar controls and root wrappers: add or replace by id; remove by id.
  virtual void registerBarItems(std::vector<ChatSectionBarItem> items) = 0;
  virtual void unregisterBarItem(const std::string& id) = 0;
  virtual void registerRootWrappers(std::vector<ChatSectionRootWrapper> wrappers) = 0;
  virtual void unregisterRootWrapper(const std::string& id) = 0;
  // 11-14.
  virtual void setVisible(bool visible) = 0;
  virtual void setContextActive(bool active) = 0;
  virtual void setActiveContext(std::optional<ChatContext> context) = 0;
  virtual void setHeaderVisible(bool visible) = 0;
  // 15. Every later event until the handle is cancelled or released.
  [[nodiscard]] virtual std::shared_ptr<ChatSectionProvidingObserverHandle> observe(Observer callback) = 0;
  // 16. From now on isHeaderVisible is true exactly while this manager has a selected
  // conversation. The manager is not retained; binding again replaces the earlier binding.
  virtual void bind(provider_conversation::ConversationManaging& conversationManager) = 0;
  // 17-20. The column's width, governed by at most one owner whose ideal width is remembered in a
  // store under its id; resizing applies to (and is remembered for) the active owner only.
  virtual ChatSectionWidth chatSectionWidth() const = 0;
  virtual void activateWidthOwner(const std::string& ownerID, std::shared_ptr<ChatSectionWidthStoring> store,
                                  const ChatSectionWidth& defaultWidth) = 0;
  virtual void deactivateWidthOwner(const std::string& ownerID) = 0;
  virtual void resizeChatSection(double idealWidth) = 0;
  // 21. The whole chat column as a view for a host.
  virtual ui_core::AnyView makeChatSectionView() = 0;

  // activateWidthOwner without a store of its own (the service's default store, if any).
  void activateWidthOwner(const std::string& ownerID, const ChatSectionWidth& defaultWidth) {
    activateWidthOwner(ownerID, nullptr, defaultWidth);
  }
};

}  // namespace kivo::provider_chat_section
