#include "PluginACP/ACPStreamingBridge.hpp"

#include <utility>

namespace kivo::plugin_acp {

ACPStreamingBridge::ACPStreamingBridge(std::shared_ptr<ACPStreamObserving> stream) : stream_(std::move(stream)) {}

std::shared_ptr<ACPStreamingBridge> ACPStreamingBridge::make(std::shared_ptr<ACPStreamObserving> stream) {
  auto bridge = std::make_shared<ACPStreamingBridge>(std::move(stream));
  std::weak_ptr<ACPStreamingBridge> weak = bridge;
  bridge->handle_ = bridge->stream_->observe([weak](const UUID& conversationID) {
    if (auto self = weak.lock()) self->handleStreamChange(conversationID);
  });
  return bridge;
}

void ACPStreamingBridge::handleStreamChange(const UUID& conversationID) {
  if (onProgress) onProgress(conversationID);

  const auto content = stream_->streamingContent(conversationID);
  if (!content) return;

  if (const auto rowID = stream_->streamingMessageID(conversationID)) {
    const auto known = streamMessageID.find(conversationID);
    if (known == streamMessageID.end() || known->second != *rowID) {
      streamMessageID[conversationID] = *rowID;
      sentLength[conversationID] = 0;
    }
  }

  const auto found = sentLength.find(conversationID);
  const std::size_t sent = found == sentLength.end() ? 0 : found->second;
  if (sent >= content->size()) return;

  std::string delta = content->substr(sent);
  sentLength[conversationID] = content->size();
  if (onDelta) onDelta(conversationID, delta);
}

}  // namespace kivo::plugin_acp
