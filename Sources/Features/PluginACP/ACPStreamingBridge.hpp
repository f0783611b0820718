#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/Foundation/UUID.hpp"
#include "PluginACP/ACPAdapterProtocols.hpp"

namespace kivo::plugin_acp {

// Turns the growth of each conversation's live streaming row into deltas of its reasoning and of
// its answer text. For every change it first reports progress for the conversation; then, when the
// row's reasoning holds more than was delivered, it hands the new tail to `onThoughtDelta`, and when
// its text does, the new tail to `onDelta`. A row with a new id starts again from its beginning; a
// change inside text already delivered is never sent again, and a part that shrinks delivers nothing
// until it grows past what was delivered.
//
// What was delivered is counted in UTF-8 bytes. Rows grow by whole appended strings, so a count
// always ends between two appends; counting characters instead would swallow the text of an append
// that only completes a character begun earlier (a combining mark, the rest of a ZWJ sequence or a
// flag), since the character count does not grow.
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
  DeltaCallback onThoughtDelta;
  ProgressCallback onProgress;

  // What of the current row was delivered, per conversation. The owner forgets a conversation when
  // its prompt ends.
  struct Delivered {
    std::optional<UUID> rowID;
    std::size_t content = 0;
    std::size_t reasoning = 0;
  };
  std::unordered_map<UUID, Delivered> delivered;

  // Whether any answer text of the conversation's current row went out; and any text or reasoning.
  bool deliveredText(const UUID& conversationID) const;
  bool deliveredOutput(const UUID& conversationID) const;
  void forget(const UUID& conversationID) { delivered.erase(conversationID); }

  void handleStreamChange(const UUID& conversationID);

  explicit ACPStreamingBridge(std::shared_ptr<ACPStreamObserving> stream);

 private:
  std::shared_ptr<ACPStreamObserving> stream_;
  std::shared_ptr<ACPStreamObserverHandle> handle_;
};

}  // namespace kivo::plugin_acp
