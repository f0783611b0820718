/*
 * Makes message changes visible at once while most of their store writes run later on one serial
 * queue. An insert or update on the main actor goes into the pending buffer, is announced to the
 * observers and is queued; after a successful write the buffer is told which generation reached
 * the store. Reads take the pending state first, then the store, and lay the first over the
 * second. Deletions wait for the queue, so no earlier write can bring a row back. The asynchronous
 * reads fetch the shared pointers on the main actor and do the rest on the worker pool through the
 * same helpers.
 */
#include "PluginMessageManager/MessageManager.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_message_manager {

using platform::async::assertMainActor;
using platform::async::MainActor;
using platform::async::runBlocking;
using platform::async::runOnMainActor;
using platform::async::WorkPriority;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::log::pub;
using provider_message::DailyCounts;
using provider_message::Message;
using provider_message::MessageChange;
using provider_message::MessageRole;
using provider_message::MessageToolResult;
using SharedMessages = provider_message::MessageManaging::SharedMessages;

// The merged histories handed out last, one per conversation, each with what it was merged from.
// Kept weakly: a merged history shares the store's kept list, which the store copies before it
// changes it while anyone holds it, so an entry nobody reads any more must not hold it.
class MergedHistories {
 public:
  // One merge result with its complete inputs: the stamp of the stored list, the pending messages
  // and the patches. The history is reused only while all three are equal to the present ones.
  struct Entry {
    std::uint64_t storedStamp = 0;
    std::vector<Message> pending;
    PendingMessageBuffer::PatchesByMessage patches;
    std::weak_ptr<const provider_message::MessageHistory> merged;
  };

  // Null means either that the inputs differ or that the last reader has let go of the history.
  // The caller treats both alike and merges anew.
  SharedMessages find(const UUID& conversationID, std::uint64_t storedStamp, const std::vector<Message>& pending,
                      const PendingMessageBuffer::PatchesByMessage& patches) const {
    std::lock_guard guard(lock_);
    const auto found = entries_.find(conversationID);
    if (found == entries_.end()) return nullptr;
    const auto& entry = found->second;
    // The pending messages are compared by value, so one changed text in a streamed answer is
    // enough to make the entry stale.
    if (entry.storedStamp != storedStamp || entry.pending != pending || entry.patches != patches) return nullptr;
    return entry.merged.lock();
  }
  void keep(const UUID& conversationID, Entry entry) {
    std::lock_guard guard(lock_);
    // Makes room only for a conversation not yet in the map; a known one is overwritten in place.
    // begin() of an unordered map is an arbitrary entry, not the oldest, and losing it costs no
    // more than another merge.
    if (!entries_.contains(conversationID) && entries_.size() >= kept) entries_.erase(entries_.begin());
    entries_.insert_or_assign(conversationID, std::move(entry));
  }

 private:
  static constexpr std::size_t kept = 8;
  mutable std::mutex lock_;
  std::unordered_map<UUID, Entry> entries_;
};

