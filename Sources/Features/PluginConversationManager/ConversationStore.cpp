/*
 * Opens or rebuilds the SQLite container of the conversation store and seeds the count ledger from
 * the rows it holds. `open` runs `makeContainer` on the calling thread, so a failure throws before
 * a store object exists. It then posts `seedLedgerIfNeeded` to the store's serial executor, ahead
 * of work that callers can queue later. Only a failure reported as corruption leads to a rebuild;
 * other persistence errors leave the database files in place.
 */
#include "PluginConversationManager/ConversationStore.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginConversationManager/ConversationStoreError.hpp"

namespace kivo::plugin_conversation_manager {

namespace fs = std::filesystem;
namespace persistence = platform::persistence;
using platform::log::pub;

namespace {

constexpr const char* storeFileName = "conversations.sqlite";
constexpr const char* ledgerFileName = "conversation-count-ledger-v2.json";

// Moves a damaged store file aside. Only a file that exists is moved; a move that fails is an error,
// because the rebuild would otherwise write over what is still there.
void moveAsideIfPresent(const fs::path& file) {
  // The status is that of the entry itself, not of a link's target, so a dangling symbolic link
  // still counts as present and is moved.
  std::error_code missing;
  if (!fs::exists(fs::symlink_status(file, missing))) return;
  platform::paths::moveAside(file);
}

std::shared_ptr<persistence::ModelContainer> makeContainer(const fs::path& directory,
                                                           const ConversationStore::Options& options) {
  const fs::path storeURL = directory / storeFileName;
  const persistence::ContainerOptions containerOptions{options.busyTimeout};

  std::error_code error;
  // Links are not followed here, so a symbolic link at this path counts as something other than a
  // directory, even when it points to one, and is moved aside.
  const auto status = fs::symlink_status(directory, error);
  if (fs::exists(status) && !fs::is_directory(status)) {
    std::error_code ignored;
    platform::paths::moveAside(directory, ignored);  // if this fails, creating the directory fails next
  }
  platform::paths::createDirectories(directory, error);
  if (error) throw ConversationStoreError::initializationFailed("ConversationStore 数据库目录: " + error.message());

  try {
    return persistence::ModelContainer::open(storeURL, ConversationModel::schema(), containerOptions);
  } catch (const persistence::PersistenceError& failure) {
    // A corrupt store leaves this handler without a throw and falls through to the rebuild below.
    if (!failure.isCorruption()) {
      // Busy, locked, refused or failing: somebody's data is there, and it stays where it is.
      ConversationStore::logger().error(pub(ConversationStore::t()), "ConversationStore 数据库无法打开，保持原样：",
                                        pub(failure.what()));
      throw ConversationStoreError::initializationFailed(std::string("ConversationStore 数据库打开失败: ") +
                                                         failure.what());
    }
  }

  // All three files have to go before the reopen: SQLite pairs a "-wal" file with its database by
  // name, so a leftover one could be applied to the new, empty file. If one move fails, the
  // rebuild stops here.
  try {
    moveAsideIfPresent(storeURL);
    moveAsideIfPresent(fs::path(storeURL.string() + "-shm"));
    moveAsideIfPresent(fs::path(storeURL.string() + "-wal"));
  } catch (const fs::filesystem_error& failure) {
    throw ConversationStoreError::initializationFailed("ConversationStore 数据库重建失败: " + failure.code().message());
  }
  platform::paths::createDirectories(directory, error);
  if (error) throw ConversationStoreError::initializationFailed("ConversationStore 数据库重建失败: " + error.message());
  // There is one rebuild attempt only. A second failure is thrown whatever its kind, corruption
  // included.
  try {
    return persistence::ModelContainer::open(storeURL, ConversationModel::schema(), containerOptions);
  } catch (const persistence::PersistenceError& failure) {
    throw ConversationStoreError::initializationFailed(std::string("ConversationStore 数据库重建失败: ") +
                                                       failure.what());
  }
}

}  // namespace

const platform::log::Logger& ConversationStore::logger() {
  static const platform::log::Logger instance("com.vorlane.kivo", "conversation.store");
  return instance;
}

fs::path ConversationStore::defaultDirectory() {
  return platform::paths::temporaryDirectory() / "Kivo" / "ConversationStore";
}

// The ledger path is built from the member `directory_`, because the parameter has been moved from
// by then. This relies on `directory_` being declared before `ledger_` in the class.
ConversationStore::ConversationStore(fs::path directory, std::shared_ptr<persistence::ModelContainer> container)
    : directory_(std::move(directory)),
      container_(std::move(container)),
      ledger_(directory_ / ledgerFileName),
      executor_(platform::async::SerialExecutor::make("com.vorlane.kivo.conversation-store")) {}

std::shared_ptr<ConversationStore> ConversationStore::open(const fs::path& directory, const Options& options) {
  auto store = std::make_shared<ConversationStore>(directory, makeContainer(directory, options));
  // The first job of the store's executor, so every operation finds the ledger seeded; the opener
  // does not wait for the seed's durable first write.
  store->executor_->post([store] { store->seedLedgerIfNeeded(); });
  return store;
}

// The check does not depend on the build type: a call from outside the executor ends the process.
void ConversationStore::assertIsolated(const char* operation) const {
  if (executor_->isCurrent()) return;
  std::fprintf(stderr, "ConversationStore::%s called off the store's executor\n", operation);
  std::abort();
}

// Only a PersistenceError becomes false; any other exception passes through to the caller.
bool ConversationStore::save(persistence::ModelContext& context, std::string_view operation) {
  try {
    context.save();
    return true;
  } catch (const persistence::PersistenceError& error) {
    logger().error(pub(t()), pub(operation), "失败：", pub(error.what()));
    return false;
  }
}

void ConversationStore::seedLedgerIfNeeded() {
  ledger_.loadIfNeeded();
  // A ledger that is already seeded is kept as it is, which spares a scan of all conversations at
  // each start.
  if (ledger_.isSeeded()) return;
  std::vector<ConversationModel> models;
  try {
    persistence::ModelContext context(container_);
    models = ConversationModel::fetch(
        context, {std::nullopt, {}, std::nullopt, {"createdAt", "projectPath", "parentConversationID"}});
  } catch (const persistence::PersistenceError&) {
    return;  // stays unseeded; the next start tries again
  }
  ConversationCountLedger::Counts tally;
  for (const auto& model : models) {
    // An empty parent ID counts as no parent, so such a row is tallied as a top-level
    // conversation.
    const bool isChild = model.parentConversationID && !model.parentConversationID->empty();
    // Rows sharing day, project path and child flag share a bucket. Two top-level conversations
    // and one child created on the same day in one project give two buckets, with counts 2 and 1.
    const ConversationCountLedger::BucketKey key{
        ConversationCountLedger::dayKey(platform::foundation::Date::fromTimeIntervalSince1970(model.createdAt)),
        model.projectPath, isChild};
    ++tally[key];
  }
  ledger_.seed(tally);
}

}  // namespace kivo::plugin_conversation_manager
