#include "PluginMessageManager/MessageStore.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginMessageManager/MessageModel.hpp"
#include "PluginMessageManager/PendingMessageBuffer.hpp"

namespace kivo::plugin_message_manager {

namespace fs = std::filesystem;
namespace persistence = platform::persistence;
using persistence::FetchDescriptor;
using persistence::ModelContext;
using persistence::Predicate;
using persistence::SortDescriptor;
using persistence::SortOrder;
using persistence::Value;
using platform::foundation::Date;
using platform::foundation::UUID;
using platform::log::pub;
using provider_message::Message;
using provider_message::MessageToolCall;
using provider_message::MessageToolResult;

namespace {

constexpr const char* databaseFileName = "messages.sqlite";
constexpr std::size_t deleteBatchSize = 200;
// Histories kept whole, the ones read last.
constexpr std::size_t residentConversations = 8;

// Moves a file that exists out of the way; a failure leaves it where it is and the next open decides.
void moveAsideIfPresent(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file, error))) return;
  platform::paths::moveAside(file, error);
}

std::shared_ptr<persistence::ModelContainer> makeContainer(const fs::path& directory, const fs::path& storeURL,
                                                           std::chrono::milliseconds busyTimeout) {
  const persistence::ContainerOptions options{busyTimeout};
  std::error_code error;
  const auto status = fs::symlink_status(directory, error);
  if (fs::exists(status) && !fs::is_directory(status)) moveAsideIfPresent(directory);
  platform::paths::createDirectories(directory, error);
  if (error) throw MessageStoreError::initializationFailed("消息数据库目录: " + error.message());

  try {
    return persistence::ModelContainer::open(storeURL, MessageModel::schema(), options);
  } catch (const persistence::PersistenceError& failure) {
    // Only a damaged file (or one that is not a database) is rebuilt. A busy, locked, refused or
    // failing file holds somebody's messages: it stays where it is and the open fails.
    if (!failure.isCorruption()) {
      throw MessageStoreError::initializationFailed(std::string("MessageManagerPlugin 数据库打开失败: ") +
                                                    failure.what());
    }
  }

  moveAsideIfPresent(storeURL);
  moveAsideIfPresent(fs::path(storeURL.string() + "-shm"));
  moveAsideIfPresent(fs::path(storeURL.string() + "-wal"));
  platform::paths::createDirectories(directory, error);
  if (error) throw MessageStoreError::initializationFailed("MessageManagerPlugin 数据库重建失败: " + error.message());
  try {
    return persistence::ModelContainer::open(storeURL, MessageModel::schema(), options);
  } catch (const persistence::PersistenceError& failure) {
    throw MessageStoreError::initializationFailed(std::string("MessageManagerPlugin 数据库重建失败: ") +
                                                  failure.what());
  }
}

Predicate conversationIs(const UUID& conversationID) {
  return Predicate::equal("conversationId", conversationID.uuidString());
}

Predicate idIs(const UUID& id) { return Predicate::equal("id", id.uuidString()); }

std::vector<Message> convert(const std::vector<MessageModel>& models) {
  std::vector<Message> messages;
  messages.reserve(models.size());
  for (const auto& model : models) {
    if (auto message = model.toMessage()) messages.push_back(std::move(*message));
  }
  return messages;
}

// The messages of a history read made in place, a block of them at a time, each block mapped with
// its pages present in one call: made one by one, a long history grows the reading thread's heap a
// page at a time, a change of the heap's protection and a page fault for each page (two fifths of
// the time a read of 10 000 rows takes). The first messages of a read are made one by one, so that
// a short history takes no block. A block none of whose messages is held any more is kept for the
// next read (a few, as a heap keeps what was freed in it), the others are unmapped.
class MessageBlocks {
 public:
  std::shared_ptr<Message> make() {
    if (made_++ < singly) return std::make_shared<Message>();
    if (!block_ || block_->used == perBlock) block_ = Block::take();
    if (!block_) return std::make_shared<Message>();
    Message* message = std::construct_at(block_->messages + block_->used);
    ++block_->used;
    return std::shared_ptr<Message>(block_, message);
  }