namespace {

std::string shortID(const UUID& id) { return id.uuidString().substr(0, 8); }

// Status messages are recognised by their role or by the metadata flag, whose value must be
// exactly "true"; "1" or "True" does not count.
bool isTransient(const Message& message) {
  if (message.role == MessageRole::status) return true;
  const auto found = message.metadata.find("isTransientStatus");
  return found != message.metadata.end() && found->second == "true";
}

bool isBlank(const std::string& text) { return platform::unicode::isWhitespaceAndNewlinesOnly(text); }

// Callbacks run over the strong pointers gathered here, not over the list itself, so a callback
// may add or cancel observers without invalidating the iteration. Entries whose handle is gone are
// dropped on the way.
template <class Handle>
void pruneAndSnapshot(std::vector<std::weak_ptr<Handle>>& list, std::vector<std::shared_ptr<Handle>>& snapshot) {
  std::erase_if(list, [](const std::weak_ptr<Handle>& entry) { return entry.expired(); });
  for (const auto& entry : list) {
    if (auto handle = entry.lock()) snapshot.push_back(std::move(handle));
  }
}

// Removes only the entry of this live handle; expired ones stay until the next delivery prunes
// them.
template <class Handle>
void removeHandle(std::vector<std::weak_ptr<Handle>>& list, const Handle* handle) {
  std::erase_if(list, [handle](const std::weak_ptr<Handle>& entry) {
    auto locked = entry.lock();
    return locked && locked.get() == handle;
  });
}

// Patches change existing tool calls and never add one: a message without calls, or a patch for an
// unknown call id, is left alone.
void applyPatches(Message& message, const PendingMessageBuffer::PatchesByMessage& patches) {
  const auto entry = patches.find(message.id);
  if (entry == patches.end() || !message.toolCalls || message.toolCalls->empty()) return;
  for (const auto& [toolCallID, patch] : entry->second) {
    for (auto& call : *message.toolCalls) {
      if (call.id != toolCallID) continue;
      call.result = patch.result;
      // A patch without an authorization state keeps the one the call already has, whereas the
      // result is always replaced.
      if (patch.authorizationState) call.authorizationState = patch.authorizationState;
      break;
    }
  }
}

// The page rule over pending messages and a stored page (the newest page only).
std::vector<Message> pageWithPending(std::vector<Message> page, const std::vector<Message>& pending,
                                     const std::optional<UUID>& before, bool includesToolMessages, std::int64_t limit) {
  // With a cursor the caller is paging back through older stored messages, so the pending ones are
  // not mixed in.
  if (before) return page;
  std::vector<Message> selected;
  for (const auto& message : pending) {
    if (includesToolMessages || message.role != MessageRole::tool) selected.push_back(message);
  }
  if (selected.empty()) return page;
  auto result = MessageManager::merged(std::move(page), selected);
  // Drops the oldest messages, because the page must end with the newest. With limit 50, 50 stored
  // and 2 new pending messages give 52, and the first 2 go.
  if (static_cast<std::int64_t>(result.size()) > limit) result.erase(result.begin(), result.end() - limit);
  return result;
}

// Blank pending texts are passed over; the stored candidate is taken as the store gave it. Pending
// candidates come first in the list and only a strictly earlier one replaces the best, so when a
// message is in both places with the same time, its pending version wins.
std::optional<Message> earliestUserMessage(const std::vector<Message>& pending, std::optional<Message> stored) {
  std::vector<Message> candidates;
  for (const auto& message : pending) {
    if (message.role == MessageRole::user && !isBlank(message.content)) candidates.push_back(message);
  }
  if (stored) candidates.push_back(std::move(*stored));
  std::optional<Message> best;
  for (auto& candidate : candidates) {
    if (!best || PendingMessageBuffer::precedes(candidate, *best)) best = std::move(candidate);
  }
  return best;
}

// Steps of the daily totals after the pending snapshot was taken.
DailyCounts countDaily(const std::shared_ptr<MessageStore>& store, const std::vector<Message>& snapshot, Date since,
                       bool countTokens, const std::optional<std::vector<std::string>>& conversationIDs) {
  // An empty list asks for no conversation and gives no counts, while an absent list means every
  // conversation.
  if (conversationIDs && conversationIDs->empty()) return {};
  std::optional<std::set<std::string>> conversationSet;
  if (conversationIDs) conversationSet.emplace(conversationIDs->begin(), conversationIDs->end());
  std::vector<std::pair<Date, std::int64_t>> pendingValues;
  std::set<std::string> excluded;
  for (const auto& message : snapshot) {
    if (!(message.createdAt >= since)) continue;
    if (conversationSet && !conversationSet->contains(message.conversationID.uuidString())) continue;
    // The id is excluded from the store's count before the value is looked at. The pending version
    // stands in for the stored row even when it adds nothing itself; otherwise the outdated row
    // would be counted.
    excluded.insert(message.id.uuidString());
    // Counting messages, each adds 1. Counting tokens, a missing input or output count is taken as
    // 0.
    const std::int64_t value =
        countTokens ? addDailyCount(message.inputTokenCount.value_or(0), message.outputTokenCount.value_or(0)) : 1;
    if (value <= 0) continue;
    pendingValues.emplace_back(message.createdAt, value);
  }
  DailyCounts result;
  if (store) {
    auto fast = store->fastDailyCounts(since, excluded, countTokens, conversationIDs);
    // When the fast count has no answer, the same question goes to the store's other count, which
    // is called under its lock. Both get the excluded ids, so either result can take the pending
    // values on top.
    if (fast) {
      result = std::move(*fast);
    } else {
      std::lock_guard guard(store->lock);
      result = store->dailyCounts(since, countTokens, excluded, conversationSet);
    }
  }
  const auto calendar = platform::foundation::Calendar::current();
  for (const auto& [createdAt, value] : pendingValues) {
    // The first message of a day creates its entry at 0. A time for which the calendar finds no
    // start of day is left out.
    if (auto day = calendar.startOfDay(createdAt)) result[*day] = addDailyCount(result[*day], value);
  }
  return result;
}

// The stored list with the pending messages and patches laid over it as edits, sharing the stored
// messages instead of copying them: a pending version leaves its stored one out and goes where its
// time puts it (where sorting the union by time and id would put it), a patched stored message shows its
// patched copy. A stored list out of order is merged whole.
SharedMessages overlaid(const std::shared_ptr<const ResidentMessages>& stored,
                        const std::vector<Message>& pendingMessages,
                        const PendingMessageBuffer::PatchesByMessage& patches) {
  using Edit = provider_message::MessageHistory::Edit;
  // This pointer addresses the message list but shares ownership of the whole ResidentMessages
  // object, so the list lives as long as any history built on it.
  std::shared_ptr<const provider_message::KeptMessages> shared(stored, &stored->messages);
  if (pendingMessages.empty() && patches.empty()) {
    return std::make_shared<const provider_message::MessageHistory>(std::move(shared), std::vector<Edit>{});
  }
  // The overlay finds places by binary search, which needs a list sorted by time and id. Without
  // that order the messages are copied and sorted as a whole.
  if (!stored->ordered) {
    std::vector<Message> messages;
    messages.reserve(stored->messages.size());
    for (const auto& message : stored->messages) messages.push_back(*message);
    return std::make_shared<const provider_message::MessageHistory>(
        MessageManager::merged(MessageManager::applyingPatches(std::move(messages), patches), pendingMessages));
  }
  const auto& kept = stored->messages;
  std::vector<UUID> pendingIDs;
  pendingIDs.reserve(pendingMessages.size());
  for (const auto& message : pendingMessages) pendingIDs.push_back(message.id);
  // Sorted so that each stored id is checked with a binary search instead of a walk through all
  // pending messages.
  std::sort(pendingIDs.begin(), pendingIDs.end());
  // The one look at every stored message: its id only.
  std::vector<Edit> changed;
  for (std::size_t position = 0; position < kept.size(); ++position) {
    const auto& id = kept[position]->id;
    // This test comes before the patches: a message that is pending is shown in its pending
    // version, and a patch for it is not applied here.
    if (!pendingIDs.empty() && std::binary_search(pendingIDs.begin(), pendingIDs.end(), id)) {
      changed.push_back({position, Edit::Kind::remove, {}});
    } else if (!patches.empty() && patches.contains(id)) {
      Message patched = *kept[position];
      applyPatches(patched, patches);
      changed.push_back({position, Edit::Kind::replace, std::move(patched)});
    }
  }
  std::vector<Edit> placed;
  placed.reserve(pendingMessages.size());
  // The place is the first stored message that comes later. With stored times 10, 20, 30 a pending
  // message at 25 gets position 2 and appears before 30; one later than all of them gets the
  // list's size, which is the end.
  for (const auto& message : pendingMessages) {
    const auto place = std::upper_bound(kept.begin(), kept.end(), message, [](const Message& lhs, const auto& rhs) {
      return PendingMessageBuffer::precedes(lhs, *rhs);
    });
    placed.push_back({static_cast<std::size_t>(place - kept.begin()), Edit::Kind::before, message});
  }
  // At one position the pending messages placed before it come first.
  std::vector<Edit> edits;
  edits.reserve(changed.size() + placed.size());
  // std::merge needs both inputs ascending by position. The changed list is built that way; the
  // placed list is too as long as the pending messages arrive ordered by time and id. A pending
  // version of the stored message at position 2 with the same time gives "remove 2" and "before
  // 3", so it appears in the same spot.
  std::merge(std::make_move_iterator(placed.begin()), std::make_move_iterator(placed.end()),
             std::make_move_iterator(changed.begin()), std::make_move_iterator(changed.end()),
             std::back_inserter(edits), [](const Edit& lhs, const Edit& rhs) { return lhs.position < rhs.position; });
  return std::make_shared<const provider_message::MessageHistory>(std::move(shared), std::move(edits));
}

// The merged view: pending messages and patches are taken before the store is read. The history
// handed out last for the conversation while a reader still holds it and it was made from the same
// stored list and the same pending state, else a new one over the store's kept list (the list
// itself when nothing is pending).
SharedMessages readShared(const std::shared_ptr<MessageStore>& store, const PendingMessageBuffer& pending,
                          MergedHistories& histories, const UUID& conversationID) {
  // This order matters: a write that lands between the two reads is then seen in both places and
  // shown once. Reading the store first could miss it altogether, since by then it may have left
  // the buffer.
  auto pendingMessages = pending.messages(conversationID);
  auto patches = pending.toolResultPatches(conversationID);
  if (!store) {
    return std::make_shared<const provider_message::MessageHistory>(MessageManager::merged({}, pendingMessages));
  }
  const auto stored = store->residentMessages(conversationID);
  if (auto kept = histories.find(conversationID, stored->stamp, pendingMessages, patches)) return kept;
  auto merged = overlaid(stored, pendingMessages, patches);
  // The inputs are moved into the entry only now, after overlaid has used them. The entry holds
  // the history weakly, so the returned pointer is what keeps it alive.
  histories.keep(conversationID, {stored->stamp, std::move(pendingMessages), std::move(patches), merged});
  return merged;
}

std::vector<Message> readPage(const std::shared_ptr<MessageStore>& store, const PendingMessageBuffer& pending,
                              const UUID& conversationID, std::int64_t limit, const std::optional<UUID>& before,
                              bool includesToolMessages) {
  // A limit of 0 or less gives an empty page without touching the buffer or the store.
  if (limit < 1) return {};
  auto pendingMessages = pending.messages(conversationID);
  auto patches = pending.toolResultPatches(conversationID);
  std::vector<Message> page;
  if (store) {
    // The store takes an int. A limit of 3000000000 would not fit and is cut to 2147483647 instead
    // of turning into some other number.
    const int storeLimit = static_cast<int>(std::min<std::int64_t>(limit, std::numeric_limits<int>::max()));
    page =
        MessageManager::applyingPatches(store->page(conversationID, before, includesToolMessages, storeLimit), patches);
  }
  return pageWithPending(std::move(page), pendingMessages, before, includesToolMessages, limit);
}

}  // namespace

