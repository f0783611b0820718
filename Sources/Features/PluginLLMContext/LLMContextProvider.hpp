#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "LLMContextFitting/ContextWindowUsage.hpp"
#include "LLMContextFitting/MessageFitting.hpp"
#include "LLMContextStores/CompressionBlock.hpp"
#include "LLMContextSummary/SummaryGeneration.hpp"
#include "LLMContextTools/ContextToolsSource.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/RecencyOrder.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginLLMContext/DialogueWindow.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"
#include "ProviderLLMContext/LLMContextProviding.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"

namespace kivo::provider_message {
class MessageManaging;
}
namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_llm_manager {
class LLMManaging;
}
namespace kivo::llm_context_stores {
class CompressionBlockStore;
class ContextSummaryStore;
}  // namespace kivo::llm_context_stores
namespace kivo::llm_context_fitting {
class ToolResultClearingRecorder;
}

namespace kivo::plugin_llm_context {

// The context service of the agent server: before every model request it gives the conversation's
// history bounded to the model's input budget. It estimates tokens locally with a per-model
// correction learnt from what providers report, clears old tool results when that is enough,
// replaces older history by the summary blocks that a background refresh writes, and trims as the
// last resort. Stored messages are never changed: the only writes are the usage entry of a clearing
// and one "conversation compacted" row per fold. Main actor; made with make() only.
//
// Names: the conversation-only preparation that other descriptions call `prepareContext(_:)` with a
// conversation id is prepareContext(UUID) here; the contract's prepareContext(request) gives the
// messages of prepareContextForSend. `history(conversationID:)` of the message service is its
// messagesForLLM, `allMessages` its messagesSnapshot, `append(_:to:)` its insertMessage;
// `modelID(providerID:modelName:)` of the LLM manager is resolveModelID and `selectedModelName` is
// selectedModel.
class LLMContextProvider final : public provider_llm_context::LLMContextProviding,
                                 public llm_context_tools::ContextToolsSource,
                                 public logging_kit::SuperLog<LLMContextProvider>,
                                 public std::enable_shared_from_this<LLMContextProvider> {
 public:
  using UUID = platform::foundation::UUID;
  using Message = provider_message::Message;
  using Request = provider_llm_context::LLMContextPreparationRequest;
  using Result = provider_llm_context::LLMContextPreparationResult;
  using Mode = provider_llm_context::LLMContextPreparationMode;
  using Block = llm_context_stores::CompressionBlock;
  using Outcome = llm_context_summary::SummaryRefreshOutcome;
  using Reason = provider_message::MessageTimelineEvent::ContextCompactionReason;
  template <class T>
  using Task = platform::async::Task<T>;

  // The pause before a scheduled refresh runs, so that a burst of triggers starts one.
  static constexpr std::chrono::milliseconds refreshDebounce{400};

  // Either store may be missing (it could not be opened): its data then lives in memory only.
  static std::shared_ptr<LLMContextProvider> make(
      std::shared_ptr<provider_message::MessageManaging> messages,
      std::shared_ptr<provider_conversation::ConversationManaging> conversations,
      std::shared_ptr<provider_llm_manager::LLMManaging> llmProvider,
      std::shared_ptr<llm_context_stores::ContextSummaryStore> summaryStore,
      std::shared_ptr<llm_context_stores::CompressionBlockStore> blockStore,
      std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> auxiliaryUsage);

  static std::string emoji() { return "🧠"; }

  // --- The context contract ---------------------------------------------------------------------
  Task<std::vector<Message>> prepareContext(Request request) override;
  // The default request of the conversation (mode beforeSend), prepared.
  Task<Result> prepareContext(UUID conversationID);
  // The history bounded for one request: cleared, compacted from resident blocks or trimmed, as the
  // estimate against the budget's thresholds requires; never fails.
  Task<Result> prepareContextForSend(Request request) override;
  // Learns the correction of the request's model from the input tokens the provider reported
  // (`reported`, less what was added to the request after preparation) against the calibrated
  // estimate the preparation gave: a rise is taken at once, a fall smoothed, held to 1…4.
  void recordActualInputTokens(std::int64_t reported, const Request& request, std::int64_t estimatedTokens) override;
  // After a context-limit rejection: raises the model's correction, makes the conversation's next
  // preparation compact and starts a summary refresh at once.
  void noteContextLimitExceeded(const Request& request) override;

  // --- Requests, history, estimates -------------------------------------------------------------
  // The request the provider makes for itself: the conversation's model (else the selection), its
  // route, and a budget from that model's window with no tool schemas and ratio 0.6.
  Request defaultPreparationRequest(UUID conversationID, Mode mode) const;
  // The conversation's system, user, assistant and tool messages, timeline rows left out.
  Task<std::vector<Message>> contextMessages(UUID conversationID) override;
  // The same messages as positions into the kept history, found on the worker pool; the window
  // found last is taken again while its history is the one read (a preparation and the refresh it
  // waits for share one).
  Task<std::shared_ptr<const DialogueWindow>> dialogueWindow(UUID conversationID);
  // The window's `reach` for the request's input limit and the conversation's active blocks, with
  // what the next tier-1 fold reads (from the newest block's coverage, `foldStart`), found on the
  // worker pool and read where they stand (a copy only of each result cleared). The compaction from
  // blocks, the block order, the last-resort trim and the fold choice give on them what they give on
  // the whole dialogue, so the preparation and the refresh it waits for read one list: the list made
  // last is handed out again for the same window, limit and blocks while someone holds it.
  Task<std::shared_ptr<const DialogueWindow::Reached>> reachedMessages(std::shared_ptr<const DialogueWindow> window,
                                                                       const Request& request);
  // Where the next tier-1 fold starts: after the covered message of the newest active block in
  // resident order, else at the first message.
  DialogueWindow::FoldStart foldStart(UUID conversationID, const DialogueWindow& window);
  // The covered-through messages of the conversation's active blocks.
  std::unordered_set<UUID> activeWatermarks(UUID conversationID);
  // ⌈factor × raw⌉ with the key's factor.
  std::int64_t calibrated(std::int64_t raw, const std::string& key) const;
  // "<provider>/<model>" of the request (its model id, else its fallbacks, else "unknown-…").
  static std::string calibrationKey(const Request& request);
  // ⌈factor × raw estimate⌉ with the key's factor (1 when none was learnt).
  std::int64_t calibratedEstimate(const std::vector<Message>& messages, const std::string& key) const;
  double calibrationFactor(const std::string& key) const;

  // --- Blocks ------------------------------------------------------------------------------------
  // Loads the conversation's blocks once (concurrent callers share the load).
  Task<void> ensureBlocksLoaded(UUID conversationID);
  // Every block of the conversation, active and absorbed, once loaded.
  Task<std::vector<Block>> loadedBlocks(UUID conversationID) override;

  // --- Compaction --------------------------------------------------------------------------------
  struct Compaction {
    std::vector<Message> messages;
    std::int64_t rawEstimate = 0;
    // Not every message after the blocks' coverage fitted beside them.
    bool tailIncomplete = false;
  };
  // The leading system messages, one summary message per resident block, then as many of the
  // messages after the newest block's coverage as fit the compaction target (newest first; a first
  // one too large is cut). None without a resident block, when the covered message is not in the
  // history, when nothing fits or when the result exceeds the input limit. With `wholeTailOnly`
  // also none when not every message after the coverage fits (found before anything is copied).
  std::optional<Compaction> compactFromBlocks(const std::vector<Message>& history, const Request& request,
                                              bool wholeTailOnly = false) const;
  std::optional<Compaction> compactFromBlocks(llm_context_fitting::MessageRefs history, const Request& request,
                                              bool wholeTailOnly = false) const;
  // Waits for the conversation's running refresh (and, when that one found the conversation moved
  // on, for one more), or runs a refresh directly when none runs. A refresh still in its pause is
  // replaced by one that runs at once: the request waiting for it gains nothing from the pause. A
  // fold a background refresh made since the conversation's last preparation (the one a completed
  // turn schedules) is the one the request waits for: it waits for no other.
  Task<void> awaitSummaryRefresh(Request request);
  // Appends one "conversation compacted" row per fold (not for prewarm requests, not twice for one
  // fold, also across restarts). `earlierRows`, when given, is the look for the rows an earlier run
  // wrote, begun by readyCompactionRow over this preparation's history.
  Task<void> recordCompaction(Request request, std::int64_t estimateBefore, std::int64_t estimateAfter, Reason reason,
                              std::optional<platform::async::TaskHandle<std::vector<UUID>>> earlierRows = std::nullopt);
  // What a preparation that compacts needs for its row and that the history it read decides alone,
  // begun on the worker pool while the fold is made: the folds the conversation's stored rows
  // record (when they have not been looked for yet), and the row's text. None when the rows were
  // looked for already or the request writes no row.
  std::optional<platform::async::TaskHandle<std::vector<UUID>>> readyCompactionRow(const Request& request,
                                                                                   const DialogueWindow& window) const;

  // --- Background refresh -------------------------------------------------------------------------
  // Starts the conversation's refresh unless one is scheduled or the provider is inactive; a
  // debounced one waits refreshDebounce first.
  void scheduleSummaryRefresh(Request request, bool debounce);
  // One refresh: nothing when the blocks still serve; otherwise one fold, written by the
  // conversation provider's utility model when it has one (once more by the main model when the
  // utility model gave nothing), else by the conversation's model.
  Task<Outcome> refreshSummary(Request request);
  llm_context_summary::SummaryRouting summaryRouting(const Request& request) const;
  // The manager's selection, else the first registered provider.
  std::optional<std::string> selectedProviderID() const;
  static bool lastBlockMatchesRouting(const std::vector<Block>& activeBlocks,
                                      const llm_context_summary::SummaryRouting& routing);

  // --- Usage snapshot ------------------------------------------------------------------------------
  // How full the window of the next request would be; none when no model can be named at all.
  Task<std::optional<llm_context_fitting::ContextWindowUsageSnapshot>> usageSnapshot(
      std::optional<UUID> conversationID);

  // --- Lifecycle --------------------------------------------------------------------------------
  // What the provider learnt of a conversation (its blocks, the compaction rows read from its
  // history, its last request) is kept for the keptConversations conversations prepared last; an
  // older one's goes once nothing of it runs or waits to be written, and comes back from the
  // stores and the history at its next preparation. Blocks without a block store stay.
  static constexpr std::size_t keptConversations = 64;
  // How many conversations the provider holds anything for.
  std::size_t heldConversationCount() const;
  // Drops what the provider holds for a deleted conversation and its stored blocks and summary.
  Task<void> forgetConversation(UUID conversationID);
  // Ends all background work; the provider still prepares, but never schedules a refresh again.
  void deactivate();

  // --- State, for the context tools and views ----------------------------------------------------------
  std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> auxiliaryUsage() const override {
    return auxiliaryUsage_;
  }
  std::optional<Message> message(UUID messageID, UUID conversationID) override;
  const std::shared_ptr<provider_message::MessageManaging>& messages() const { return messages_; }
  bool isActive() const { return isActive_; }
  bool hasSummaryTask(UUID conversationID) const { return summaryTasks_.contains(conversationID); }
  bool isForcedToCompact(UUID conversationID) const { return forcedCompactionIDs_.contains(conversationID); }
  std::optional<Request> lastPreparationRequest(UUID conversationID) const;
  // Every conversation's blocks and the facts of its latest fold (held by the summary generator).
  std::map<UUID, std::vector<Block>>& blocks();
  std::map<UUID, llm_context_summary::CompactionMeta>& compactionMeta();

  LLMContextProvider(const LLMContextProvider&) = delete;
  LLMContextProvider& operator=(const LLMContextProvider&) = delete;
  ~LLMContextProvider() override;

 private:
  LLMContextProvider() = default;

  struct BlockLoad {
    std::uint64_t generation = 0;
    bool loaded = false;
    platform::async::TaskHandle<void> task;
  };
  struct SummaryTask {
    std::uint64_t generation = 0;
    platform::async::TaskHandle<Outcome> task;
    // Still in its pause before it runs.
    bool pausing = false;
  };

  // Marks a preparation of the conversation while it runs: what it reads is not dropped meanwhile.
  class Preparing {
   public:
    Preparing(LLMContextProvider& provider, UUID conversationID);
    ~Preparing();
    Preparing(const Preparing&) = delete;
    Preparing& operator=(const Preparing&) = delete;

   private:
    LLMContextProvider& provider_;
    UUID conversationID_;
  };
  // Makes the conversation the newest, then drops the state of the oldest beyond keptConversations.
  void noteUse(UUID conversationID);
  bool canDrop(UUID conversationID) const;

  Task<Outcome> runScheduledRefresh(std::uint64_t generation, Request request, bool debounce);
  void endSummaryTask(UUID conversationID, std::uint64_t generation);
  Message compactionRow(const Request& request, const llm_context_summary::CompactionMeta& meta,
                        std::int64_t estimateBefore, std::int64_t estimateAfter, Reason reason) const;
  Result result(std::vector<Message> messages, std::int64_t estimate, const Request& request, bool didCompact,
                bool didFallback) const;

  std::shared_ptr<provider_message::MessageManaging> messages_;
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<provider_llm_manager::LLMManaging> llmProvider_;
  std::shared_ptr<llm_context_stores::ContextSummaryStore> summaryStore_;
  std::shared_ptr<llm_context_stores::CompressionBlockStore> blockStore_;
  std::shared_ptr<provider_llm_context::LLMAuxiliaryUsageProviding> auxiliaryUsage_;
  // Writes the blocks and keeps `blocks` and `compactionMeta`.
  std::shared_ptr<llm_context_summary::SummaryGenerator> summaries_;
  // Keeps the last-message ids whose clearing was recorded.
  std::shared_ptr<llm_context_fitting::ToolResultClearingRecorder> clearingRecorder_;

  // The window found last per conversation, for the few conversations prepared last: the next
  // window of the conversation takes over what it found in the messages both histories share. Held
  // strongly, so the history it was found in stays (the store copies a kept list that a reader
  // still holds before it changes it: a copy of pointers).
  struct KeptWindow {
    std::shared_ptr<const DialogueWindow> window;
    std::uint64_t lastUse = 0;
  };
  static constexpr std::size_t keptWindows = 4;
  std::map<UUID, KeptWindow> windows_;
  std::uint64_t windowUses_ = 0;
  // The list reachedMessages made last per conversation, with what it was made from (held weakly
  // for the same reason).
  struct Reach {
    std::weak_ptr<const DialogueWindow> window;
    std::int64_t tokenLimit = 0;
    std::unordered_set<UUID> watermarks;
    std::optional<UUID> foldAfter;
    std::weak_ptr<const DialogueWindow::Reached> messages;
  };
  std::map<UUID, Reach> reaches_;
  // Per conversation, the folds whose compaction row stands in the history: read from it once, then
  // noted as rows are written.
  struct CompactionRows {
    bool read = false;
    std::set<UUID> sourceIDs;
  };
  std::map<UUID, CompactionRows> compactionRows_;
  std::map<UUID, BlockLoad> blockLoadStates_;
  std::map<UUID, SummaryTask> summaryTasks_;
  // The conversations whose background refresh wrote a fold that no preparation has waited for or
  // ended after yet.
  std::set<UUID> foldedAhead_;
  std::map<UUID, Request> lastPreparationRequests_;
  std::map<std::string, double> calibrationFactors_;
  std::set<UUID> forcedCompactionIDs_;
  // The conversations with state here, by their latest use, and those being prepared now.
  platform::foundation::RecencyOrder<UUID> conversationOrder_;
  std::map<UUID, std::size_t> preparing_;
  bool isActive_ = true;
  std::uint64_t nextGeneration_ = 1;
};

}  // namespace kivo::plugin_llm_context