 private:
  static constexpr std::size_t singly = 512;
  static constexpr std::size_t perBlock = 512;
  static constexpr std::size_t bytes = perBlock * sizeof(Message);
  static constexpr std::size_t keptBlocks = 16;

  // Memory of blocks no message is made in any more, ready for the next read.
  struct Spare {
    std::mutex lock;
    std::vector<void*> memory;
  };
  static Spare& spare() {
    // Outlives every block, however late one is released; never grows while a block is released.
    static Spare* const instance = [] {
      auto* made = new Spare();
      made->memory.reserve(keptBlocks);
      return made;
    }();
    return *instance;
  }

  struct Block {
    Message* messages = nullptr;
    std::size_t used = 0;

    // None when no memory can be mapped.
    static std::shared_ptr<Block> take() {
      auto block = std::make_shared<Block>();
      {
        auto& kept = spare();
        std::lock_guard guard(kept.lock);
        if (!kept.memory.empty()) {
          block->messages = static_cast<Message*>(kept.memory.back());
          kept.memory.pop_back();
          return block;
        }
      }
      void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (memory == MAP_FAILED) return nullptr;
      block->messages = static_cast<Message*>(memory);
      return block;
    }
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
      if (!messages) return;
      std::destroy_n(messages, used);
      {
        auto& kept = spare();
        std::lock_guard guard(kept.lock);
        if (kept.memory.size() < keptBlocks) {
          kept.memory.push_back(messages);
          return;
        }
      }
      ::munmap(messages, bytes);
    }
  };

  std::size_t made_ = 0;
  std::shared_ptr<Block> block_;
};

