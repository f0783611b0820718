/*
 * Copies conversations from a legacy reader into the current store and records success in a marker
 * file. A run goes through marker check, legacy data check, read, import and marker write,
 * reporting to the progress store from the read onwards. The marker is written last and only after
 * a complete read, so a failed or partial run leaves none and a later run starts over.
 */
#include "PluginConversationManager/ConversationLegacyMigration.hpp"

#include <system_error>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::plugin_conversation_manager {

namespace json = platform::json;
using Phase = ConversationMigrationProgressStore::Phase;

ConversationLegacyMigration::MigrationPolicy ConversationLegacyMigration::policy =
    ConversationLegacyMigration::MigrationPolicy::once;

ConversationLegacyMigration::ConversationLegacyMigration(std::shared_ptr<V4ConversationReader> reader,
                                                         std::shared_ptr<ConversationStore> store,
                                                         std::shared_ptr<ConversationMigrationProgressStore> progress,
                                                         const std::filesystem::path& directory)
    : reader_(std::move(reader)),
      store_(std::move(store)),
      progress_(std::move(progress)),
      migrationMarkerURL_(directory / "migration_state.json") {}

// A missing or unparsable marker, or one whose "completed" is not a boolean true, counts as not
// migrated.
bool ConversationLegacyMigration::hasCompletedMigration() const {
  std::error_code error;
  auto text = platform::paths::readFile(migrationMarkerURL_, error);
  if (!text) return false;
  auto marker = json::tryParse(*text);
  if (!marker || !marker->is_object()) return false;
  auto completed = marker->find("completed");
  return completed != marker->end() && completed->is_boolean() && completed->get<bool>();
}

void ConversationLegacyMigration::writeMarker(std::int64_t importedCount) const {
  json::OrderedJson marker;
  marker["completed"] = true;
  marker["importedCount"] = importedCount;
  marker["completedAt"] = platform::foundation::Date::now().iso8601String();
  auto text = json::tryDump(marker, {.prettyPrinted = true});
  if (!text) return;
  // A failed write is dropped: this run still ends as completed, but without a marker the next one
  // repeats the migration.
  std::error_code ignored;
  platform::paths::writeFileAtomically(migrationMarkerURL_, *text, ignored);
}

platform::async::Task<void> ConversationLegacyMigration::run() const { return runCopy(*this); }

// The run works on a copy made when run() is called, so the caller's value may go away meanwhile.
platform::async::Task<void> ConversationLegacyMigration::runCopy(const ConversationLegacyMigration self) {
  using platform::async::runBlocking;
  if (policy == MigrationPolicy::once) {
    const bool completed = co_await runBlocking([&self] { return self.hasCompletedMigration(); });
    if (completed) co_return;
  }
  if (!self.reader_) co_return;
  const bool hasLegacyData =
      co_await self.reader_->perform([](V4ConversationReader& reader) { return reader.hasLegacyData(); });
  // No marker is written here, so legacy data that turns up later is still found by another run.
  if (!hasLegacyData) co_return;

  self.progress_->begin();
  bool failed = false;
  try {
    auto read = co_await self.reader_->perform([](V4ConversationReader& reader) { return reader.readConversations(); });
    co_await self.reader_->perform([](V4ConversationReader& reader) { reader.cleanupSnapshot(); });
    // The size is taken before the list is moved into the import job below.
    self.progress_->setReadCount(static_cast<std::int64_t>(read.conversations.size()));
    std::int64_t imported = 0;
    if (!read.conversations.empty()) {
      auto job = [conversations = std::move(read.conversations)](ConversationStore& store) {
        return store.importMigrated(conversations);
      };
      imported = co_await self.store_->perform(std::move(job));
      self.progress_->setImportedCount(imported);
    }
    // With 10 conversations read and 1 unreadable row, the 10 are imported and counted, yet the
    // phase ends as failed and no marker is written.
    if (read.unreadableRowCount == 0) {
      auto blocking = [&self, imported] { self.writeMarker(imported); };
      co_await runBlocking(std::move(blocking));
      self.progress_->setPhase(Phase::completed);
      co_return;
    }
    failed = true;  // part of the legacy data could not be read: not complete
  } catch (...) {
    failed = true;
  }
  // Cleanup waits until after the handler because C++ does not allow co_await inside a catch
  // block. After a partial read it is the second cleanup call.
  if (failed) {
    co_await self.reader_->perform([](V4ConversationReader& reader) { reader.cleanupSnapshot(); });
    self.progress_->setPhase(Phase::failed);
  }
}

}  // namespace kivo::plugin_conversation_manager
