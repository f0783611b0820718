// How a database file comes into being: a new store is in write-ahead mode from its first write
// and costs no rollback journal file and no flush to disk.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Persistence/Connection.hpp"
#include "Platform/Persistence/ModelContainer.hpp"
#include "Platform/Persistence/ModelContext.hpp"
#include "Platform/Persistence/PersistenceError.hpp"
#include "Support/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace kivo::platform::persistence;

namespace {

// The default file system of SQLite with every flush (xSync) of every file and every rollback
// journal file it opens counted.
class CountingFileSystem {
 public:
  CountingFileSystem() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "kivo-counting";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.xOpen = &open;
    vfs_.pAppData = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~CountingFileSystem() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  CountingFileSystem(const CountingFileSystem&) = delete;
  CountingFileSystem& operator=(const CountingFileSystem&) = delete;

  int flushes() const { return flushes_.load(); }
  int rollbackJournals() const { return journals_.load(); }

 private:
  struct File {
    sqlite3_file base;  // must come first: SQLite sees a File as a sqlite3_file
    sqlite3_io_methods methods;
    CountingFileSystem* owner;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    auto* self = static_cast<CountingFileSystem*>(vfs->pAppData);
    auto* counted = reinterpret_cast<File*>(file);
    counted->owner = self;
    counted->base.pMethods = nullptr;
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) ++self->journals_;
    const int result = self->base_->xOpen(self->base_, name, counted->real(), flags, outFlags);
    if (counted->real()->pMethods == nullptr) return result;
    counted->methods = *counted->real()->pMethods;
    counted->methods.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
    counted->methods.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
      return real(f)->pMethods->xRead(real(f), data, amount, offset);
    };
    counted->methods.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
      return real(f)->pMethods->xWrite(real(f), data, amount, offset);
    };
    counted->methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      return real(f)->pMethods->xTruncate(real(f), size);
    };
    counted->methods.xSync = [](sqlite3_file* f, int syncFlags) {
      ++reinterpret_cast<File*>(f)->owner->flushes_;
      return real(f)->pMethods->xSync(real(f), syncFlags);
    };
    counted->methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return real(f)->pMethods->xFileSize(real(f), size);
    };
    counted->methods.xLock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); };
    counted->methods.xUnlock = [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); };
    counted->methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return real(f)->pMethods->xCheckReservedLock(real(f), out);
    };
    counted->methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return real(f)->pMethods->xFileControl(real(f), op, arg);
    };
    counted->methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    counted->methods.xDeviceCharacteristics = [](sqlite3_file* f) {
      return real(f)->pMethods->xDeviceCharacteristics(real(f));
    };
    counted->methods.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    };
    counted->methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
      return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    };
    counted->methods.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
    counted->methods.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
      return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
    };
    // Version 2 leaves out memory-mapped page access (xFetch, xUnfetch), which is not forwarded.
    counted->methods.iVersion = 2;
    counted->base.pMethods = &counted->methods;
    return result;
  }

  static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real(); }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  std::atomic<int> flushes_{0};
  std::atomic<int> journals_{0};
};

Schema bodySchema() { return Schema{"1.0.0", {EntitySchema("Note", {{"body", AttributeType::text}})}}; }

// Bytes 18 and 19 of a database file: 2 and 2 for write-ahead logging, 1 and 1 for a rollback journal.
std::pair<int, int> fileFormatVersions(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  char header[20] = {};
  stream.read(header, sizeof header);
  return {header[18], header[19]};
}

}  // namespace

TEST(DatabaseCreation, ANewStoreStartsInWriteAheadModeWithoutAJournalFileOrAFlushAndAnOlderOneIsSwitchedOver) {
  const auto directory = kivo::test::makeTempDirectory();
  CountingFileSystem counting;

  for (const auto& file : {directory / "missing.sqlite", directory / "empty.sqlite"}) {
    SCOPED_TRACE(file.filename().string());
    if (file.filename() == "empty.sqlite") std::ofstream{file};
    const int before = counting.flushes();
    const int journalsBefore = counting.rollbackJournals();
    auto container = ModelContainer::open(file, bodySchema());
    ModelContext context(container);
    context.insert(container->entity("Note"), {Value("first")});
    context.save();
    EXPECT_EQ(counting.flushes(), before);
    EXPECT_EQ(counting.rollbackJournals(), journalsBefore);
    EXPECT_EQ(container->journalMode(), "wal");
    EXPECT_EQ(fileFormatVersions(file), std::make_pair(2, 2));
  }

  // A store made before in rollback mode is switched over, and its rows stay. Its commits flushed
  // (so the counter sees flushes where SQLite makes them).
  const auto older = directory / "older.sqlite";
  const int beforeOlder = counting.flushes();
  {
    auto connection = Connection::open(older, {OpenMode::readWriteCreate, std::chrono::milliseconds(0), false});
    connection.execute(
        "CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZBODY TEXT);"
        "INSERT INTO ZNOTE (ZBODY) VALUES ('kept')");
  }
  EXPECT_GT(counting.flushes(), beforeOlder);
  EXPECT_GT(counting.rollbackJournals(), 0);
  auto container = ModelContainer::open(older, bodySchema());
  EXPECT_EQ(container->journalMode(), "wal");
  EXPECT_EQ(fileFormatVersions(older), std::make_pair(2, 2));
  EXPECT_EQ(ModelContext(container).fetch(container->entity("Note")).size(), 1u);
}

// Servers starting together on one home open a store that does not exist yet at the same moment:
// each must get the file, whichever of them creates and sets it up (a journal's setup takes locks
// SQLite does not wait for).
TEST(DatabaseCreation, ConnectionsOpeningOneNewFileAtOnceAllOpenIt) {
  const fs::path directory = kivo::test::makeTempDirectory("creation-together");
  for (int round = 0; round < 40; ++round) {
    const fs::path file = directory / ("store-" + std::to_string(round) + ".sqlite");
    std::atomic<int> opened{0};
    std::atomic<bool> start{false};
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index) {
      threads.emplace_back([&] {
        while (!start.load()) std::this_thread::yield();
        try {
          auto connection = Connection::open(file);
          connection.execute("CREATE TABLE IF NOT EXISTS t (x INTEGER)");
          ++opened;
        } catch (const PersistenceError&) {
        }
      });
    }
    start = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(opened.load(), 4) << "round " << round;
  }
}