bool isOrderedAndUnique(const std::vector<std::shared_ptr<const Message>>& messages) {
  if (!std::is_sorted(messages.begin(), messages.end(),
                      [](const auto& lhs, const auto& rhs) { return PendingMessageBuffer::precedes(*lhs, *rhs); })) {
    return false;
  }
  // Each message's place (its position + 1) in a table of at least twice as many slots, at its id's
  // hash or in the first free slot after it: one allocation for the whole check, where a set makes
  // a node for each id.
  std::size_t bits = 4;
  while ((std::size_t{1} << bits) < 2 * messages.size()) ++bits;
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  std::vector<std::size_t> slots(mask + 1, 0);
  const std::hash<UUID> hash;
  for (std::size_t position = 0; position < messages.size(); ++position) {
    const UUID& id = messages[position]->id;
    // The hash's top bits, which every bit of the id reaches.
    std::size_t slot = static_cast<std::size_t>((std::uint64_t{hash(id)} * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
    while (slots[slot] != 0) {
      if (messages[slots[slot] - 1]->id == id) return false;
      slot = (slot + 1) & mask;
    }
    slots[slot] = position + 1;
  }
  return true;
}

// A long history's rows are made into messages on a second thread of the pool while the statement
// steps on: the reading thread copies the rows out a batch at a time, and whichever thread comes to
// a copied batch first makes its messages. The reader makes the batches nobody has taken once its
// statements are done (and one itself whenever several wait), so it never waits for a helper that
// has not started, only for a batch a running one is making.
class HistoryMaking {
 public:
  static constexpr std::size_t rowsPerBatch = 512;

  explicit HistoryMaking(const UUID& conversationID)
      : conversationID_(conversationID), text_(conversationID.uuidString()) {}

  // A batch of copied rows, made into messages by whichever thread takes it.
  struct Batch {
    persistence::RowBatch rows;
    std::vector<std::shared_ptr<const Message>> messages;
    // Each message made by its row's key, for its details.
    std::vector<std::pair<std::int64_t, Message*>> keys;
    std::exception_ptr failure;
  };

  // The reading thread: a batch to copy rows into, with the room of one already made where there is.
  std::unique_ptr<Batch> next(std::size_t bytes) {
    auto batch = std::make_unique<Batch>();
    {
      std::lock_guard guard(lock_);
      if (!spare_.empty()) {
        batch->rows = std::move(spare_.back());
        spare_.pop_back();
        return batch;
      }
    }
    batch->rows.reserve(rowsPerBatch, bytes);
    return batch;
  }
  // The reading thread: a full batch, to be made.
  void add(std::unique_ptr<Batch> batch) {
    {
      std::lock_guard guard(lock_);
      batches_.push_back(std::move(batch));
      ++added_;
    }
    changed_.notify_all();
  }
  // The reading thread: no batch comes after the ones added.
  void finish() {
    {
      std::lock_guard guard(lock_);
      finished_ = true;
    }
    changed_.notify_all();
  }
  std::size_t waiting() {
    std::lock_guard guard(lock_);
    return added_ - taken_;
  }
  // Makes the messages of the next batch nobody has taken; false when none waits.
  bool makeNext(MessageBlocks& blocks) {
    Batch* batch = nullptr;
    {
      std::lock_guard guard(lock_);
      if (taken_ == added_) return false;
      batch = batches_[taken_++].get();
    }
    make(*batch, blocks);
    {
      std::lock_guard guard(lock_);
      ++made_;
    }
    changed_.notify_all();
    return true;
  }
  // A helper's job: batches as they come, until the reader has finished and none waits.
  void help() {
    MessageBlocks blocks;
    for (;;) {
      {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return taken_ < added_ || finished_; });
        if (taken_ == added_) return;
      }
      makeNext(blocks);
    }
  }
  // The reading thread, after `finish`: every batch made, in the order of their rows.
  std::vector<std::unique_ptr<Batch>> made(MessageBlocks& blocks) {
    while (makeNext(blocks)) {
    }
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return made_ == added_; });
    return std::move(batches_);
  }

 private:
  void make(Batch& batch, MessageBlocks& blocks) {
    try {
      batch.messages.reserve(batch.rows.size());
      batch.keys.reserve(batch.rows.size());
      for (std::size_t index = 0; index < batch.rows.size(); ++index) {
        const auto row = batch.rows[index];
        auto message = blocks.make();
        if (!MessageModel::readMessage(row, *message, conversationID_, text_)) continue;
        batch.keys.emplace_back(row.integer(0).value_or(0), message.get());
        batch.messages.push_back(std::move(message));
      }
    } catch (...) {
      batch.failure = std::current_exception();
    }
    // The copied rows are not needed once made: their room serves a batch still to be copied.
    batch.rows.clear();
    std::lock_guard guard(lock_);
    spare_.push_back(std::move(batch.rows));
  }

  const UUID conversationID_;
  const std::string text_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Batch>> batches_;
  std::vector<persistence::RowBatch> spare_;
  // Counted apart from `batches_`, which the reader takes away once every batch is made, while a
  // helper may still come to look for one.
  std::size_t added_ = 0;
  std::size_t taken_ = 0;
  std::size_t made_ = 0;
  bool finished_ = false;
};