void MessageInsertedObserverHandleImpl::cancel() {
  if (cancelled) return;
  // The flag is set before the entry is removed because a delivery in progress may already hold
  // this handle in its snapshot; the delivery checks the flag and skips it. It also makes a second
  // cancel do nothing.
  cancelled = true;
  if (auto manager = owner.lock()) removeHandle(manager->messageInsertedObservers_, this);
}

void MessageChangeObserverHandleImpl::cancel() {
  if (cancelled) return;
  cancelled = true;
  if (auto manager = owner.lock()) removeHandle(manager->messageChangeObservers_, this);
}

const platform::log::Logger& MessageManager::logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "message.manager");
  return instance;
}

// The buffer and the kept histories are held through shared pointers because queued writes and
// off-main reads take their own references and may outlast the manager. The conversations function
// is called anew for each insert, so its provider may appear later or be absent.
MessageManager::MessageManager(
    std::shared_ptr<MessageStore> store, std::filesystem::path dataDirectory,
    std::function<std::shared_ptr<provider_conversation::ConversationManaging>()> conversations)
    : dataDirectory_(std::move(dataDirectory)),
      store_(std::move(store)),
      conversations_(std::move(conversations)),
      pending_(std::make_shared<PendingMessageBuffer>()),
      merged_(std::make_shared<MergedHistories>()),
      persistQueue_(platform::async::SerialExecutor::make("com.vorlane.kivo.message.persist", WorkPriority::utility)) {}

