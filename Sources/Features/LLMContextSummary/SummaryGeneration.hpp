#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Records/LLMModelID.hpp"
#include "KitLLM/Records/LLMRequest.hpp"
#include "KitLLM/Records/LLMResponse.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "LLMContextStores/CompressionBlock.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"
#include "ProviderLLMContext/LLMContextPreparation.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::llm_context_stores {
class CompressionBlockStore;
}

namespace kivo::llm_context_summary {

// What one summary call folds: a run of conversation messages into a tier-1 block, or a group of
// blocks of one tier into a block of the next tier.
struct FoldSource {
  // Tier of the block to write: 1 for messages, n + 1 for tier-n blocks.
  std::int64_t tier = 1;
  std::vector<provider_message::Message> messages;           // oldest first; empty above tier 1
  std::vector<llm_context_stores::CompressionBlock> blocks;  // in resident order; empty for tier 1
  std::vector<platform::foundation::UUID> sourceMessageIDs;  // ids of `messages`, same order
  std::vector<platform::foundation::UUID> sourceBlockIDs;    // ids of `blocks`, same order
  // The newest conversation message the new block covers.
  platform::foundation::UUID coveredThroughMessageID;
  // The newest message of the context history when the source was built; a different newest
  // message after the call means the conversation moved on and the answer is dropped.
  platform::foundation::UUID sourceLastMessageID;

  friend bool operator==(const FoldSource&, const FoldSource&) = default;
};

// Which model a refresh asked for, which model the conversation runs on, and which one writes the
// summary (the conversation provider's utility model when it has one, else the main model).
struct SummaryRouting {
  std::optional<kit_llm::LLMModelID> requestedModelID;
  std::optional<std::string> mainProviderID;
  std::optional<std::string> mainModelName;
  std::optional<kit_llm::LLMModelID> mainModelID;
  std::optional<std::string> authorProviderID;
  std::optional<std::string> authorModelName;
  std::optional<kit_llm::LLMModelID> authorModelID;
  std::optional<std::int64_t> authorContextWindowSize;
  bool isUtility = false;

  friend bool operator==(const SummaryRouting&, const SummaryRouting&) = default;
};

// How a summary refresh ended. Only `updated` changes anything.
enum class SummaryRefreshOutcome {
  updated,                  // a new block was made and handed to the block store
  reused,                   // the existing blocks still serve; no call was made
  skipped,                  // the call failed, the answer was empty, or there was nothing to do
  discardedForNewMessages,  // the conversation got a new message during the call
  refused,                  // the model declined to compress
};

std::string_view toString(SummaryRefreshOutcome outcome);

// Who wrote a conversation's newest block and what that call cost; kept in memory only.
struct CompactionMeta {
  platform::foundation::UUID sourceLastMessageID;
  std::optional<std::string> providerID;
  std::optional<std::string> modelName;
  std::optional<provider_llm_context::LLMAuxiliaryUsageEntry> usage;

  friend bool operator==(const CompactionMeta&, const CompactionMeta&) = default;
};

// Turns a fold source into a summary block through one model call, and holds every conversation's
// blocks (active and absorbed, in load-and-append order) and the facts of its latest fold. Main
// actor; made with std::make_shared only.
class SummaryGenerator final : public std::enable_shared_from_this<SummaryGenerator>,
                               public logging_kit::SuperLog<SummaryGenerator> {
 public:
  using UUID = platform::foundation::UUID;
  // Sends one request to a model and gives its complete answer; a failure is thrown.
  using ModelCall = std::function<platform::async::Task<kit_llm::LLMResponse>(kit_llm::LLMRequest)>;
  // The id of the newest message of the conversation's context history as the next request would
  // see it (system, user, assistant and tool messages only); none for an empty or unknown
  // conversation. The generator reads it to tell whether a fold's last message is still the newest.
  using NewestMessageID = std::function<platform::async::Task<std::optional<UUID>>(UUID)>;

  // The whole answer of a model that declines to compress.
  static constexpr std::string_view refusalMarker = "REFUSE_COMPRESSION";

  // Without a ledger the usage of a call is kept in `compactionMeta` only; without a block store
  // new blocks live in memory only.
  SummaryGenerator(ModelCall llmProvider, NewestMessageID newestMessageID,
                   std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> auxiliaryUsage,
                   std::shared_ptr<llm_context_stores::CompressionBlockStore> blockStore);

  static std::string emoji() { return "🧠"; }

  // The system message of every summary call (built once).
  static const std::string& compressionPrompt();

  // One summary call for `source` on behalf of the request's conversation, written by the
  // routing's author. Never throws: a failed call or an empty answer is `skipped`, the refusal
  // marker is `refused`, a conversation whose newest message changed meanwhile is
  // `discardedForNewMessages`; each leaves every state as it was. An accepted answer becomes a new
  // active block appended to the conversation's blocks (the source blocks of a higher-tier fold
  // turn inactive in place), the call's usage goes to the ledger and to `compactionMeta`, and the
  // changed blocks go to the store, whose failure is ignored: `updated`.
  platform::async::Task<SummaryRefreshOutcome> summarize(FoldSource source,
                                                         provider_llm_context::LLMContextPreparationRequest request,
                                                         SummaryRouting routing);

  // The user text of a call: the transcript of the messages for tier 1, else one
  // "Summary (tier N):" section per source block.
  static std::string summaryInput(const FoldSource& source);
  // The messages' lines separated by one blank line.
  static std::string transcript(const std::vector<provider_message::Message>& messages);
  // "<Role>: <content>" ("Tool [call <id>]: " for a tool result with a call id), then one
  // "  tool_call <id> <name>(<arguments>)" line per tool call.
  static std::string transcriptLine(const provider_message::Message& message);
  // The text estimate of each message's content plus 12 per message.
  static std::int64_t estimatedPromptTokens(const std::vector<kit_llm::LLMMessage>& messages);

  // Every conversation's blocks, active and inactive, in load-and-append order.
  std::map<UUID, std::vector<llm_context_stores::CompressionBlock>>& blocks() { return blocks_; }
  const std::map<UUID, std::vector<llm_context_stores::CompressionBlock>>& blocks() const { return blocks_; }
  // Per conversation, the facts of the fold that made its newest block.
  std::map<UUID, CompactionMeta>& compactionMeta() { return compactionMeta_; }
  const std::map<UUID, CompactionMeta>& compactionMeta() const { return compactionMeta_; }

 private:
  const ModelCall llmProvider_;
  const NewestMessageID newestMessageID_;
  const std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> auxiliaryUsage_;
  const std::shared_ptr<llm_context_stores::CompressionBlockStore> blockStore_;
  std::map<UUID, std::vector<llm_context_stores::CompressionBlock>> blocks_;
  std::map<UUID, CompactionMeta> compactionMeta_;
};

}  // namespace kivo::llm_context_summary