// Every message of the conversation, in the order of their time, from one state of the file.
std::vector<std::shared_ptr<const Message>> readHistory(const std::shared_ptr<persistence::ModelContainer>& container,
                                                        const UUID& conversationID) {
  // More batches than this waiting, and the reader makes one itself: what is copied and not yet
  // made stays bounded however slowly a helper comes.
  constexpr std::size_t batchesAhead = 4;
  auto making = std::make_shared<HistoryMaking>(conversationID);
  MessageBlocks blocks;
  ModelContext context(container);
  struct Finish {
    HistoryMaking& making;
    ~Finish() { making.finish(); }
  } finish{*making};
  std::vector<std::shared_ptr<const Message>> messages;
  context.readTogether([&] {
    auto batch = making->next(0);
    bool helped = false;
    context.fetchEach(MessageModel::entity(),
                      {conversationIs(conversationID), {{"createdAt"}}, std::nullopt, MessageModel::rowAttributes()},
                      [&](const persistence::Statement& row) {
                        batch->rows.append(row);
                        if (batch->rows.size() < HistoryMaking::rowsPerBatch) return;
                        // Rows of a history are much alike: the next batch's texts take about as much.
                        const std::size_t bytes = batch->rows.bytes() + batch->rows.bytes() / 4;
                        making->add(std::move(batch));
                        batch = making->next(bytes);
                        if (!helped) {
                          helped = true;
                          platform::async::WorkerPool::shared().post([making] { making->help(); },
                                                                     platform::async::WorkPriority::userInitiated);
                        } else if (making->waiting() > batchesAhead) {
                          making->makeNext(blocks);
                        }
                      });
    if (!batch->rows.empty()) making->add(std::move(batch));
    making->finish();
    auto batches = making->made(blocks);
    std::vector<std::pair<std::int64_t, Message*>> keys;
    std::size_t count = 0;
    for (const auto& made : batches) {
      if (made->failure) std::rethrow_exception(made->failure);
      count += made->messages.size();
    }
    // With room for the messages still to come.
    messages.reserve(count + count / 8 + 16);
    keys.reserve(count);
    for (auto& made : batches) {
      std::move(made->messages.begin(), made->messages.end(), std::back_inserter(messages));
      keys.insert(keys.end(), made->keys.begin(), made->keys.end());
    }
    batches.clear();
    const auto byKey = [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; };
    // Rows are mostly written in time order, so their keys seldom need sorting.
    if (!std::is_sorted(keys.begin(), keys.end(), byKey)) std::sort(keys.begin(), keys.end(), byKey);
    context.fetchEach(MessageModel::entity(),
                      {conversationIs(conversationID) && MessageModel::carriesDetails(), {}, std::nullopt,
                       MessageModel::detailAttributes()},
                      [&keys, &byKey](const persistence::Statement& row) {
                        const std::pair<std::int64_t, Message*> key{row.integer(0).value_or(0), nullptr};
                        const auto found = std::lower_bound(keys.begin(), keys.end(), key, byKey);
                        if (found != keys.end() && found->first == key.first) {
                          MessageModel::readDetails(row, *found->second);
                        }
                      });
  });
  return messages;
}

// The first stored row with that id; none on failure or without a row.
std::optional<MessageModel> firstRow(ModelContext& context, const UUID& id) {
  try {
    auto rows = MessageModel::fetch(context, {idIs(id), {}, std::nullopt, {}});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  } catch (const persistence::PersistenceError&) {
    return std::nullopt;
  }
}

}  // namespace

const platform::log::Logger& MessageStore::logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "message.store");
  return instance;
}

fs::path MessageStore::defaultDirectory() { return platform::paths::temporaryDirectory() / "Kivo" / "MessageManager"; }

MessageStore::MessageStore(const fs::path& directory, std::chrono::milliseconds busyTimeout)
    : databaseURL_(directory / databaseFileName),
      busyTimeout_(busyTimeout),
      container_(makeContainer(directory, databaseURL_, busyTimeout)) {}

bool MessageStore::commit(ModelContext& context, std::string_view operation) {
  try {
    context.save();
    return true;
  } catch (const persistence::PersistenceError& error) {
    logger().error(pub(t()), pub(operation), "失败：", pub(error.what()));
    return false;
  }
}

void MessageStore::insert(const Message& message) {
  std::lock_guard guard(lock);
  // One unit: the rows that carry the id go and the new one comes, or nothing changes.
  ModelContext context(container_, persistence::ContextIntent::write);
  // Kept histories hold only rows of the file, so an id without a row is in none of them.
  const bool written = context.fetchCount(MessageModel::entity(), idIs(message.id)) > 0;
  if (written) context.removeAll(MessageModel::entity(), idIs(message.id));
  const auto model = MessageModel::fromMessage(message);
  model.insert(context);
  context.save();

  // The kept histories as the store now reads: the id's rows gone wherever they were, the new
  // row read back in its place by time.
  for (auto& [conversationID, resident] : resident_) {
    if (!written) break;
    const auto& kept = resident.messages->messages;
    if (std::none_of(kept.begin(), kept.end(), [&](const auto& entry) { return entry->id == message.id; })) continue;
    std::erase_if(residentToChange(conversationID)->messages,
                  [&](const auto& entry) { return entry->id == message.id; });
  }
  auto* list = residentToChange(message.conversationID);
  auto stored = model.toMessage();
  if (!list || !stored) return;
  auto& messages = list->messages;
  const auto place =
      std::lower_bound(messages.begin(), messages.end(), stored->createdAt,
                       [](const auto& entry, const Date& createdAt) { return entry->createdAt < createdAt; });
  if ((place != messages.end() && !(stored->createdAt < (*place)->createdAt))) {
    // Where a row goes among rows of the same time is the database's choice: read again next time.
    resident_.erase(message.conversationID);
    return;
  }
  const auto inserted = messages.insert(place, std::make_shared<const Message>(std::move(*stored)));
  if (list->ordered && inserted != messages.begin()) {
    list->ordered = PendingMessageBuffer::precedes(**(inserted - 1), **inserted);
  }
}

