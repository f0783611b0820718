#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"

#include <array>

namespace kivo::provider_message_streaming {

namespace {

class NoopMessageStreamingObserverHandle final : public MessageStreamingObserverHandle {
 public:
  void cancel() override {}
};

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
  return "idle";
}

std::optional<MessageStreamingStage> messageStreamingStageFromString(std::string_view text) noexcept {
  for (const auto& [stage, candidate] : stageTexts) {
    if (candidate == text) return stage;
  }
  return std::nullopt;
}

std::optional<std::string> MessageStreamingProviding::phase(UUID) const { return std::nullopt; }

void MessageStreamingProviding::setPhase(const std::optional<std::string>&, UUID) {}

std::optional<platform::foundation::Date> MessageStreamingProviding::waitStart(UUID) const { return std::nullopt; }

std::shared_ptr<MessageStreamingObserverHandle> MessageStreamingProviding::addObserver(Observer) {
  return std::make_shared<NoopMessageStreamingObserverHandle>();
}

}  // namespace kivo::provider_message_streaming
