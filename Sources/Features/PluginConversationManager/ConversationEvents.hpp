#pragma once

#include <optional>
#include <string>

#include "KernelCore/KernelEvent.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Notifications/Notification.hpp"

// The conversation manager's announcements on its event bus. Each event is posted with
// `KernelCoreEventBus::post(event, E::notificationName(), event.userInfo())`: typed subscribers of
// the bus get the record, observers of the notification centre get the name and the user info,
// whose "conversationID" value is the UUID itself (not its text). The notification's sender is none.
namespace kivo::plugin_conversation_manager {

struct ConversationsDidChangeEvent final : kernel_core::KernelEvent {
  static const std::string& notificationName();  // "com.vorlane.kivo.conversationsDidChange"
  // None: this notification carries no user info at all.
  std::optional<platform::notifications::UserInfo> userInfo() const { return std::nullopt; }
};

struct ConversationDidCreateEvent final : kernel_core::KernelEvent {
  explicit ConversationDidCreateEvent(platform::foundation::UUID id) : conversationID(id) {}
  static const std::string& notificationName();  // "com.vorlane.kivo.conversationDidCreate"
  std::optional<platform::notifications::UserInfo> userInfo() const;

  platform::foundation::UUID conversationID;
};

struct SelectedConversationDidChangeEvent final : kernel_core::KernelEvent {
  explicit SelectedConversationDidChangeEvent(std::optional<platform::foundation::UUID> id) : conversationID(id) {}
  static const std::string& notificationName();  // "com.vorlane.kivo.selectedConversationDidChange"
  // None when the selection is empty.
  std::optional<platform::notifications::UserInfo> userInfo() const;

  std::optional<platform::foundation::UUID> conversationID;
};

struct ConversationTitleDidChangeEvent final : kernel_core::KernelEvent {
  explicit ConversationTitleDidChangeEvent(platform::foundation::UUID id) : conversationID(id) {}
  static const std::string& notificationName();  // "com.vorlane.kivo.conversationTitleDidChange"
  std::optional<platform::notifications::UserInfo> userInfo() const;

  platform::foundation::UUID conversationID;
};

}  // namespace kivo::plugin_conversation_manager