std::vector<Message> MessageStore::messages(const UUID& conversationID) {
  const auto kept = residentMessages(conversationID);
  std::vector<Message> messages;
  messages.reserve(kept->messages.size());
  for (const auto& message : kept->messages) messages.push_back(*message);
  return messages;
}

std::shared_ptr<const ResidentMessages> MessageStore::residentMessages(const UUID& conversationID) {
  std::lock_guard guard(lock);
  return residentLocked(conversationID);
}

std::shared_ptr<const ResidentMessages> MessageStore::residentLocked(const UUID& conversationID) {
  dropResidentIfWrittenElsewhere();
  if (const auto found = resident_.find(conversationID); found != resident_.end()) {
    found->second.lastUse = ++residentUses_;
    return found->second.messages;
  }
  auto read = std::make_shared<ResidentMessages>();
  read->stamp = ++residentStamps_;
  try {
    read->messages = readHistory(container_, conversationID);
  } catch (const persistence::PersistenceError& error) {
    logger().error(pub(t()), "查询消息失败：", pub(error.what()));
    return read;
  }
  read->ordered = isOrderedAndUnique(read->messages);
  // Kept only while writes of other connections can be told apart.
  if (!residentDataVersion_) return read;
  if (resident_.size() >= residentConversations) {
    const auto oldest = std::min_element(resident_.begin(), resident_.end(), [](const auto& lhs, const auto& rhs) {
      return lhs.second.lastUse < rhs.second.lastUse;
    });
    resident_.erase(oldest);
  }
  resident_[conversationID] = Resident{read, ++residentUses_};
  return read;
}

void MessageStore::dropResidentIfWrittenElsewhere() {
  std::optional<std::int64_t> version;
  try {
    version = container_->dataVersion();
  } catch (const persistence::PersistenceError&) {
  }
  if (!version || version != residentDataVersion_) resident_.clear();
  residentDataVersion_ = version;
}

ResidentMessages* MessageStore::residentToChange(const UUID& conversationID) {
  const auto found = resident_.find(conversationID);
  if (found == resident_.end()) return nullptr;
  // Lists handed out never change: a reader still holding this one keeps it, the store a copy.
  if (found->second.messages.use_count() > 1) {
    const auto& held = *found->second.messages;
    auto copy = std::make_shared<ResidentMessages>();
    // With room for the messages still to come: an insert into a copy made to its size would move
    // every message again.
    copy->messages.reserve(held.messages.size() + held.messages.size() / 8 + 16);
    copy->messages.insert(copy->messages.end(), held.messages.begin(), held.messages.end());
    copy->ordered = held.ordered;
    found->second.messages = std::move(copy);
  }
  found->second.messages->stamp = ++residentStamps_;
  return found->second.messages.get();
}

std::optional<MessageStore::KeptRow> MessageStore::keptRow(const MessageModel& row) const {
  const auto conversationID = UUID::parse(row.conversationId);
  const auto id = UUID::parse(row.id);
  if (!conversationID || !id) return std::nullopt;
  const auto found = resident_.find(*conversationID);
  if (found == resident_.end()) return std::nullopt;
  const auto& kept = found->second.messages->messages;
  const auto matches = std::count_if(kept.begin(), kept.end(), [&](const auto& message) { return message->id == *id; });
  return KeptRow{*conversationID, *id, matches};
}

