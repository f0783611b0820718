#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "LLMContextStores/CompressionBlock.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::llm_context_tools {

// What the context tools read of a conversation; the context provider implements it. Every member
// is called on the main actor, and none of them changes anything (reading the blocks may start the
// provider's first load of the conversation's blocks).
class ContextToolsSource {
 public:
  virtual ~ContextToolsSource() = default;

  // The history the provider prepares from: the conversation's system, user, assistant and tool
  // messages in conversation order, timeline rows left out; folded messages are still in it.
  virtual platform::async::Task<std::vector<provider_message::Message>> contextMessages(
      platform::foundation::UUID conversationID) = 0;
  // Every compression block the provider holds for the conversation, active and inactive.
  virtual platform::async::Task<std::vector<llm_context_stores::CompressionBlock>> loadedBlocks(
      platform::foundation::UUID conversationID) = 0;
  // The ledger of behind-the-scenes model calls; none when the provider keeps none.
  virtual std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> auxiliaryUsage() const = 0;
  // One message of the conversation by id (the message service's lookup, unsent changes first);
  // none when there is no such message.
  virtual std::optional<provider_message::Message> message(platform::foundation::UUID messageID,
                                                           platform::foundation::UUID conversationID) = 0;
};

using ContextToolsSourcePtr = std::shared_ptr<ContextToolsSource>;

}  // namespace kivo::llm_context_tools
