/*
 * Collects copies of the log files and a JSON manifest in a staging folder, and packs that folder
 * into a private zip file with a timestamped name. The zip is first written under a unique name
 * and then hard-linked to its final one, so the final name never shows a half-written archive.
 * Staging must outlive the packing, because the zip library reads the files when the archive is
 * closed. Zip and publishing failures become FileLogError, and the staging folder is removed on
 * success and failure alike.
 */
#include "PluginFileLog/DiagnosticsArchiveBuilder.hpp"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "Platform/Foundation/SharedLibrary.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/ZipLibrary.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginFileLog/LogFileDirectory.hpp"

namespace kivo::plugin_file_log {

namespace fs = std::filesystem;
namespace json = platform::json;
using platform::foundation::Date;

namespace {

using platform::foundation::ZipLibrary;

// Frees an archive that was not closed, dropping its pending changes, when writeZip leaves by an
// exception.
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { ZipLibrary::shared().discard(archive); }
};

// Falls back to the numeric code when the library has no text: "zip failed with status 5".
std::string zipErrorText(zip_error_t* error) {
  const ZipLibrary& zip = ZipLibrary::shared();
  const char* text = zip.errorStrerror(error);
  std::string message = text != nullptr ? text : "";
  if (message.empty()) message = "zip failed with status " + std::to_string(zip.errorCodeZip(error));
  return message;
}

// The message is copied into the exception before unwinding starts, since the error belongs to the
// archive that unwinding discards.
[[noreturn]] void failArchive(zip_error_t* error) { throw FileLogError::archiveCreationFailed(zipErrorText(error)); }

// Writes `staging` and everything below it, named from its parent folder down, into a new zip file
// at `target`.
void writeZip(const fs::path& staging, const fs::path& target) {
  const ZipLibrary* loaded = nullptr;
  try {
    loaded = &ZipLibrary::shared();
  } catch (const platform::foundation::SharedLibraryError& error) {
    throw FileLogError::archiveCreationFailed(error.what());
  }
  const ZipLibrary& zip = *loaded;
  int code = 0;
  // ZIP_EXCL makes opening fail if the target already exists, so an existing file is not added to
  // or replaced.
  std::unique_ptr<zip_t, ArchiveDiscard> archive(zip.open(target.c_str(), ZIP_CREATE | ZIP_EXCL, &code));
  if (!archive) {
    zip_error_t error;
    zip.errorInitWithCode(&error, code);
    const std::string message = zipErrorText(&error);
    zip.errorFini(&error);
    throw FileLogError::archiveCreationFailed(message);
  }
  std::vector<fs::path> entries{staging};
  for (const auto& entry : fs::recursive_directory_iterator(staging)) entries.push_back(entry.path());
  // Directory iteration has no fixed order. Sorting makes the order repeatable and puts a folder
  // before its contents, as a path sorts ahead of its own extensions: "logs", then "logs/a.log".
  std::sort(entries.begin(), entries.end());
  const fs::path base = staging.parent_path();
  for (const fs::path& entry : entries) {
    // Relative to the parent of staging, so the folder's own name stays in front:
    // "/tmp/X/logs/a.log" with staging "/tmp/X" becomes "X/logs/a.log".
    const std::string name = entry.lexically_relative(base).generic_string();
    if (fs::is_directory(fs::symlink_status(entry))) {
      if (zip.dirAdd(archive.get(), name.c_str(), ZIP_FL_ENC_UTF_8) < 0) failArchive(zip.getError(archive.get()));
      continue;
    }
    // Names the whole file, from offset 0 to its end. The contents are read later, by close.
    zip_source_t* source = zip.sourceFile(archive.get(), entry.c_str(), 0, -1);
    if (source == nullptr) failArchive(zip.getError(archive.get()));
    if (zip.fileAdd(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // The archive takes ownership of the source only when fileAdd succeeds; after a failure it
      // is still ours to free.
      zip.sourceFree(source);
      failArchive(zip.getError(archive.get()));
    }
  }
  // This call does the actual writing. On failure the archive stays open and unique_ptr discards
  // it; on success the library has freed it, so the pointer must be released or it would be freed
  // twice.
  if (zip.close(archive.get()) != 0) failArchive(zip.getError(archive.get()));
  (void)archive.release();  // closed
}

// Gives an empty string when the file or the key is missing.
std::string osReleaseName() {
  std::ifstream file("/etc/os-release");
  std::string line;
  while (std::getline(file, line)) {
    if (!line.starts_with("PRETTY_NAME=")) continue;
    std::string value = line.substr(std::strlen("PRETTY_NAME="));
    // Strips one matching pair of quotes: "Example Linux" loses its quotes, an unquoted value
    // stays as it is. The size test keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

}  // namespace

// The base is initialised before message_, so the text is read there before it is moved from.
FileLogError::FileLogError(std::string message)
    : std::runtime_error("无法创建诊断日志压缩包：" + message), message_(std::move(message)) {}

void to_json(json::Json& value, const DiagnosticManifest& manifest) {
  value = json::Json{{"exportedAt", manifest.exportedAt.iso8601String()},
                     {"version", manifest.version},
                     {"build", manifest.build},
                     {"environment", manifest.environment},
                     {"operatingSystem", manifest.operatingSystem},
                     {"architecture", manifest.architecture},
                     {"processID", manifest.processID},
                     {"logFileCount", manifest.logFileCount}};
}

void from_json(const json::Json& value, DiagnosticManifest& manifest) {
  // The date is parsed before any field is assigned. A later field that fails still leaves the
  // earlier ones changed in `manifest`.
  const auto exportedAt = Date::fromISO8601(json::require<std::string>(value, "exportedAt"));
  if (!exportedAt) throw json::JsonError(json::JsonError::Kind::invalidValue, "not an ISO 8601 date", "exportedAt");
  manifest.exportedAt = *exportedAt;
  manifest.version = json::require<std::string>(value, "version");
  manifest.build = json::require<std::string>(value, "build");
  manifest.environment = json::require<std::string>(value, "environment");
  manifest.operatingSystem = json::require<std::string>(value, "operatingSystem");
  manifest.architecture = json::require<std::string>(value, "architecture");
  manifest.processID = json::require<std::int32_t>(value, "processID");
  manifest.logFileCount = json::require<std::int64_t>(value, "logFileCount");
}

std::string machineArchitecture() {
  struct utsname names {};
  if (::uname(&names) != 0) return "unknown";
  const std::string machine = names.machine;
  return machine == "aarch64" ? "arm64" : machine;
}

// Each part may be missing: the other then stands alone, and with neither the result is empty.
std::string operatingSystemVersion() {
  struct utsname names {};
  const std::string kernel = ::uname(&names) == 0 ? std::string(names.sysname) + " " + names.release : "";
  const std::string distribution = osReleaseName();
  if (distribution.empty()) return kernel;
  if (kernel.empty()) return distribution;
  return distribution + " (" + kernel + ")";
}

provider_diagnostics::DiagnosticsArchive buildDiagnosticsArchive(const fs::path& logDirectory,
                                                                 const BundleFacts& bundle, Date now,
                                                                 const fs::path& temporaryDirectory) {
  // The random part keeps two builds within the same second from sharing a staging folder or a
  // temporary zip.
  const std::string stagingName = "KivoDiagnostics-" + platform::foundation::UUID::random().uuidString();
  const fs::path staging = temporaryDirectory / stagingName;
  platform::paths::createDirectories(staging / "logs");
  const auto removeStaging = [&] {
    // Removal must not throw: in the catch block below that would replace the error being
    // reported.
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };

  const std::string filename = "Kivo-Diagnostics-" + localTimeText(now, "%Y-%m-%d_%H-%M-%S") + ".zip";
  const fs::path archive = temporaryDirectory / filename;
  const fs::path written = temporaryDirectory / (stagingName + ".zip");
  try {
    const auto files = listLogFiles(logDirectory);
    // Without an overwrite option, copy_file throws if the name is already in the folder.
    for (const LogFileInfo& file : files) fs::copy_file(file.path, staging / "logs" / file.path.filename());
    // `environment` is not set here and so keeps its default, "Production".
    const DiagnosticManifest manifest{
        .exportedAt = now,
        .version = bundle.shortVersion.value_or("unknown"),
        .build = bundle.build.value_or("unknown"),
        .operatingSystem = operatingSystemVersion(),
        .architecture = machineArchitecture(),
        .processID = static_cast<std::int32_t>(::getpid()),
        .logFileCount = static_cast<std::int64_t>(files.size()),
    };
    platform::paths::writeFileAtomically(staging / "manifest.json",
                                         json::dump(json::Json(manifest), {.prettyPrinted = true}));

    std::error_code ignored;
    // A failed removal needs no handling here, because link refuses a name that is still taken.
    fs::remove(archive, ignored);
    writeZip(staging, written);
    // The zip writer makes its file with the umask's mode; it becomes private before it takes the
    // archive's name, which it takes only if nothing else holds that name by then.
    if (::chmod(written.c_str(), 0600) != 0 || ::link(written.c_str(), archive.c_str()) != 0) {
      // Read at once, before the removal below can change errno. It belongs to whichever call
      // failed, as link is not tried after a failed chmod.
      const std::string reason = std::strerror(errno);
      fs::remove(written, ignored);
      throw FileLogError::archiveCreationFailed(reason);
    }
    // Drops just the temporary name; the data lives on under the archive's name, which is a second
    // hard link to it.
    fs::remove(written, ignored);
  } catch (...) {
    removeStaging();
    throw;
  }
  removeStaging();
  return {archive, filename};
}

}  // namespace kivo::plugin_file_log