// The queue runs its jobs one after another, so once this empty job has run, everything queued
// before it has too.
void MessageManager::flushPendingWrites() {
  persistQueue_->dispatchSync([] {});
}

// --- Observers

void MessageManager::deliver(const MessageChange& change) {
  std::vector<std::shared_ptr<MessageChangeObserverHandleImpl>> snapshot;
  pruneAndSnapshot(messageChangeObservers_, snapshot);
  for (const auto& handle : snapshot) {
    // Checked for each handle at the moment of its turn: an earlier callback of this same round
    // may have cancelled a later one.
    if (!handle->cancelled && handle->callback) handle->callback(change);
  }
}

void MessageManager::deliverInserted(const Message& message, const UUID& conversationID) {
  std::vector<std::shared_ptr<MessageInsertedObserverHandleImpl>> snapshot;
  pruneAndSnapshot(messageInsertedObservers_, snapshot);
  for (const auto& handle : snapshot) {
    if (!handle->cancelled && handle->callback) handle->callback(message, conversationID);
  }
}

// The posted job holds the manager weakly, so a manager that is gone by then is not kept alive and
// nothing is delivered.
void MessageManager::postUpdated(const UUID& conversationID) {
  MainActor::post([weak = weak_from_this(), conversationID] {
    if (auto self = weak.lock()) self->deliver(MessageChange::updated(conversationID));
  });
}

// The list keeps only a weak pointer, so the caller must hold on to the returned handle: releasing
// it ends the observation. The manager itself must be owned by a shared_ptr, or the handle could
// not find it again when cancelled.
std::shared_ptr<provider_message::MessageInsertedObserverHandle> MessageManager::addMessageInsertedObserver(
    InsertionCallback callback) {
  assertMainActor("MessageManager.addMessageInsertedObserver");
  auto handle = std::make_shared<MessageInsertedObserverHandleImpl>(weak_from_this(), std::move(callback));
  messageInsertedObservers_.push_back(handle);
  return handle;
}

std::shared_ptr<provider_message::MessageChangeObserverHandle> MessageManager::addMessageChangeObserver(
    ChangeCallback callback) {
  assertMainActor("MessageManager.addMessageChangeObserver");
  auto handle = std::make_shared<MessageChangeObserverHandleImpl>(weak_from_this(), std::move(callback));
  messageChangeObservers_.push_back(handle);
  return handle;
}

// --- Writes

void MessageManager::insertMessage(Message message, UUID conversationID) {
  assertMainActor("MessageManager.insertMessage");
  // The argument wins over the id the message came with, so the buffer, the stored row and the
  // notifications agree on the conversation.
  message.conversationID = conversationID;
  // Rejected before anything is changed: no pending entry, no notification and no write.
  if (isTransient(message)) {
    logger().error(pub(t()), "reject transient message conversation=", pub(shortID(conversationID)),
                   " role=", pub(std::string(provider_message::toString(message.role))),
                   "; use ConversationStateProvider");
    return;
  }
  if (const auto conversations = conversations_ ? conversations_() : nullptr) {
    conversations->markConversationActive(conversationID, message.createdAt);
  }
  // The message enters the buffer before the observers are called, so an observer that reads the
  // conversation in its callback already finds it. The generation names this version for the write
  // below.
  const std::int64_t generation = pending_->upsert(message, conversationID);
  deliver(MessageChange::inserted(message, conversationID));
  deliverInserted(message, conversationID);

  persistQueue_->post(
      [store = store_, weak = weak_from_this(), pending = pending_, message, conversationID, generation] {
        // Without a store the message simply stays pending, and reads go on showing it from there.
        if (!store) return;
        try {
          store->insert(message);
        } catch (...) {
          // The message stays pending, so reads still see it.
          logger().error(pub(t()), "插入落盘失败，保留 pending message=", pub(shortID(message.id)),
                         "… conversation=", pub(shortID(conversationID)),
                         "…: ", pub(platform::async::errorMessage(std::current_exception()).value_or("unknown error")));
          return;
        }
        if (weak.expired()) return;
        // The generation tells the buffer which version was written, so it can be told apart from
        // a change made since. This happens before the persisted notice is posted, so observers
        // hear of it after the buffer knows.
        pending->markPersisted(message.id, conversationID, generation);
        MainActor::post([weak, message, conversationID] {
          if (auto self = weak.lock()) self->deliver(MessageChange::persisted(message, conversationID));
        });
      });
}

