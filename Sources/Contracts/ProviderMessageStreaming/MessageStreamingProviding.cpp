/*
 * Holds the stage names and the parts of the streaming contract that implementations share. Both
 * name conversions search one table, so a new stage needs a row there to be convertible either
 * way. The default streamingTail fetches the row through the virtual streamingMessage and leaves
 * the cutting to tailOf, which overrides can call on a row they already hold.
 */
#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"

#include <array>
#include <string_view>

#include "Platform/Observation/NoopObservationHandle.hpp"

namespace kivo::provider_message_streaming {

namespace {

using NoopMessageStreamingObserverHandle = platform::observation::NoopObservationHandle;

constexpr std::array<std::pair<MessageStreamingStage, std::string_view>, 4> stageTexts{{
    {MessageStreamingStage::idle, "idle"},
    {MessageStreamingStage::sending, "sending"},
    {MessageStreamingStage::thinking, "thinking"},
    {MessageStreamingStage::generating, "generating"},
}};

}  // namespace

std::string_view toString(MessageStreamingStage stage) noexcept {
  for (const auto& [candidate, text] : stageTexts) {
    if (candidate == stage) return text;
  }
  // Reached only by a value that has no row in the table.
  return "idle";
}

std::optional<MessageStreamingStage> messageStreamingStageFromString(std::string_view text) noexcept {
  for (const auto& [stage, candidate] : stageTexts) {
    if (candidate == text) return stage;
  }
  return std::nullopt;
}

MessageStreamingTail tailOf(const provider_message::Message& row, std::size_t contentFrom, std::size_t reasoningFrom) {
  const std::string_view reasoning =
      row.reasoningContent ? std::string_view(*row.reasoningContent) : std::string_view();
  MessageStreamingTail tail{.messageID = row.id, .contentSize = row.content.size(), .reasoningSize = reasoning.size()};
  // The test keeps substr from throwing on an offset past the end. With the text "Hello", offset 3
  // gives "lo" and offset 9 gives nothing, while contentSize is 5 both times. Offsets count bytes,
  // so a cut can fall inside a multi-byte character.
  if (contentFrom < row.content.size()) tail.content = row.content.substr(contentFrom);
  if (reasoningFrom < reasoning.size()) tail.reasoning = reasoning.substr(reasoningFrom);
  return tail;
}

std::optional<MessageStreamingTail> MessageStreamingProviding::streamingTail(UUID conversationID,
                                                                             std::size_t contentFrom,
                                                                             std::size_t reasoningFrom) const {
  // Copies the whole row on each call, which is why an implementation with direct access to its
  // rows gains from overriding this.
  const auto row = streamingMessage(conversationID);
  if (!row) return std::nullopt;
  return tailOf(*row, contentFrom, reasoningFrom);
}

std::optional<std::string> MessageStreamingProviding::phase(UUID) const { return std::nullopt; }

void MessageStreamingProviding::setPhase(const std::optional<std::string>&, UUID) {}

std::optional<platform::foundation::Date> MessageStreamingProviding::waitStart(UUID) const { return std::nullopt; }

std::shared_ptr<MessageStreamingObserverHandle> MessageStreamingProviding::addObserver(Observer) {
  return std::make_shared<NoopMessageStreamingObserverHandle>();
}

}  // namespace kivo::provider_message_streaming
