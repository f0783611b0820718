/*
 * Converts change notifications from a stream into pieces of text not sent before. Each
 * notification leads to a read from the byte counts stored for that conversation, and the counts
 * then move forward to the row's new sizes.
 */
#include "PluginACP/ACPStreamingBridge.hpp"

#include <utility>

namespace kivo::plugin_acp {

ACPStreamingBridge::ACPStreamingBridge(std::shared_ptr<ACPStreamObserving> stream) : stream_(std::move(stream)) {}

std::shared_ptr<ACPStreamingBridge> ACPStreamingBridge::make(std::shared_ptr<ACPStreamObserving> stream) {
  auto bridge = std::make_shared<ACPStreamingBridge>(std::move(stream));
  std::weak_ptr<ACPStreamingBridge> weak = bridge;
  // Registration needs a weak pointer to an already shared bridge, so it happens here and not in
  // the constructor; a bridge constructed directly observes nothing.
  bridge->handle_ = bridge->stream_->observe([weak](const UUID& conversationID) {
    if (auto self = weak.lock()) self->handleStreamChange(conversationID);
  });
  return bridge;
}

bool ACPStreamingBridge::deliveredText(const UUID& conversationID) const {
  const auto found = delivered.find(conversationID);
  return found != delivered.end() && found->second.content > 0;
}

bool ACPStreamingBridge::deliveredOutput(const UUID& conversationID) const {
  const auto found = delivered.find(conversationID);
  return found != delivered.end() && (found->second.content > 0 || found->second.reasoning > 0);
}

void ACPStreamingBridge::handleStreamChange(const UUID& conversationID) {
  if (onProgress) onProgress(conversationID);

  // Looked up after onProgress, so a callback that forgets the conversation cannot invalidate this
  // reference.
  auto& state = delivered[conversationID];
  auto tail = stream_->streamingTail(conversationID, state.content, state.reasoning);
  if (!tail) return;
  // The first change takes this branch too, since an unset rowID equals no id. The tail read above
  // used the old row's offsets, hence the second read from zero.
  if (state.rowID != tail->messageID) {
    // A new row: everything it holds is new.
    state = Delivered{tail->messageID};
    tail = stream_->streamingTail(conversationID, 0, 0);
    if (!tail) return;
  }

  if (tail->reasoningSize > state.reasoning) {
    state.reasoning = tail->reasoningSize;
    if (onThoughtDelta) onThoughtDelta(conversationID, tail->reasoning);
  }
  // With 10 bytes delivered, growth to 14 sends the last 4; a shrink to 8 sends nothing and keeps
  // the count at 10.
  if (tail->contentSize > state.content) {
    state.content = tail->contentSize;
    if (onDelta) onDelta(conversationID, tail->content);
  }
}

}  // namespace kivo::plugin_acp