void MessageManager::updateMessage(UUID id, UUID conversationID, std::string content) {
  assertMainActor("MessageManager.updateMessage");
  // No generation means the message is not in the buffer, and that decides the path: a direct,
  // awaited change of the stored row, or a queued write.
  const auto generation = pending_->setContent(id, conversationID, content);
  if (!generation) {
    if (store_) {
      // Not pending: the stored row changes now, after the writes queued before it.
      persistQueue_->dispatchSync([&] {
        // The job may refer to the local variables because dispatchSync does not return before it
        // has run.
        std::lock_guard guard(store_->lock);
        store_->updateContent(id, content);
      });
    }
  } else {
    // The write takes the content when it runs: of a burst of changes to one row (a streamed
    // answer) only the newest is written, and the queue holds no copies of the text.
    persistQueue_->post(
        [store = store_, weak = weak_from_this(), pending = pending_, id, conversationID, generation = *generation] {
          const auto content = pending->contentToWrite(id, conversationID, generation);
          if (!content) return;  // a later write stores a newer content, or the message is gone
          // Stays false when there is no store, so that case ends like a failed write: the message
          // remains pending.
          bool saved = false;
          if (store) {
            std::lock_guard guard(store->lock);
            saved = store->updateContent(id, *content);
          }
          if (saved) {
            if (!weak.expired()) pending->markPersisted(id, conversationID, generation);
            return;
          }
          logger().error(pub(t()), "更新落盘失败，保留 pending message=", pub(shortID(id)),
                         "… conversation=", pub(shortID(conversationID)), "…");
        });
  }
  deliver(MessageChange::updated(conversationID));
}

void MessageManager::deleteMessage(UUID id, UUID conversationID) {
  assertMainActor("MessageManager.deleteMessage");
  // Taken out of the buffer first, so content or tool call writes still in the queue find nothing
  // to write. An insert already queued carries its own copy and still runs; the row is deleted
  // behind it, in the same queue, and does not come back.
  pending_->remove(id, conversationID);
  persistQueue_->dispatchSync([&] {
    if (store_) {
      std::lock_guard guard(store_->lock);
      store_->deleteMessage(id);
    }
    // Removed inside the job, after the patch writes queued earlier have had their turn, so none
    // of them still depends on the patch.
    pending_->removeToolResultPatches(id, conversationID);
  });
  deliver(MessageChange::deleted(id, conversationID));
}

void MessageManager::deleteMessages(UUID fromMessageID, UUID conversationID) {
  assertMainActor("MessageManager.deleteMessages");
  bool removed = false;
  // The whole selection runs as one job behind the queued writes, so the timeline already holds
  // the messages they stored and no other write comes between reading it and deleting.
  persistQueue_->dispatchSync([&] {
    std::vector<MessageTimelineEntry> stored;
    if (store_) {
      std::lock_guard guard(store_->lock);
      stored = store_->messageTimeline(conversationID);
    }
    std::map<UUID, Date> times;
    for (const auto& entry : stored) times[entry.id] = entry.createdAt;
    // emplace does not overwrite, so for a message that is both stored and pending the stored time
    // decides its place. Pending messages the store does not have are added.
    for (const auto& message : pending_->messages(conversationID)) times.emplace(message.id, message.createdAt);
    std::vector<std::pair<Date, UUID>> ordered;
    for (const auto& [id, createdAt] : times) ordered.emplace_back(createdAt, id);
    // Equal times are ordered by id, which fixes what "from here on" covers. With a at 10, b and c
    // at 20 and d at 30, deleting from c removes c and d and keeps b, given that b's id is the
    // smaller.
    std::sort(ordered.begin(), ordered.end(), [](const auto& lhs, const auto& rhs) {
      if (lhs.first < rhs.first) return true;
      if (rhs.first < lhs.first) return false;
      return lhs.second < rhs.second;  // byte order, the same as the upper-case text
    });
    auto anchor =
        std::find_if(ordered.begin(), ordered.end(), [&](const auto& entry) { return entry.second == fromMessageID; });
    // An unknown start message deletes nothing, and since removed stays false no notification goes
    // out.
    if (anchor == ordered.end()) return;
    std::vector<UUID> ids;
    for (auto it = anchor; it != ordered.end(); ++it) ids.push_back(it->second);
    if (store_) store_->deleteMessages(ids, conversationID);
    for (const auto& id : ids) {
      pending_->remove(id, conversationID);
      pending_->removeToolResultPatches(id, conversationID);
    }
    removed = true;
  });
  if (removed) deliver(MessageChange::truncated(fromMessageID, conversationID));
}

