#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Task.hpp"
#include "PluginConversationTitle/TitleTextRules.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}

namespace kivo::plugin_conversation_title {

// Automatic conversation titles. When the first user message of a conversation is inserted, asks
// the utility model of the conversation's provider for a title (one request with a fixed system
// message), normalises the answer and stores it, or stores the message's placeholder title when the
// request fails or answers nothing. A title that the user or the agent chose is never replaced:
// the service writes only while the conversation has no title or still its placeholder title. The
// backfill gives untitled stored conversations their placeholder titles. Off in the headless
// server (KIVO_ACP_HEADLESS is "1"): then it observes nothing. Main actor only.
class TitleService final : public TitleTextRules,
                           public std::enable_shared_from_this<TitleService>,
                           public logging_kit::SuperLog<TitleService> {
 public:
  using UUID = platform::foundation::UUID;

  static constexpr std::size_t backfillLimit = 200;
  static constexpr std::int64_t tokensPerRequestMessage = 12;
  static const std::string& titlePrompt();

  // Subscribes to message insertions when automatic titles are on; logs that they are off otherwise.
  static std::shared_ptr<TitleService> make(kernel_core::KernelCoreContainer& kernel,
                                            std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                                            std::shared_ptr<provider_message::MessageManaging> messages,
                                            std::shared_ptr<provider_llm_manager::LLMManaging> llmProvider);

  TitleService(kernel_core::KernelCoreContainer& kernel,
               std::shared_ptr<provider_conversation::ConversationManaging> conversations,
               std::shared_ptr<provider_message::MessageManaging> messages,
               std::shared_ptr<provider_llm_manager::LLMManaging> llmProvider);

  // Off exactly when KIVO_ACP_HEADLESS is the one-character text "1".
  static bool isAutoTitleEnabled();

  bool isEnabled() const noexcept { return isEnabled_; }
  // Ends the subscription; a run in progress goes on to its end.
  void stop();
  // Placeholder titles for at most 200 untitled stored conversations; how many were written.
  platform::async::Task<std::int64_t> backfillPlaceholderTitles();

  // The steps of one title, for callers that drive them.
  platform::async::Task<void> handleUserMessage(provider_message::Message message, UUID conversationID);
  platform::async::Task<bool> shouldApplyTitle(UUID conversationID, std::string sourceText,
                                               std::optional<std::string> candidate);

 private:
  void messageInserted(const provider_message::Message& message, const UUID& conversationID);
  static platform::async::Task<void> handleInserted(std::weak_ptr<TitleService> weak, provider_message::Message message,
                                                    UUID conversationID);
  platform::async::Task<std::optional<provider_message::Message>> firstUserMessage(UUID conversationID);
  platform::async::Task<std::optional<std::string>> generateTitle(std::string sourceText, UUID conversationID);
  platform::async::Task<bool> applyFallbackTitle(UUID conversationID, std::string sourceText, std::string reason);

  kernel_core::KernelCoreContainer& kernel_;
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<provider_message::MessageManaging> messages_;
  std::shared_ptr<provider_llm_manager::LLMManaging> llmProvider_;
  std::shared_ptr<provider_message::MessageInsertedObserverHandle> messageObserver_;
  std::unordered_set<UUID> runningConversationIDs_;
  bool isEnabled_ = false;
};

}  // namespace kivo::plugin_conversation_title
