#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/MessageHistory.hpp"

namespace kivo::plugin_llm_context {

// A conversation's dialogue (its system, user, assistant and tool messages that are not timeline
// rows) over the kept history it was read from, without a copy of it: positions into the shared
// list, the old tool results that clearing empties, and the estimate. A preparation copies only
// what it can reach (`reach`): the compaction and the last-resort trim keep the newest messages
// that fit the model's budget, so on a long history most of it is never looked at.
//
// Immutable; reads from any thread.
class DialogueWindow {
 public:
  using Message = provider_message::Message;
  using UUID = platform::foundation::UUID;
  // As MessageManaging::SharedMessages.
  using SharedMessages = std::shared_ptr<const provider_message::MessageHistory>;

  explicit DialogueWindow(SharedMessages stored);
  // How many leading messages of `stored` a window taken over from `earlier` need not look at again:
  // those both histories share (none when `earlier` has cleared results).
  static std::size_t reusable(const SharedMessages& stored, const DialogueWindow& earlier) noexcept;
  // The window of `stored` taking over what `earlier` found in its `shared` leading messages (as
  // `reusable` gives them), so only the rest is looked at.
  DialogueWindow(SharedMessages stored, const DialogueWindow& earlier, std::size_t shared);

  // The id of the newest message of the dialogue of `stored`, found from its end; none when it has
  // none.
  static std::optional<UUID> newestID(const SharedMessages& stored);

  std::size_t size() const noexcept { return dialogue_.size(); }
  bool empty() const noexcept { return dialogue_.empty(); }
  const Message& back() const { return *dialogue_.back(); }
  // The newest user message; none when the dialogue has none.
  const Message* newestUser() const { return lastUser_ ? dialogue_[*lastUser_] : nullptr; }
  // The raw estimate of the dialogue as `reach` and `all` give it (cleared results included).
  std::int64_t rawEstimate() const noexcept { return rawEstimate_; }

  // This window with the old tool results emptied as llm_context_fitting::clearOldToolResultsInPlace
  // would empty them on a copy of the dialogue; none when it clears nothing. This window stays as it
  // is: other readers of the same history share it.
  std::shared_ptr<const DialogueWindow> clearingOldToolResults(std::int64_t estimate, std::int64_t hardThreshold,
                                                               std::optional<platform::foundation::Date> lastMessageDate,
                                                               platform::foundation::Date now) const;
  // The history the window was found in.
  const SharedMessages& stored() const noexcept { return stored_; }

  // The whole dialogue, copied.
  std::vector<Message> all() const;
  // The messages with these ids, copied in dialogue order (the first of each id).
  std::vector<Message> withIDs(const std::unordered_set<UUID>& ids) const;

  // Where the fold of the next summary starts: after the message with this id (none: from the
  // first message).
  struct FoldStart {
    std::optional<UUID> after;
  };
  // The dialogue less messages no step of a preparation reads when nothing it keeps may cost more
  // than `tokenLimit`: the newest user message and the newest exchange after it (which always go,
  // however large), the messages before them until their least costs (once shrunk or cut) pass the
  // limit, with the one before them, at least the 17 newest; the leading system run, every system
  // message, the first message that is not one, and the messages of `watermarks` with the message
  // after each. Kept in order, so that the compaction from blocks, the block order and the
  // last-resort trim give on it what they give on the whole. With `fold`, also what the tier-1
  // fold candidates read: from the fold's start as many messages as one fold call can take (and
  // one more), and later results of the calls among them.
  std::vector<Message> reach(std::int64_t tokenLimit, const std::unordered_set<UUID>& watermarks,
                             std::optional<FoldStart> fold = std::nullopt) const;
  // The messages of `reach` read where they stand: the history's own where nothing was cleared, a
  // copy of each result cleared. The history is held with them, so they stay valid as long as this.
  struct Reached {
    SharedMessages stored;
    std::deque<Message> cleared;
    std::vector<const Message*> messages;
  };
  std::shared_ptr<const Reached> reachInPlace(std::int64_t tokenLimit, const std::unordered_set<UUID>& watermarks,
                                              std::optional<FoldStart> fold = std::nullopt) const;

 private:
  // Where the messages of `reach` stand in the dialogue, ascending.
  std::vector<std::size_t> reachedPositions(std::int64_t tokenLimit, const std::unordered_set<UUID>& watermarks,
                                            std::optional<FoldStart> fold) const;
  Message copyAt(std::size_t position) const;
  std::int64_t leastCostAt(std::size_t position, std::size_t maxCharacters) const;
  bool isCleared(std::size_t position) const;
  // Takes in the stored messages from `from` on.
  void add(std::size_t from);

  SharedMessages stored_;
  std::vector<const Message*> dialogue_;
  // The ids of `dialogue_` side by side: the searches by id walk these instead of every message.
  std::vector<UUID> ids_;
  // Also side by side: where each stands in the stored history, and the raw estimate up to and
  // including it.
  std::vector<std::size_t> sources_;
  std::vector<std::int64_t> estimatesThrough_;
  std::vector<std::size_t> systemPositions_;
  // Where the tool results stand and the answers that carry calls: what the clearing reads.
  std::vector<std::size_t> resultPositions_;
  std::vector<std::size_t> callPositions_;
  std::optional<std::size_t> firstOther_;
  std::optional<std::size_t> lastUser_;
  std::vector<std::size_t> cleared_;  // ascending
  std::int64_t rawEstimate_ = 0;
};

}  // namespace kivo::plugin_llm_context
