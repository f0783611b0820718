#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Platform/Foundation/UUID.hpp"
#include "PluginACP/ACPAdapterProtocols.hpp"

namespace kivo::plugin_acp {

// Turns the growth of each conversation's live streaming row into text deltas. For every change it
// first reports progress for the conversation; then, when the row holds more than was delivered,
// it hands the new tail to `onDelta`. A row with a new id starts again from its beginning; a change
// inside text already delivered is never sent again, and a row that shrinks delivers nothing until
// it grows past what was delivered.
//
// What was delivered is counted in UTF-8 bytes of the row's content. Rows grow by whole appended
// strings, so a count always ends between two appends; counting characters instead would swallow
// the text of an append that only completes a character begun earlier (a combining mark, the rest
// of a ZWJ sequence or a flag), since the character count does not grow.
//
// Main actor only; the callbacks run synchronously inside the streaming service's notification.
class ACPStreamingBridge : public std::enable_shared_from_this<ACPStreamingBridge> {
 public:
  using UUID = platform::foundation::UUID;
  using DeltaCallback = std::function<void(const UUID& conversationID, const std::string& delta)>;
  using ProgressCallback = std::function<void(const UUID& conversationID)>;

  // Registers the new bridge with the stream; the registration holds the bridge weakly and stays
  // in place for the bridge's life.
  static std::shared_ptr<ACPStreamingBridge> make(std::shared_ptr<ACPStreamObserving> stream);

  DeltaCallback onDelta;
  ProgressCallback onProgress;

  // Bytes of the current row already delivered, and that row's id, per conversation. The owner
  // removes a conversation's entries when its prompt ends.
  std::unordered_map<UUID, std::size_t> sentLength;
  std::unordered_map<UUID, UUID> streamMessageID;

  void handleStreamChange(const UUID& conversationID);

  explicit ACPStreamingBridge(std::shared_ptr<ACPStreamObserving> stream);

 private:
  std::shared_ptr<ACPStreamObserving> stream_;
  std::shared_ptr<ACPStreamObserverHandle> handle_;
};

}  // namespace kivo::plugin_acp
