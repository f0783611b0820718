/*
 * Supplies the default chat context, built on the first call and shared by reference from then on.
 */
#include "ProviderChatSection/ChatContext.hpp"

namespace kivo::provider_chat_section {

const ChatContext& ChatContext::defaultContext() {
  static const ChatContext context{"com.vorlane.kivo.chat.default", "Chat", std::nullopt,
                                   "bubble.left.and.bubble.right"};
  return context;
}

}  // namespace kivo::provider_chat_section
