#pragma once

#include <filesystem>
#include <string>

#include "Platform/Async/Task.hpp"

namespace kivo::provider_diagnostics {

// A zip file of the program's diagnostics: where it lies and its name.
struct DiagnosticsArchive {
  std::filesystem::path url;
  std::string filename;
  friend bool operator==(const DiagnosticsArchive&, const DiagnosticsArchive&) = default;
};

// Where the program's log files are, and an archive of them that a user can hand on. The archive
// is the caller's to move or delete.
class DiagnosticsProviding {
 public:
  virtual ~DiagnosticsProviding() = default;

  // The directory of the log files; any thread; nothing is created.
  virtual std::filesystem::path logDirectory() const = 0;
  virtual platform::async::Task<DiagnosticsArchive> makeDiagnosticsArchive() = 0;
};

}  // namespace kivo::provider_diagnostics
