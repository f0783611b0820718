#pragma once
// The values callers of the download kit see: one file to fetch, a progress snapshot, the state the
// download manager records per task, and the kit's error with its fixed texts.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <variant>

namespace kivo::kit_download {

// One file to download. A partial download stays at `destination`; the next call offers its size as
// the resume point.
struct DownloadTask {
  std::string id;  // the caller's key; the manager keys its tables by it
  std::string url;
  std::filesystem::path destination;
  std::optional<std::int64_t> expectedSize;  // the finished file's size, when known
  std::map<std::string, std::string> headers;

  // The destination with ".incomplete" appended.
  std::filesystem::path incompleteURL() const;

  friend bool operator==(const DownloadTask&, const DownloadTask&) = default;
};

// A snapshot of one transfer. `downloadedBytes` counts from the file's start, so a resumed transfer
// starts at its resume offset; `bytesPerSecond` counts only this call's bytes.
struct DownloadProgress {
  std::int64_t downloadedBytes = 0;
  std::optional<std::int64_t> totalBytes;
  int downloadedFiles = 0;
  int totalFiles = 0;
  std::optional<double> bytesPerSecond;

  // downloaded ÷ total when the total is at least 1, else 0; not clamped.
  double fractionCompleted() const;
  // The fraction × 100 truncated, then "%".
  std::string percentText() const;
  // The rate in the file-size style followed by "/s"; empty without a positive rate.
  std::string speedText() const;

  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// The kit's error. `what()` is the case's fixed description.
class DownloadError : public std::runtime_error {
 public:
  enum class Kind {
    invalidURL,
    httpError,
    networkError,
    fileNotFound,
    sizeMismatch,
    emptyFile,
    cannotCreateDirectory,
    cannotWriteFile,
    unknown,
    cancelled,
  };

  static DownloadError invalidURL(std::string text) { return {Kind::invalidURL, std::move(text)}; }
  static DownloadError httpError(int statusCode) { return {Kind::httpError, {}, statusCode}; }
  static DownloadError networkError(std::string message) { return {Kind::networkError, std::move(message)}; }
  static DownloadError fileNotFound(std::string path) { return {Kind::fileNotFound, std::move(path)}; }
  static DownloadError sizeMismatch(std::int64_t expected, std::int64_t actual) {
    return {Kind::sizeMismatch, {}, 0, expected, actual};
  }
  static DownloadError emptyFile(std::string text) { return {Kind::emptyFile, std::move(text)}; }
  static DownloadError cannotCreateDirectory(std::string text) { return {Kind::cannotCreateDirectory, std::move(text)}; }
  static DownloadError cannotWriteFile(std::string text) { return {Kind::cannotWriteFile, std::move(text)}; }
  static DownloadError unknown(std::string message) { return {Kind::unknown, std::move(message)}; }
  // An unknown error made of a file-system failure, keeping its code (a full volume stays
  // recognisable to callers).
  static DownloadError unknown(std::string message, std::error_code systemError) {
    DownloadError error{Kind::unknown, std::move(message)};
    error.systemError_ = systemError;
    return error;
  }
  static DownloadError cancelled() { return {Kind::cancelled, {}}; }

  Kind kind() const noexcept { return kind_; }
  // The text payload (URL, message, path); empty for the cases without one.
  const std::string& text() const noexcept { return text_; }
  int statusCode() const noexcept { return statusCode_; }
  std::int64_t expected() const noexcept { return expected_; }
  std::int64_t actual() const noexcept { return actual_; }
  // The file-system error an unknown error was made of; empty otherwise. Not part of equality.
  std::error_code systemError() const noexcept { return systemError_; }

  friend bool operator==(const DownloadError& a, const DownloadError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.statusCode_ == b.statusCode_ && a.expected_ == b.expected_ &&
           a.actual_ == b.actual_;
  }

 private:
  DownloadError(Kind kind, std::string text, int statusCode = 0, std::int64_t expected = 0, std::int64_t actual = 0);

  Kind kind_;
  std::string text_;
  int statusCode_;
  std::int64_t expected_;
  std::int64_t actual_;
  std::error_code systemError_;
};

// A fraction as a percentage: × 100 truncated, then "%".
std::string percentText(double fractionCompleted);
// A byte rate in the file-size style followed by "/s"; empty without a positive rate.
std::string speedText(std::optional<double> bytesPerSecond);

// What the manager records for a task id.
struct DownloadTaskState {
  struct Pending {
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  struct Downloading {
    DownloadProgress progress;
    friend bool operator==(const Downloading&, const Downloading&) = default;
  };
  struct Completed {
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  struct Failed {
    DownloadError error;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };

  std::variant<Pending, Downloading, Completed, Failed, Cancelled> value;

  static DownloadTaskState pending() { return {Pending{}}; }
  static DownloadTaskState downloading(DownloadProgress progress) { return {Downloading{progress}}; }
  static DownloadTaskState completed() { return {Completed{}}; }
  static DownloadTaskState failed(DownloadError error) { return {Failed{std::move(error)}}; }
  static DownloadTaskState cancelled() { return {Cancelled{}}; }

  template <class Case>
  bool is() const noexcept {
    return std::holds_alternative<Case>(value);
  }
  // Completed, failed and cancelled: late progress and cancels leave these alone.
  bool isTerminal() const noexcept { return is<Completed>() || is<Failed>() || is<Cancelled>(); }

  friend bool operator==(const DownloadTaskState&, const DownloadTaskState&) = default;
};

}  // namespace kivo::kit_download
