#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Observation/WeakObserverList.hpp"
#include "ProviderChatSection/ChatSectionHostLayout.hpp"
#include "ProviderChatSection/ChatSectionHostView.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderConversation/ConversationObserverHandles.hpp"

namespace kivo::provider_chat_section {

// The in-memory chat section service. Lists are kept sorted by ascending order, then id, and are
// republished whole on every registration; an empty registration still republishes. Observers are
// held weakly (releasing a handle ends its observation) and are called synchronously after the
// state changed, except for refreshItems(), which coalesces a burst into one event after the main
// actor has yielded once. Observers of the object itself (a host view, observeWillChange) hear of
// every change of the published state before it is made, and of a refresh. Main actor only; create with
// std::make_shared.
class DefaultChatSectionProviding final : public ChatSectionProviding,
                                          public ui_core::ObservableObject,
                                          public std::enable_shared_from_this<DefaultChatSectionProviding> {
 public:
  explicit DefaultChatSectionProviding(std::shared_ptr<ChatSectionWidthStoring> defaultWidthStore = nullptr);
  ~DefaultChatSectionProviding() override;

  bool isVisible() const override { return isVisible_; }
  bool isContextActive() const override { return isContextActive_; }
  std::optional<ChatContext> activeContext() const override { return activeContext_; }
  bool isHeaderVisible() const override { return isHeaderVisible_; }
  const std::vector<ChatSectionItem>& items() const { return items_; }
  const std::vector<ChatSectionBarItem>& barItems() const { return barItems_; }
  const std::vector<ChatSectionRootWrapper>& rootWrappers() const { return rootWrappers_; }

  void registerItems(std::vector<ChatSectionItem> items) override;
  void unregisterItem(const std::string& id) override;
  void refreshItems() override;
  void registerBarItems(std::vector<ChatSectionBarItem> items) override;
  void unregisterBarItem(const std::string& id) override;
  void registerRootWrappers(std::vector<ChatSectionRootWrapper> wrappers) override;
  void unregisterRootWrapper(const std::string& id) override;

  void setVisible(bool visible) override;
  void setContextActive(bool active) override;
  void setActiveContext(std::optional<ChatContext> context) override;
  void setHeaderVisible(bool visible) override;

  [[nodiscard]] std::shared_ptr<ChatSectionProvidingObserverHandle> observe(Observer callback) override;
  void bind(provider_conversation::ConversationManaging& conversationManager) override;

  ChatSectionWidth chatSectionWidth() const override { return chatSectionWidth_; }
  using ChatSectionProviding::activateWidthOwner;
  void activateWidthOwner(const std::string& ownerID, std::shared_ptr<ChatSectionWidthStoring> store,
                          const ChatSectionWidth& defaultWidth) override;
  void deactivateWidthOwner(const std::string& ownerID) override;
  void resizeChatSection(double idealWidth) override;

  // A ChatSectionHostView bound to this service.
  ui_core::AnyView makeChatSectionView() override;

  // What the host reads at one evaluation, and what it shows from that.
  ChatSectionHostState hostState() const;
  ChatSectionHostLayout hostLayout() const { return ChatSectionHostLayout::derive(hostState()); }

 private:
  void notifyObservers(const ChatSectionProvidingEvent& event);
  template <class Event, class Record>
  void publishRegistration(std::vector<Record>& list, std::vector<Record> added);
  template <class Event, class Record>
  void publishRemoval(std::vector<Record>& list, const std::string& id);
  // Assigns and sends only when the value differs.
  template <class Event, class Value>
  void publishValue(Value& field, Value value);
  void applySelection(bool hasSelection);

  bool isVisible_ = true;
  bool isContextActive_ = false;
  std::optional<ChatContext> activeContext_ = ChatContext::defaultContext();
  bool isHeaderVisible_ = true;
  ChatSectionWidth chatSectionWidth_ = ChatSectionWidth::defaultWidth();
  std::vector<ChatSectionItem> items_;
  std::vector<ChatSectionBarItem> barItems_;
  std::vector<ChatSectionRootWrapper> rootWrappers_;
  std::shared_ptr<provider_conversation::SelectedConversationObserverHandle> conversationSelectionObserver_;
  platform::observation::WeakObserverList<ChatSectionProvidingEvent> observers_;
  bool refreshPending_ = false;
  const std::shared_ptr<ChatSectionWidthStoring> defaultWidthStore_;
  std::shared_ptr<ChatSectionWidthStoring> activeWidthStore_;
  std::optional<std::string> activeWidthOwnerID_;
};

}  // namespace kivo::provider_chat_section