void MessageManager::clearMessages(UUID conversationID) {
  assertMainActor("MessageManager.clearMessages");
  // Inserts queued earlier reach the store first and are then deleted with the rest; clearing
  // ahead of them would let them reappear.
  persistQueue_->dispatchSync([&] {
    if (store_) store_->deleteAll(conversationID);
    pending_->removeAll(conversationID);
  });
  deliver(MessageChange::cleared(conversationID));
}

MessageManager::Task<bool> MessageManager::awaitDurable(UUID conversationID) {
  // Both pointers are copied on the main actor, and after that the coroutine no longer uses the
  // manager.
  const auto references = [this] { return std::make_pair(pending_, persistQueue_); };
  auto [pending, queue] = co_await runOnMainActor(references);
  const auto nothing = [] {};
  // Waits for the writes queued up to this point, not for later ones. A write that failed leaves
  // its message or patch in the buffer, which turns the answer to false.
  co_await queue->perform(nothing);
  // Without a store every message stays pending, so this holds only for a conversation without any.
  co_return pending->messages(conversationID).empty() && pending->toolResultPatches(conversationID).empty();
}

// --- Tool results

void MessageManager::updateToolCallResult(MessageToolResult result, std::string toolCallID, UUID assistantMessageID,
                                          UUID conversationID, std::optional<std::string> authorizationState) {
  assertMainActor("MessageManager.updateToolCallResult");
  bool found = false;
  // Gives no generation when the message is not pending. The found flag covers the other doubt:
  // the message is there but has no call with this id.
  const auto generation = pending_->updateToolCalls(assistantMessageID, conversationID, [&](Message& message) {
    if (!message.toolCalls || message.toolCalls->empty()) return;
    for (auto& call : *message.toolCalls) {
      if (call.id != toolCallID) continue;
      // Copied rather than moved, because the result is needed again for the notification below.
      call.result = result;
      if (authorizationState) call.authorizationState = authorizationState;
      found = true;
      return;
    }
  });

  if (generation) {
    // A missing call is only logged: the calls are still queued for writing and the observers get
    // the general update instead of a tool result notice.
    if (!found) {
      logger().error(pub(t()), "updateToolCallResult miss toolCall=", pub(toolCallID),
                     ", message=", pub(shortID(assistantMessageID)), "…");
    }
    // The write takes the calls when it runs: of the results of a batch that arrive before it, only
    // the newest state of the calls is written.
    persistQueue_->post([store = store_, weak = weak_from_this(), pending = pending_, assistantMessageID,
                         conversationID, generation = *generation] {
      const auto calls = pending->toolCallsToWrite(assistantMessageID, conversationID, generation);
      if (!calls) return;  // a later write stores newer calls, or the message is gone
      bool saved = false;
      if (store) {
        std::lock_guard guard(store->lock);
        saved = store->updateToolCalls(assistantMessageID, *calls);
      }
      if (saved) {
        if (!weak.expired()) pending->markPersisted(assistantMessageID, conversationID, generation);
        return;
      }
      logger().error(pub(t()), "工具调用落盘失败，保留 pending message=", pub(shortID(assistantMessageID)),
                     "… conversation=", pub(shortID(conversationID)), "…");
    });
    deliver(found ? MessageChange::toolResultStored(assistantMessageID, toolCallID, std::move(result), conversationID)
                  : MessageChange::updated(conversationID));
    return;
  }

  // The message is not pending, so just the result is kept as a patch that reads lay over the
  // stored row until the write is done. It is set before the notification, so an observer reading
  // at once sees the result.
  PendingMessageBuffer::ToolResultPatch patch{std::move(result), std::move(authorizationState)};
  pending_->setToolResultPatch(patch, toolCallID, assistantMessageID, conversationID);
  deliver(MessageChange::toolResultStored(assistantMessageID, toolCallID, patch.result, conversationID));
  persistQueue_->post([store = store_, weak = weak_from_this(), pending = pending_, patch = std::move(patch),
                       toolCallID, assistantMessageID, conversationID] {
    // Without a store this is false and the patch stays in place as after a failed write.
    const bool saved =
        store && store->updateToolResult(assistantMessageID, toolCallID, patch.result, patch.authorizationState);
    if (saved) {
      // The written patch is passed along, so the buffer can compare it with the one it holds for
      // this call now.
      pending->removeToolResultPatch(toolCallID, assistantMessageID, conversationID, patch);
    } else {
      // The patch stays, so reads keep showing the result the store did not take.
      logger().error(pub(t()), "工具结果落盘失败 message=", pub(shortID(assistantMessageID)),
                     "…, toolCall=", pub(toolCallID));
    }
    // Posted after success and failure alike, as a second notice following the tool result one
    // sent before the write.
    MainActor::post([weak, conversationID] {
      if (auto self = weak.lock()) self->deliver(MessageChange::updated(conversationID));
    });
  });
}

