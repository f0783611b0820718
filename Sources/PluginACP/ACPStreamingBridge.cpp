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

bool ACPStreamingBridge::deliveredText(const UUID& conversationID) const {
  const auto found = delivered.find(conversationID);
  return found != delivered.end() && found->second.content > 0;
}

namespace {

// The part of `text` past `sent`, moving `sent` to its end; empty when nothing is new.
std::string takeGrowth(const std::string& text, std::size_t& sent) {
  if (sent >= text.size()) return {};
  std::string growth = text.substr(sent);
  sent = text.size();
  return growth;
}

}  // namespace

void ACPStreamingBridge::handleStreamChange(const UUID& conversationID) {
  if (onProgress) onProgress(conversationID);

  const auto snapshot = stream_->streamingSnapshot(conversationID);
  if (!snapshot) return;

  auto& state = delivered[conversationID];
  if (snapshot->messageID && state.rowID != snapshot->messageID) state = Delivered{snapshot->messageID};

  if (auto thought = takeGrowth(snapshot->reasoning, state.reasoning); !thought.empty() && onThoughtDelta)
    onThoughtDelta(conversationID, thought);
  if (auto text = takeGrowth(snapshot->content, state.content); !text.empty() && onDelta) onDelta(conversationID, text);
}

}  // namespace kivo::plugin_acp
