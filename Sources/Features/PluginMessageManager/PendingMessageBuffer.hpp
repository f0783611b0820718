#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::plugin_message_manager {

// The write-behind buffer of the message manager: messages (and later versions of them) whose store
// write is still queued or has failed, visible to every read at once, plus tool-result patches for
// messages that are already stored. Each pending message version has a generation that counts up
// from 1; a finished store write removes the message only when it carried the current generation.
//
// Thread-safe: every operation holds one non-re-entrant lock for its whole duration, does no I/O and
// never blocks on anything else. Lists are kept by (createdAt, id bytes) ascending; replacing a
// message that is already pending keeps its position.
class PendingMessageBuffer {
 public:
  struct ToolResultPatch {
    provider_message::MessageToolResult result;
    std::optional<std::string> authorizationState;  // none keeps the call's state
    friend bool operator==(const ToolResultPatch&, const ToolResultPatch&) = default;
  };

  struct Update {
    provider_message::Message message;
    std::int64_t generation = 0;
  };

  using UUID = platform::foundation::UUID;
  using PatchesByToolCall = std::map<std::string, ToolResultPatch>;
  using PatchesByMessage = std::unordered_map<UUID, PatchesByToolCall>;

  // Adds or replaces the message; returns its new generation (at least 1).
  std::int64_t upsert(const provider_message::Message& message, const UUID& conversationID);
  // Replaces the content of a pending message; none (and no change) when it is not pending.
  std::optional<Update> updateContent(const UUID& messageID, const UUID& conversationID, const std::string& content);
  // The write-behind's form of updateContent: the new generation only, and the generation is
  // remembered as the message's newest content change.
  std::optional<std::int64_t> setContent(const UUID& messageID, const UUID& conversationID, const std::string& content);
  // What the content write of `generation` is to store: the message's current content, or none when
  // a newer content change came since (its own write, queued later, stores it) or the message is no
  // longer pending. So a burst of changes to one row is written once.
  std::optional<std::string> contentToWrite(const UUID& messageID, const UUID& conversationID,
                                            std::int64_t generation) const;
  // Applies `mutate` to a pending message in place; none when it is not pending. `mutate` runs under
  // the lock and must not call the buffer.
  std::optional<Update> update(const UUID& messageID, const UUID& conversationID,
                               const std::function<void(provider_message::Message&)>& mutate);
  // The write-behind's form of update for a change of the message's tool calls: the new generation
  // only (no copy of the message), remembered as the message's newest tool-call change.
  std::optional<std::int64_t> updateToolCalls(const UUID& messageID, const UUID& conversationID,
                                              const std::function<void(provider_message::Message&)>& mutate);
  // What the tool-call write of `generation` is to store: the message's current calls, or none when
  // a newer tool-call change came since or the message is no longer pending. So the results of a
  // batch of calls are written once, not once per result with all calls each time.
  std::optional<std::vector<provider_message::MessageToolCall>> toolCallsToWrite(const UUID& messageID,
                                                                                 const UUID& conversationID,
                                                                                 std::int64_t generation) const;
  // Removes the message only when `generation` is its current one.
  void markPersisted(const UUID& messageID, const UUID& conversationID, std::int64_t generation);
  // Removes the message and its generation (its patches stay).
  void remove(const UUID& messageID, const UUID& conversationID);
  // Forgets the conversation's messages, generations and patches.
  void removeAll(const UUID& conversationID);

  std::vector<provider_message::Message> messages(const UUID& conversationID) const;
  // Every conversation's list, one after another, conversations in no defined order.
  std::vector<provider_message::Message> allMessages() const;

  void setToolResultPatch(const ToolResultPatch& patch, const std::string& toolCallID, const UUID& messageID,
                          const UUID& conversationID);
  // With `onlyIf`, the patch goes only while it is still that one (a later patch for the same call
  // waits for its own write).
  void removeToolResultPatch(const std::string& toolCallID, const UUID& messageID, const UUID& conversationID,
                             const std::optional<ToolResultPatch>& onlyIf = std::nullopt);
  void removeToolResultPatches(const UUID& messageID, const UUID& conversationID);
  PatchesByMessage toolResultPatches(const UUID& conversationID) const;

  // The order of pending lists and merged reads: createdAt ascending, then id bytes ascending.
  static bool precedes(const provider_message::Message& lhs, const provider_message::Message& rhs);

 private:
  // Per conversation and message, the generation of the newest change of one kind.
  using ChangeGenerations = std::unordered_map<UUID, std::unordered_map<UUID, std::int64_t>>;

  std::int64_t raiseGeneration(const UUID& conversationID, const UUID& messageID);
  // Applies `mutate` to a pending message and records the new generation in `changes`; none when
  // the message is not pending. The caller holds the lock.
  std::optional<std::int64_t> changeLocked(ChangeGenerations& changes, const UUID& messageID, const UUID& conversationID,
                                           const std::function<void(provider_message::Message&)>& mutate);
  // The pending message when `generation` is its newest change recorded in `changes`, else null.
  // The caller holds the lock.
  const provider_message::Message* newestChangeLocked(const ChangeGenerations& changes, const UUID& messageID,
                                                      const UUID& conversationID, std::int64_t generation) const;
  void removeLocked(const UUID& messageID, const UUID& conversationID);

  // A conversation's pending messages in list order, and where each one stands: every operation on
  // one message costs the logarithm of the list, so a burst of thousands of messages stays linear.
  struct Place {
    platform::foundation::Date createdAt;
    UUID id;
    friend bool operator<(const Place& lhs, const Place& rhs) {
      if (lhs.createdAt != rhs.createdAt) return lhs.createdAt < rhs.createdAt;
      return lhs.id.bytes() < rhs.id.bytes();
    }
  };
  struct PendingList {
    std::map<Place, provider_message::Message> ordered;
    std::unordered_map<UUID, Place> places;
  };

  mutable std::mutex lock_;
  std::unordered_map<UUID, PendingList> storage_;
  std::unordered_map<UUID, std::unordered_map<UUID, std::int64_t>> generations_;
  ChangeGenerations contentGenerations_;
  ChangeGenerations toolCallGenerations_;
  std::unordered_map<UUID, PatchesByMessage> toolResultStorage_;
};

}  // namespace kivo::plugin_message_manager
