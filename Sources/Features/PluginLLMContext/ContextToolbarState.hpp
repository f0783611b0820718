#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/ObservationHandle.hpp"
#include "Platform/Observation/ObserverMap.hpp"
#include "ProviderConversation/ConversationObserverHandles.hpp"
#include "ProviderLLMManager/LLMManagerObserverHandle.hpp"
#include "ProviderMessage/MessageObserverHandles.hpp"

namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_message {
class MessageManaging;
}  // namespace kivo::provider_message
namespace kivo::provider_llm_manager {
class LLMManaging;
}  // namespace kivo::provider_llm_manager

namespace kivo::plugin_llm_context {

// What the context button of the chat toolbar follows: the selected conversation, and when that
// conversation's context may have changed (a message was added to it, or the LLM manager changed
// anything). It only tells its subscribers; the views decide what to load again. One per context
// plugin, shared by every button. Main actor only.
class ContextToolbarState {
 public:
  struct Event {
    enum class Kind { selectedConversationChanged, messagesChanged, llmChanged };
    Kind kind;
    // The new selection (none: nothing selected), or the conversation that got a message.
    std::optional<platform::foundation::UUID> conversationID;

    bool operator==(const Event&) const = default;
  };
  using Handler = std::function<void(const Event&)>;

  const std::optional<platform::foundation::UUID>& selectedConversationID() const noexcept { return selected_; }

  // Records the selection; a change (also to or from none) is sent as selectedConversationChanged.
  void updateSelectedConversation(const std::optional<platform::foundation::UUID>& conversationID);
  // messagesChanged, only for the conversation that is selected.
  void messagesDidChange(platform::foundation::UUID conversationID);
  void llmDidChange();

  // Every event sent after this call until the handle is cancelled (releasing it does not end it).
  [[nodiscard]] std::shared_ptr<platform::observation::ObservationHandle> observe(Handler handler);

 private:
  std::optional<platform::foundation::UUID> selected_;
  platform::observation::ObserverMap<Event> observers_;
};

// The context plugin's three subscriptions that feed a toolbar state: the conversation manager's
// selection, its message manager's insertions and every LLM-manager event. The handlers hold the
// state weakly; cancel() ends the three in that order (the managers also end a registration whose
// handle is released, so the plugin keeps the observer until then).
class ContextToolbarObserver {
 public:
  // Gives the state the current selection, then subscribes.
  static std::shared_ptr<ContextToolbarObserver> start(const std::shared_ptr<ContextToolbarState>& state,
                                                       provider_conversation::ConversationManaging& conversations,
                                                       provider_message::MessageManaging& messages,
                                                       provider_llm_manager::LLMManaging& llm);
  void cancel();

 private:
  std::shared_ptr<provider_conversation::SelectedConversationObserverHandle> conversationHandle_;
  std::shared_ptr<provider_message::MessageInsertedObserverHandle> messageHandle_;
  std::shared_ptr<provider_llm_manager::LLMManagerObserverHandle> llmHandle_;
};

}  // namespace kivo::plugin_llm_context
