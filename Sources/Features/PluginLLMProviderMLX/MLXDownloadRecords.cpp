/*
 * Supplies the behaviour behind the download's plain values: the waiting queue, the progress
 * record, the error with its text, and the entries of a hub listing. An error's text is composed
 * once, in the constructor, from the same figures that the error keeps for later comparison.
 * Listing bodies pass through decodeFileEntries, which yields entries in the order received and
 * leaves filtering and sorting to the caller. Failures raised elsewhere pass through
 * normalizedError, which either turns them into a download error or returns nothing so that the
 * caller words them itself.
 */
#include "PluginLLMProviderMLX/MLXDownloadRecords.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "KitDownload/DownloadTask.hpp"
#include "Platform/Foundation/ByteCountFormatter.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::plugin_llm_provider_mlx {

namespace json = platform::json;
using platform::foundation::fileStyleByteCount;

namespace {

std::string describe(MLXDownloadError::Kind kind, const std::string& text, int status, std::int64_t required,
                     std::int64_t available) {
  using Kind = MLXDownloadError::Kind;
  switch (kind) {
    case Kind::invalidModelID: return "无效的模型 ID：" + text;
    case Kind::httpError: return "Hugging Face 请求失败（HTTP " + std::to_string(status) + "）";
    case Kind::incompleteFile: return "模型文件未完整下载：" + text;
    case Kind::insufficientDiskSpace:
      // A required amount below 1 means there are no figures worth showing, as when
      // normalizedError passes (0, 0) for a volume that filled up during a write.
      if (required < 1) return "磁盘空间不足，下载已中断。请清理磁盘后重试。";
      return "磁盘空间不足：还需要 " + fileStyleByteCount(required) + "，可用仅 " + fileStyleByteCount(available) +
             "。请清理磁盘后重试。";
    case Kind::networkUnreachable: return "无法连接 Hugging Face（" + text + "）。请检查网络或代理设置后重试。";
    case Kind::invalidResponse: return "无法读取 Hugging Face 模型文件列表";
    case Kind::noFilesAvailable: return "模型没有可下载的文件";
    case Kind::missingRequiredFiles: return "模型缺少 MLX 所需的配置文件";
  }
  return {};
}

// A used-up disk quota counts as a full volume too. std::errc has no value for it, so EDQUOT is
// compared by number, and just within the two categories whose values are errno numbers.
bool isVolumeFull(std::error_code code) {
  return code == std::errc::no_space_on_device || (code.category() == std::generic_category() && code.value() == EDQUOT) ||
         (code.category() == std::system_category() && (code.value() == ENOSPC || code.value() == EDQUOT));
}

}  // namespace

std::string rawValue(MLXEndpoint endpoint) {
  return endpoint == MLXEndpoint::official ? "https://huggingface.co" : "https://hf-mirror.com";
}

// The match is exact, so a built-in URL with a trailing "/" or other letter case yields nothing.
std::optional<MLXEndpoint> endpointFromRawValue(const std::string& text) {
  for (const auto endpoint : allMLXEndpoints) {
    if (rawValue(endpoint) == text) return endpoint;
  }
  return std::nullopt;
}

bool MLXDownloadQueue::contains(const std::string& id) const {
  return std::find(pending.begin(), pending.end(), id) != pending.end();
}

// An id already waiting keeps its place; appending "a" to {a, b} leaves {a, b}.
void MLXDownloadQueue::append(const std::string& id) {
  if (!contains(id)) pending.push_back(id);
}

std::optional<std::string> MLXDownloadQueue::removeFirst() {
  if (pending.empty()) return std::nullopt;
  std::string first = std::move(pending.front());
  pending.erase(pending.begin());
  return first;
}

// With {a, b, c}, moving c gives {c, a, b}. The id must not refer to an element of pending itself,
// because the erase shifts or destroys those strings before the insert reads it.
void MLXDownloadQueue::moveToFront(const std::string& id) {
  pending.erase(std::remove(pending.begin(), pending.end(), id), pending.end());
  pending.insert(pending.begin(), id);
}

std::string MLXDownloadProgress::percentText() const { return kit_download::percentText(fractionCompleted); }

std::string MLXDownloadProgress::speedText() const { return kit_download::speedText(speed); }

// The values are passed by position, so their order has to follow the fields of the kit's type.
kit_llm::LLMModelDownloadProgress MLXDownloadProgress::kitProgress() const {
  return {fractionCompleted, completedFiles, totalFiles, downloadedBytes, totalBytes, speed};
}

// The base class is initialised before the members, so describe still reads the full text before
// it is moved into text_.
MLXDownloadError::MLXDownloadError(Kind kind, std::string text, int statusCode, std::int64_t required,
                                   std::int64_t available)
    : std::runtime_error(describe(kind, text, statusCode, required, available)),
      kind_(kind),
      text_(std::move(text)),
      statusCode_(statusCode),
      requiredBytes_(required),
      availableBytes_(available) {}

std::vector<MLXHFFileEntry> decodeFileEntries(std::string_view body) {
  const json::Json listing = json::parse(body);
  // A body holding an object, such as an error message, is refused here instead of being taken for
  // a list of files.
  if (!listing.is_array()) throw json::JsonError(json::JsonError::Kind::typeMismatch, "the listing is not an array");
  std::vector<MLXHFFileEntry> entries;
  entries.reserve(listing.size());
  for (const auto& item : listing) {
    entries.push_back({json::require<std::string>(item, "type"), json::require<std::string>(item, "path"),
                       json::getOptional<std::int64_t>(item, "size")});
  }
  return entries;
}

// Rethrows the stored exception to sort it by type, so the pointer must not be null.
std::optional<MLXDownloadError> normalizedError(const std::exception_ptr& error) {
  using platform::http::URLError;
  try {
    std::rethrow_exception(error);
  } catch (const MLXDownloadError& downloadError) {
    return downloadError;
  } catch (const URLError& urlError) {
    switch (static_cast<long>(urlError.code())) {
      case -1009:
      case -1005:
      case -1020: return MLXDownloadError::networkUnreachable("网络未连接或已断开");
      case -1003:
      case -1004:
      case -1006: return MLXDownloadError::networkUnreachable("无法解析或连接 Hugging Face");
      case -1001: return MLXDownloadError::networkUnreachable("连接超时");
      // Codes without a text of their own still count as an unreachable network and carry the URL
      // error's message as the detail.
      default: return MLXDownloadError::networkUnreachable(urlError.what());
    }
  } catch (const kit_download::DownloadError& kitError) {
    if (isVolumeFull(kitError.systemError())) return MLXDownloadError::insufficientDiskSpace(0, 0);
    return std::nullopt;
  } catch (const std::system_error& systemError) {
    if (isVolumeFull(systemError.code())) return MLXDownloadError::insufficientDiskSpace(0, 0);
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace kivo::plugin_llm_provider_mlx
