#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "PluginFileLog/FileLogFormat.hpp"
#include "ProviderDiagnostics/DiagnosticsProviding.hpp"

namespace kivo::plugin_file_log {

// A failure of the zip writer; its description is "无法创建诊断日志压缩包：" followed by the message.
class FileLogError : public std::runtime_error {
 public:
  enum class Kind { archiveCreationFailed };

  static FileLogError archiveCreationFailed(std::string message) { return FileLogError(std::move(message)); }

  Kind kind() const noexcept { return Kind::archiveCreationFailed; }
  const std::string& message() const noexcept { return message_; }

 private:
  explicit FileLogError(std::string message);
  std::string message_;
};

// What the archive says about the program that made it ("manifest.json", keys sorted).
struct DiagnosticManifest {
  platform::foundation::Date exportedAt;
  std::string version;  // "unknown" when the program has none
  std::string build;    // likewise
  std::string environment = "Production";
  std::string operatingSystem;  // the distribution's name and the kernel release
  std::string architecture;     // the machine's, "arm64" for aarch64
  std::int32_t processID = 0;
  std::int64_t logFileCount = 0;
  friend bool operator==(const DiagnosticManifest&, const DiagnosticManifest&) = default;
};

void to_json(platform::json::Json& value, const DiagnosticManifest& manifest);
void from_json(const platform::json::Json& value, DiagnosticManifest& manifest);

// The running machine's architecture as the platform names it: "arm64" for aarch64, else the
// kernel's machine name ("x86_64").
std::string machineArchitecture();
// "<PRETTY_NAME of os-release> (<kernel name> <release>)", or the kernel part alone.
std::string operatingSystemVersion();

// Packs every log file of `logDirectory` (by name, under "logs/") and a manifest into
// "Kivo-Diagnostics-<local yyyy-MM-dd_HH-mm-ss>.zip" in `temporaryDirectory`, whose single top-level
// folder is "KivoDiagnostics-<UUID>". An earlier archive of the same name is replaced; the new one
// is created exclusively, mode 0600. The staging folder is removed afterwards (and on failure, once
// it holds its "logs" folder). Throws the file error of a failed copy or write, or FileLogError for
// a failure of the zip writer.
provider_diagnostics::DiagnosticsArchive buildDiagnosticsArchive(const std::filesystem::path& logDirectory,
                                                                 const BundleFacts& bundle,
                                                                 platform::foundation::Date now,
                                                                 const std::filesystem::path& temporaryDirectory);

}  // namespace kivo::plugin_file_log