void MessageStore::replaceResident(const MessageModel& row) {
  const auto kept = keptRow(row);
  if (!kept) return;
  if (kept->matches != 1) {
    // A row the list does not hold once (unreadable until now, or its id twice): read again next time.
    resident_.erase(kept->conversationID);
    return;
  }
  auto* list = residentToChange(kept->conversationID);
  const auto entry = std::find_if(list->messages.begin(), list->messages.end(),
                                  [&](const auto& message) { return message->id == kept->id; });
  if (auto message = row.toMessage()) {
    *entry = std::make_shared<const Message>(std::move(*message));
  } else {
    list->messages.erase(entry);
  }
}

void MessageStore::removeResident(const MessageModel& row) {
  const auto kept = keptRow(row);
  if (!kept || kept->matches == 0) return;  // not kept, or a row that never read as a message
  if (kept->matches > 1) {
    resident_.erase(kept->conversationID);
    return;
  }
  auto* list = residentToChange(kept->conversationID);
  std::erase_if(list->messages, [&](const auto& message) { return message->id == kept->id; });
}

std::optional<Message> MessageStore::message(const UUID& id) {
  std::lock_guard guard(lock);
  ModelContext context(container_);
  const auto row = firstRow(context, id);
  return row ? row->toMessage() : std::nullopt;
}

std::int64_t MessageStore::messageCount(const UUID& conversationID) {
  std::lock_guard guard(lock);
  try {
    ModelContext context(container_);
    return context.fetchCount(MessageModel::entity(), conversationIs(conversationID));
  } catch (const persistence::PersistenceError& error) {
    logger().error(pub(t()), "统计消息数量失败：", pub(error.what()));
    return 0;
  }
}

namespace {

// The newest `limit` matching rows before the cursor, oldest first. Ties of createdAt go by id text
// in plain byte order, the same order the cursor condition uses, so consecutive pages neither skip
// nor repeat a message.
std::vector<Message> pageLocked(MessageStore& store, const std::shared_ptr<persistence::ModelContainer>& container,
                                const UUID& conversationID, const std::optional<UUID>& before, bool includeToolMessages,
                                int limit) {
  if (limit <= 0) return {};
  try {
    ModelContext context(container);
    Predicate predicate = conversationIs(conversationID);
    if (before) {
      const auto cursor = firstRow(context, *before);
      if (!cursor) return {};
      predicate =
          predicate && (Predicate::less("createdAt", cursor->createdAt) ||
                        (Predicate::equal("createdAt", cursor->createdAt) && Predicate::less("id", cursor->id)));
    }
    if (!includeToolMessages) predicate = predicate && Predicate::notIdentical("role", "tool");
    auto rows = MessageModel::fetch(
        context, {predicate, {{"createdAt", SortOrder::reverse}, {"id", SortOrder::reverse}}, limit, {}});
    std::reverse(rows.begin(), rows.end());
    return convert(rows);
  } catch (const persistence::PersistenceError& error) {
    MessageStore::logger().error(pub(store.t()), "查询消息分页失败：", pub(error.what()));
    return {};
  }
}

}  // namespace

std::vector<Message> MessageStore::page(const UUID& conversationID, const std::optional<UUID>& before,
                                        bool includeToolMessages, int limit) {
  std::lock_guard guard(lock);
  return pageLocked(*this, container_, conversationID, before, includeToolMessages, limit);
}

bool MessageStore::hasMessages(const UUID& conversationID, const std::optional<UUID>& before,
                               bool includeToolMessages) {
  std::lock_guard guard(lock);
  if (before) return pageLocked(*this, container_, conversationID, before, includeToolMessages, 1).size() == 1;
  return pageLocked(*this, container_, conversationID, before, includeToolMessages, 11).size() > 10;
}