std::vector<Message> MessageManager::applyingPatches(std::vector<Message> messages,
                                                     const PendingMessageBuffer::PatchesByMessage& patches) {
  if (patches.empty()) return messages;
  for (auto& message : messages) applyPatches(message, patches);
  return messages;
}

// Pending messages go into the map last and so replace stored ones with the same id. Stored a at
// 10 and b at 20 with pending c at 15 and a new b at 20 give a, c, new b. The sort is needed
// because the map has no order; with nothing pending the stored list is returned just as it came.
std::vector<Message> MessageManager::merged(std::vector<Message> stored, const std::vector<Message>& pending) {
  if (pending.empty()) return stored;
  // A stored id that occurs twice is kept once (its last row), like the map it is keyed into.
  std::unordered_map<UUID, Message> byID;
  for (auto& message : stored) byID.insert_or_assign(message.id, std::move(message));
  for (const auto& message : pending) byID.insert_or_assign(message.id, message);
  std::vector<Message> result;
  result.reserve(byID.size());
  for (auto& [id, message] : byID) result.push_back(std::move(message));
  std::sort(result.begin(), result.end(), PendingMessageBuffer::precedes);
  return result;
}

// --- Reads

std::vector<Message> MessageManager::messages(UUID conversationID) {
  // Copies the messages out of the shared history; a caller that only reads can avoid that with
  // sharedMessages.
  return sharedMessages(conversationID)->toVector();
}

SharedMessages MessageManager::sharedMessages(UUID conversationID) {
  assertMainActor("MessageManager.messages");
  return readShared(store_, *pending_, *merged_, conversationID);
}

// Two steps: a short visit to the main actor copies the three pointers, then the store read and
// the merge run on the worker pool. The second step works on those copies alone.
MessageManager::Task<SharedMessages> MessageManager::readSharedOffMain(UUID conversationID, WorkPriority priority) {
  auto references = [this] { return std::make_tuple(store_, pending_, merged_); };
  auto [store, pending, merged] = co_await runOnMainActor(std::move(references));
  auto blocking = [store, pending, merged, conversationID] {
    return readShared(store, *pending, *merged, conversationID);
  };
  co_return co_await runBlocking(std::move(blocking), priority);
}

MessageManager::Task<SharedMessages> MessageManager::sharedMessagesSnapshot(UUID conversationID) {
  // The read a prompt's preparation and its agent loop wait on.
  co_return co_await readSharedOffMain(conversationID, WorkPriority::userInitiated);
}

// The same read as messagesForLLM, but at the lower utility priority.
MessageManager::Task<std::vector<Message>> MessageManager::messagesSnapshot(UUID conversationID) {
  const auto shared = co_await readSharedOffMain(conversationID, WorkPriority::utility);
  co_return shared->toVector();
}

MessageManager::Task<std::vector<Message>> MessageManager::messagesForLLM(UUID conversationID) {
  const auto shared = co_await readSharedOffMain(conversationID, WorkPriority::userInitiated);
  co_return shared->toVector();
}

MessageManager::Task<std::optional<Message>> MessageManager::firstUserMessage(UUID conversationID) {
  auto [store, pending] = co_await runOnMainActor([this] { return std::make_pair(store_, pending_); });
  auto blocking = [store, pending, conversationID] {
    // Pending first, as in the other reads, so a message being written meanwhile is found in at
    // least one place.
    auto pendingMessages = pending->messages(conversationID);
    std::optional<Message> stored;
    if (store) {
      std::lock_guard guard(store->lock);
      stored = store->firstUserMessage(conversationID);
    }
    return earliestUserMessage(pendingMessages, std::move(stored));
  };
  co_return co_await runBlocking(std::move(blocking), WorkPriority::utility);
}

std::vector<Message> MessageManager::messagePage(UUID conversationID, std::int64_t limit,
                                                 std::optional<UUID> beforeMessageID, bool includesToolMessages) {
  assertMainActor("MessageManager.messagePage");
  return readPage(store_, *pending_, conversationID, limit, beforeMessageID, includesToolMessages);
}

MessageManager::Task<std::vector<Message>> MessageManager::messagePageAsync(UUID conversationID, std::int64_t limit,
                                                                            std::optional<UUID> beforeMessageID,
                                                                            bool includesToolMessages) {
  // Answered before the hop to the main actor, so a useless request costs no waiting.
  if (limit < 1) co_return std::vector<Message>{};
  auto [store, pending] = co_await runOnMainActor([this] { return std::make_pair(store_, pending_); });
  auto blocking = [store, pending, conversationID, limit, beforeMessageID, includesToolMessages] {
    return readPage(store, *pending, conversationID, limit, beforeMessageID, includesToolMessages);
  };
  co_return co_await runBlocking(std::move(blocking), WorkPriority::utility);
}

