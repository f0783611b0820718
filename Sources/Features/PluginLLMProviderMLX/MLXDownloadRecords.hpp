#pragma once
// The values of the model download manager and its hub listing: endpoints, the queue, the status and
// progress of a model download, its errors with their texts, and one entry of the hub's listing.
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"

namespace kivo::plugin_llm_provider_mlx {

// The model hub's two sites; both serve the same paths.
enum class MLXEndpoint { official, mirror };
inline constexpr MLXEndpoint allMLXEndpoints[] = {MLXEndpoint::official, MLXEndpoint::mirror};
// The built-in base URLs (scheme and host, no trailing "/").
std::string rawValue(MLXEndpoint endpoint);
std::optional<MLXEndpoint> endpointFromRawValue(const std::string& text);

// Model ids waiting for their turn, in order.
struct MLXDownloadQueue {
  std::vector<std::string> pending;

  bool contains(const std::string& id) const;
  void append(const std::string& id);  // unless contained
  std::optional<std::string> removeFirst();
  // Every occurrence removed, then the id put first (also when it was not there).
  void moveToFront(const std::string& id);
  void removeAll() { pending.clear(); }

  friend bool operator==(const MLXDownloadQueue&, const MLXDownloadQueue&) = default;
};

using MLXDownloadStatus = kit_llm::LLMModelDownloadStatus;

struct MLXDownloadProgress {
  double fractionCompleted = 0;  // at most 0.99 until the model completes
  std::int64_t completedFiles = 0;
  std::int64_t totalFiles = 0;
  std::int64_t downloadedBytes = 0;  // never above totalBytes
  std::int64_t totalBytes = 0;
  std::optional<double> speed;  // bytes per second, absent outside a transfer

  // The fraction × 100 truncated, then "%".
  std::string percentText() const;
  // The speed in the file-size style followed by "/s"; empty without a positive speed.
  std::string speedText() const;
  kit_llm::LLMModelDownloadProgress kitProgress() const;

  friend bool operator==(const MLXDownloadProgress&, const MLXDownloadProgress&) = default;
};

// A failure of a model download; what() is its user-facing text.
class MLXDownloadError : public std::runtime_error {
 public:
  enum class Kind {
    invalidModelID,
    httpError,
    incompleteFile,
    insufficientDiskSpace,
    networkUnreachable,
    invalidResponse,
    noFilesAvailable,
    missingRequiredFiles,
  };

  static MLXDownloadError invalidModelID(std::string id) { return {Kind::invalidModelID, std::move(id)}; }
  static MLXDownloadError httpError(int status) { return {Kind::httpError, {}, status}; }
  static MLXDownloadError incompleteFile(std::string path) { return {Kind::incompleteFile, std::move(path)}; }
  static MLXDownloadError insufficientDiskSpace(std::int64_t requiredBytes, std::int64_t availableBytes) {
    return {Kind::insufficientDiskSpace, {}, 0, requiredBytes, availableBytes};
  }
  static MLXDownloadError networkUnreachable(std::string detail) { return {Kind::networkUnreachable, std::move(detail)}; }
  static MLXDownloadError invalidResponse() { return {Kind::invalidResponse, {}}; }
  static MLXDownloadError noFilesAvailable() { return {Kind::noFilesAvailable, {}}; }
  static MLXDownloadError missingRequiredFiles() { return {Kind::missingRequiredFiles, {}}; }

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  int statusCode() const noexcept { return statusCode_; }
  std::int64_t requiredBytes() const noexcept { return requiredBytes_; }
  std::int64_t availableBytes() const noexcept { return availableBytes_; }

  friend bool operator==(const MLXDownloadError& a, const MLXDownloadError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.statusCode_ == b.statusCode_ &&
           a.requiredBytes_ == b.requiredBytes_ && a.availableBytes_ == b.availableBytes_;
  }

 private:
  MLXDownloadError(Kind kind, std::string text, int statusCode = 0, std::int64_t required = 0,
                   std::int64_t available = 0);

  Kind kind_;
  std::string text_;
  int statusCode_;
  std::int64_t requiredBytes_;
  std::int64_t availableBytes_;
};

// One entry of the hub's tree listing.
struct MLXHFFileEntry {
  std::string type;  // "file" for a file
  std::string path;  // inside the repository, "/"-separated
  std::optional<std::int64_t> size;

  friend bool operator==(const MLXHFFileEntry&, const MLXHFFileEntry&) = default;
};

// Decodes a JSON array of entries; a missing or mistyped "type" or "path" fails the whole listing
// (platform::json::JsonError).
std::vector<MLXHFFileEntry> decodeFileEntries(std::string_view body);

// The error as a model-download failure: the error itself, network failures of the URL session as
// networkUnreachable, a full volume as insufficientDiskSpace(0, 0); none for anything else.
std::optional<MLXDownloadError> normalizedError(const std::exception_ptr& error);

}  // namespace kivo::plugin_llm_provider_mlx