bool MessageStore::updateToolResult(const UUID& messageID, const std::string& toolCallID,
                                    const MessageToolResult& result,
                                    const std::optional<std::string>& authorizationState) {
  std::lock_guard guard(lock);
  ModelContext context(container_);
  const auto row = firstRow(context, messageID);
  if (!row || !row->toolCallsJson) return false;
  auto calls = MessageModel::decodeToolCalls(*row->toolCallsJson);
  if (!calls) return false;
  const auto call =
      std::find_if(calls->begin(), calls->end(), [&](const MessageToolCall& c) { return c.id == toolCallID; });
  if (call == calls->end()) return false;
  call->result = result;
  if (authorizationState) call->authorizationState = authorizationState;
  auto changed = *row;
  changed.toolCallsJson = MessageModel::encodeToolCalls(calls);
  row->update(context, {{"toolCallsJson", Value(changed.toolCallsJson)}});
  if (!commit(context, "更新工具结果")) return false;
  replaceResident(changed);
  return true;
}

bool MessageStore::deleteMessages(const std::vector<UUID>& ids, const UUID& conversationID) {
  std::lock_guard guard(lock);
  ModelContext context(container_);
  for (std::size_t start = 0; start < ids.size(); start += deleteBatchSize) {
    std::vector<Value> batch;
    for (std::size_t index = start; index < std::min(ids.size(), start + deleteBatchSize); ++index) {
      batch.emplace_back(ids[index].uuidString());
    }
    try {
      const auto rows = context.fetch(
          MessageModel::entity(),
          {Predicate::in("id", std::move(batch)) && conversationIs(conversationID), {}, std::nullopt, {"id"}});
      for (const auto& row : rows) context.remove(MessageModel::entity(), row.primaryKey);
    } catch (const persistence::PersistenceError& error) {
      logger().error(pub(t()), "查询待删除消息失败：", pub(error.what()));
      return false;  // the unit is dropped: nothing of the call is deleted
    }
  }
  if (!commit(context, "删除消息")) return false;
  if (auto* list = residentToChange(conversationID)) {
    const std::unordered_set<UUID> deleted(ids.begin(), ids.end());
    std::erase_if(list->messages, [&](const auto& message) { return deleted.contains(message->id); });
  }
  return true;
}

bool MessageStore::deleteAll(const UUID& conversationID) {
  std::lock_guard guard(lock);
  try {
    ModelContext context(container_);
    const auto rows = context.fetch(MessageModel::entity(), {conversationIs(conversationID), {}, std::nullopt, {"id"}});
    for (const auto& row : rows) context.remove(MessageModel::entity(), row.primaryKey);
    context.save();
    if (auto* list = residentToChange(conversationID)) {
      list->messages.clear();
      list->ordered = true;
    }
    return true;
  } catch (const persistence::PersistenceError& error) {
    logger().error(pub(t()), "删除会话消息失败：", pub(error.what()));
    return false;
  }
}

bool MessageStore::updateContent(const UUID& messageID, const std::string& content) {
  ModelContext context(container_);
  const auto row = firstRow(context, messageID);
  if (!row) return false;
  row->update(context, {{"content", Value(content)}});
  if (!commit(context, "更新消息")) return false;
  auto changed = *row;
  changed.content = content;
  replaceResident(changed);
  return true;
}

bool MessageStore::updateToolCalls(const UUID& messageID, const std::vector<MessageToolCall>& toolCalls) {
  ModelContext context(container_);
  const auto row = firstRow(context, messageID);
  if (!row) return false;
  auto changed = *row;
  changed.toolCallsJson = MessageModel::encodeToolCalls(toolCalls);
  row->update(context, {{"toolCallsJson", Value(changed.toolCallsJson)}});
  if (!commit(context, "更新 toolCalls")) return false;
  replaceResident(changed);
  return true;
}

bool MessageStore::deleteMessage(const UUID& id) {
  ModelContext context(container_);
  const auto row = firstRow(context, id);
  if (!row) return false;
  context.remove(MessageModel::entity(), row->primaryKey);
  if (!commit(context, "删除消息")) return false;
  removeResident(*row);
  return true;
}