bool MessageManager::hasEarlierMessages(UUID conversationID, std::optional<UUID> beforeMessageID,
                                        bool includesToolMessages) {
  assertMainActor("MessageManager.hasEarlierMessages");
  // Only stored messages are asked about, in line with paging, where pending ones appear on the
  // newest page alone. Without a store there is nothing earlier.
  return store_ && store_->hasMessages(conversationID, beforeMessageID, includesToolMessages);
}

MessageManager::Task<bool> MessageManager::hasEarlierMessagesAsync(UUID conversationID,
                                                                   std::optional<UUID> beforeMessageID,
                                                                   bool includesToolMessages) {
  auto store = co_await runOnMainActor([this] { return store_; });
  if (!store) co_return false;
  auto blocking = [store, conversationID, beforeMessageID, includesToolMessages] {
    return store->hasMessages(conversationID, beforeMessageID, includesToolMessages);
  };
  co_return co_await runBlocking(std::move(blocking), WorkPriority::utility);
}

std::optional<Message> MessageManager::message(UUID id, UUID conversationID) {
  assertMainActor("MessageManager.message");
  // The buffer is asked first because its version may be newer than the stored row; patches are
  // then not needed.
  for (const auto& message : pending_->messages(conversationID)) {
    if (message.id == id) return message;
  }
  if (!store_) return std::nullopt;
  // Patches are taken before the row is read: a patch the writer removes in between is already in
  // the row, while one taken after the read could miss a write that landed during it.
  auto patches = pending_->toolResultPatches(conversationID);
  auto stored = store_->message(id);
  if (!stored) return std::nullopt;
  // Wrapped in a list of one to reuse the patching of whole lists, so front() always exists.
  auto patched = applyingPatches({std::move(*stored)}, patches);
  return std::move(patched.front());
}

// Goes through the merged history, so a message that has not been written yet can be the last one.
std::optional<Message> MessageManager::lastMessage(UUID conversationID) {
  const auto all = sharedMessages(conversationID);
  if (all->empty()) return std::nullopt;
  return all->back();
}

std::int64_t MessageManager::messageCount(UUID conversationID) {
  assertMainActor("MessageManager.messageCount");
  // The number of stored messages; pending ones are not part of it until they are written.
  return store_ ? store_->messageCount(conversationID) : 0;
}

// --- Statistics

DailyCounts MessageManager::dailyCounts(Date since, bool countTokens,
                                        const std::optional<std::vector<std::string>>& conversationIDs) {
  // The pending snapshot is taken as an argument, before countDaily reads the store, so a message
  // written in between is excluded there by id and counted once.
  return countDaily(store_, pending_->allMessages(), since, countTokens, conversationIDs);
}

DailyCounts MessageManager::dailyMessageCounts(Date since) {
  assertMainActor("MessageManager.dailyMessageCounts");
  return dailyCounts(since, false, std::nullopt);
}

DailyCounts MessageManager::dailyTokenCounts(Date since) {
  assertMainActor("MessageManager.dailyTokenCounts");
  return dailyCounts(since, true, std::nullopt);
}

MessageManager::Task<DailyCounts> MessageManager::dailyCountsAsync(
    Date since, bool countTokens, std::optional<std::vector<std::string>> conversationIDs) {
  // The store pointer and the pending messages are taken in one visit to the main actor. Later
  // changes to the buffer do not affect this count.
  auto [store, snapshot] = co_await runOnMainActor([this] { return std::make_pair(store_, pending_->allMessages()); });
  auto blocking = [store, snapshot = std::move(snapshot), since, countTokens, conversationIDs] {
    return countDaily(store, snapshot, since, countTokens, conversationIDs);
  };
  co_return co_await runBlocking(std::move(blocking), WorkPriority::utility);
}

MessageManager::Task<DailyCounts> MessageManager::dailyMessageCountsAsync(Date since) {
  // No list of conversations, as opposed to an empty one, makes the count cover all of them.
  co_return co_await dailyMessageCountsAsync(since, std::nullopt);
}

MessageManager::Task<DailyCounts> MessageManager::dailyTokenCountsAsync(Date since) {
  co_return co_await dailyTokenCountsAsync(since, std::nullopt);
}

MessageManager::Task<DailyCounts> MessageManager::dailyMessageCountsAsync(
    Date since, std::optional<std::vector<std::string>> conversationIDs) {
  co_return co_await dailyCountsAsync(since, false, std::move(conversationIDs));
}

MessageManager::Task<DailyCounts> MessageManager::dailyTokenCountsAsync(
    Date since, std::optional<std::vector<std::string>> conversationIDs) {
  // The flag selects the sum of input and output tokens in place of 1 per message; everything else
  // is shared with the message count.
  co_return co_await dailyCountsAsync(since, true, std::move(conversationIDs));
}

}  // namespace kivo::plugin_message_manager
