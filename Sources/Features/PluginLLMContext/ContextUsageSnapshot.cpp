// How full the model's window is for one conversation, as the chat bar shows it.

#include "LLMContextFitting/ContextWindowUsage.hpp"
#include "LLMContextFitting/MessageFitting.hpp"
#include "PluginLLMContext/LLMContextProvider.hpp"

namespace kivo::plugin_llm_context {

using platform::async::Task;

using llm_context_fitting::ContextWindowUsageSnapshot;

Task<std::optional<ContextWindowUsageSnapshot>> LLMContextProvider::usageSnapshot(std::optional<UUID> conversationID) {
  // The coroutine holds its own reference, so the provider stays alive across the suspensions
  // below.
  auto self = shared_from_this();
  // Without a conversation a random ID merely fills the request; the result then has the window
  // fields and no estimate.
  const auto defaultRequest = defaultPreparationRequest(conversationID.value_or(UUID::random()), Mode::beforeSend);
  const auto chosen = llm_context_fitting::usageSnapshotRequest(
      defaultRequest, conversationID ? lastPreparationRequest(*conversationID) : std::nullopt);
  if (!chosen) co_return std::nullopt;

  auto snapshot = ContextWindowUsageSnapshot::windowFields(chosen->budget);
  if (!conversationID) co_return snapshot;

  auto reading = dialogueWindow(*conversationID);
  const auto window = co_await std::move(reading);
  const auto key = calibrationKey(*chosen);
  const auto estimate = calibrated(window->rawEstimate(), key);
  const auto limit = snapshot.inputTokenLimit;
  // Below the hard threshold the calibrated raw estimate is the answer and no blocks need loading.
  // From the threshold on, the figure is what remains after compaction or trimming.
  if (estimate < llm_context_fitting::contextHardThreshold(limit)) {
    snapshot.estimatedInputTokens = estimate;
    co_return snapshot;
  }

  auto loading = ensureBlocksLoaded(*conversationID);
  co_await std::move(loading);
  auto reaching = reachedMessages(window, *chosen);
  const auto history = co_await std::move(reaching);
  // Compaction counts only if it fits the limit and lowers the estimate. With a limit of 100 and
  // an estimate of 120, a result of 90 is reported, while 105 falls through to the trim, which
  // starts again from the uncompacted history.
  if (const auto compaction = compactFromBlocks(history->messages, *chosen)) {
    const auto compacted = calibratedEstimate(compaction->messages, key);
    if (compacted <= limit && compacted < estimate) {
      snapshot.estimatedInputTokens = compacted;
      co_return snapshot;
    }
  }
  const auto trimmed = llm_context_fitting::fallbackTrim(history->messages, chosen->budget, calibrationFactor(key));
  snapshot.estimatedInputTokens = calibratedEstimate(trimmed, key);
  co_return snapshot;
}

}  // namespace kivo::plugin_llm_context