std::vector<MessageTimelineEntry> MessageStore::messageTimeline(const UUID& conversationID) {
  std::vector<MessageModel> rows;
  try {
    ModelContext context(container_);
    rows = MessageModel::fetch(context,
                               {conversationIs(conversationID), {{"createdAt"}}, std::nullopt, {"id", "createdAt"}});
  } catch (const persistence::PersistenceError&) {
    return {};
  }
  std::stable_sort(rows.begin(), rows.end(), [](const MessageModel& lhs, const MessageModel& rhs) {
    if (lhs.createdAt != rhs.createdAt) return lhs.createdAt < rhs.createdAt;
    return lhs.id < rhs.id;
  });
  std::vector<MessageTimelineEntry> timeline;
  for (const auto& row : rows) {
    if (const auto id = UUID::parse(row.id)) timeline.push_back({*id, Date::fromTimeIntervalSince1970(row.createdAt)});
  }
  return timeline;
}

std::optional<Message> MessageStore::firstUserMessage(const UUID& conversationID) {
  std::vector<MessageModel> rows;
  try {
    ModelContext context(container_);
    rows = MessageModel::fetch(context, {conversationIs(conversationID) && Predicate::equal("role", "user") &&
                                             Predicate::notIdentical("content", ""),
                                         {{"createdAt"}, {"id"}},
                                         std::nullopt,
                                         {}});
  } catch (const persistence::PersistenceError&) {
    return std::nullopt;
  }
  for (const auto& row : rows) {
    if (!platform::unicode::trimWhitespaceAndNewlines(row.content).empty()) return row.toMessage();
  }
  return std::nullopt;
}

std::optional<std::set<UUID>> MessageStore::allMessageIDs() {
  std::set<UUID> ids;
  try {
    ModelContext context(container_);
    for (const auto& row : MessageModel::fetch(context, {std::nullopt, {}, std::nullopt, {"id"}})) {
      if (const auto id = UUID::parse(row.id)) ids.insert(*id);
    }
  } catch (const persistence::PersistenceError& error) {
    logger().error(pub(t()), "读取已存消息 id 失败：", pub(error.what()));
    return std::nullopt;
  }
  return ids;
}

MessageImportResult MessageStore::importMessages(const std::vector<Message>& messages, const std::set<UUID>& skipping) {
  ModelContext context(container_);
  MessageImportResult result;
  for (const auto& message : messages) {
    if (skipping.contains(message.id)) continue;
    MessageModel::fromMessage(message).insert(context);
    result.insertedIDs.push_back(message.id);
  }
  if (result.insertedIDs.empty()) return {};
  context.save();
  resident_.clear();  // imported rows may belong to any conversation
  result.inserted = result.insertedIDs.size();
  return result;
}

DailyCountMap MessageStore::dailyCounts(Date since, bool countTokens, const std::set<std::string>& excludingMessageIDs,
                                        const std::optional<std::set<std::string>>& conversationIDs) {
  std::vector<MessageModel> rows;
  try {
    ModelContext context(container_);
    std::vector<std::string> attributes{"id", "conversationId", "createdAt"};
    if (countTokens) {
      attributes.emplace_back("inputTokenCount");
      attributes.emplace_back("outputTokenCount");
    }
    rows = MessageModel::fetch(
        context, {Predicate::greaterOrEqual("createdAt", since.timeIntervalSince1970()), {}, std::nullopt, attributes});
  } catch (const persistence::PersistenceError&) {
    return {};
  }
  const auto calendar = platform::foundation::Calendar::current();
  DailyCountMap counts;
  for (const auto& row : rows) {
    std::int64_t n = 1;
    if (countTokens) {
      n = addDailyCount(row.inputTokenCount.value_or(0), row.outputTokenCount.value_or(0));
      if (n < 1) continue;
    }
    if (excludingMessageIDs.contains(row.id)) continue;
    if (conversationIDs && !conversationIDs->contains(row.conversationId)) continue;
    const auto date = Date::fromTimeIntervalSince1970(row.createdAt);
    auto& total = counts[calendar.startOfDay(date).value_or(date)];
    total = addDailyCount(total, n);
  }
  return counts;
}

}  // namespace kivo::plugin_message_manager
