#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "Platform/Paths/FileOperations.hpp"

// Atomic whole-file writes (writeFileAtomically) that the thread asking for one need not wait for.
// While a BackgroundWriter runs, writeFileAtomicallyInBackground hands the write to its thread and
// returns at once; without one it writes the file there and then, as writeFileAtomically does. The
// desktop runs one for its whole life, so that a setting changed on its main thread never waits for
// the disk to flush; the server has none.
//
// The writes of one file are made in the order they were asked for. A write asked for while an
// earlier one of the same file is still waiting takes that one's place: only the later bytes are
// written, and both are told the result of that one write. Writes of different files are made in
// the order in which their first waiting write was asked for.
namespace kivo::platform::paths {

class BackgroundWriter {
 public:
  // How one file is written: writeFileAtomically, unless a test stands in a slower disk.
  using Write = std::function<void(const std::filesystem::path& file, std::string_view bytes, std::error_code& error,
                                   std::filesystem::perms mode, ExistingTarget existing)>;

  // Starts the writer's thread. A process runs at most one writer at a time: a second while the
  // first runs throws std::logic_error.
  explicit BackgroundWriter(Write write = {});
  // Makes every write asked for before it, then stops the thread; writes are made at once again.
  ~BackgroundWriter();

  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

 private:
  std::thread thread_;
};

// Told a write's result, on the writer's thread.
using WriteDone = std::function<void(const std::error_code& error)>;

// Writes `bytes` to `file` as writeFileAtomically does. While a BackgroundWriter runs, the write is
// made on its thread: none is returned, and `done` is called there with the result once the file
// is written (or has failed to be). Otherwise the file is written now and the result returned;
// `done` is then never called.
std::optional<std::error_code> writeFileAtomicallyInBackground(const std::filesystem::path& file, std::string bytes,
                                                               WriteDone done,
                                                               std::filesystem::perms mode = defaultFileMode,
                                                               ExistingTarget existing = ExistingTarget::keep);

// Waits until no write is waiting or being made, or until `limit` has passed; whether none is (at
// once true without a BackgroundWriter).
bool finishBackgroundWrites(std::chrono::milliseconds limit);

// What a reader of `file` is about to find in it: the bytes the latest write of it that is waiting
// or being made leaves there (whether that write fails is not known yet), or else the file's own
// bytes, read as readFile does.
std::optional<std::string> readFileAsWritten(const std::filesystem::path& file, std::error_code& error);

// Waits until no write of `file` is waiting or being made (at once when none is). The caller must
// not hold anything that the `done` of such a write takes.
void waitForBackgroundWrites(const std::filesystem::path& file);

}  // namespace kivo::platform::paths
