/*
 * Supplies the names and payloads under which the conversation events reach notification
 * observers. The events that concern one conversation share a single helper, so the key stays the
 * same for all of them.
 */
#include "PluginConversationManager/ConversationEvents.hpp"

namespace kivo::plugin_conversation_manager {

namespace {

platform::notifications::UserInfo conversationInfo(const platform::foundation::UUID& id) {
  return {{"conversationID", id}};
}

}  // namespace

const std::string& ConversationsDidChangeEvent::notificationName() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold it.
  static const std::string name = "com.vorlane.kivo.conversationsDidChange";
  return name;
}

const std::string& ConversationDidCreateEvent::notificationName() {
  static const std::string name = "com.vorlane.kivo.conversationDidCreate";
  return name;
}

std::optional<platform::notifications::UserInfo> ConversationDidCreateEvent::userInfo() const {
  return conversationInfo(conversationID);
}

const std::string& SelectedConversationDidChangeEvent::notificationName() {
  static const std::string name = "com.vorlane.kivo.selectedConversationDidChange";
  return name;
}

std::optional<platform::notifications::UserInfo> SelectedConversationDidChangeEvent::userInfo() const {
  // A cleared selection gives no user info at all, so observers must handle its absence before
  // looking up the key.
  if (!conversationID) return std::nullopt;
  return conversationInfo(*conversationID);
}

const std::string& ConversationTitleDidChangeEvent::notificationName() {
  static const std::string name = "com.vorlane.kivo.conversationTitleDidChange";
  return name;
}

std::optional<platform::notifications::UserInfo> ConversationTitleDidChangeEvent::userInfo() const {
  return conversationInfo(conversationID);
}

}  // namespace kivo::plugin_conversation_manager
