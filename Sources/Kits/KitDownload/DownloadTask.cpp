/*
 * Builds the texts of the download values: a fixed sentence for each error kind, a percentage and
 * a speed. The member functions of a progress snapshot hand their numbers to the free functions,
 * so both give the same text.
 */
#include "KitDownload/DownloadTask.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/ByteCountFormatter.hpp"

namespace kivo::kit_download {

namespace {

std::string describe(DownloadError::Kind kind, const std::string& text, int statusCode, std::int64_t expected,
                     std::int64_t actual) {
  using Kind = DownloadError::Kind;
  switch (kind) {
    case Kind::invalidURL: return "无效的 URL: " + text;
    case Kind::httpError: return "HTTP 错误: " + std::to_string(statusCode);
    case Kind::networkError: return "网络错误: " + text;
    case Kind::fileNotFound: return "文件不存在: " + text;
    case Kind::sizeMismatch:
      return "文件大小不匹配: 期望 " + std::to_string(expected) + " 字节, 实际 " + std::to_string(actual) + " 字节";
    case Kind::emptyFile: return "文件为空: " + text;
    case Kind::cannotCreateDirectory: return "无法创建目录: " + text;
    case Kind::cannotWriteFile: return "无法写入文件: " + text;
    case Kind::unknown: return "未知错误: " + text;
    case Kind::cancelled: return "下载已取消";
  }
  return {};
}

}  // namespace

std::filesystem::path DownloadTask::incompleteURL() const {
  std::filesystem::path path = destination;
  path += ".incomplete";
  return path;
}

double DownloadProgress::fractionCompleted() const {
  // Guards the division: no total, 0 or a negative one counts as no progress.
  if (!totalBytes || *totalBytes < 1) return 0;
  return static_cast<double>(downloadedBytes) / static_cast<double>(*totalBytes);
}

std::string DownloadProgress::percentText() const { return kit_download::percentText(fractionCompleted()); }

std::string DownloadProgress::speedText() const { return kit_download::speedText(bytesPerSecond); }

std::string percentText(double fractionCompleted) {
  // Truncated, so 0.999 gives 99% and not 100%; 1.5 gives 150%.
  return std::to_string(static_cast<std::int64_t>(std::trunc(fractionCompleted * 100))) + "%";
}

std::string speedText(std::optional<double> bytesPerSecond) {
  // The negated comparison also turns away NaN, which is not greater than 0.
  if (!bytesPerSecond || !(*bytesPerSecond > 0)) return {};
  // The cap lies under the largest int64 value, about 9.22e18, since casting a double beyond that
  // is undefined.
  const double whole = std::trunc(std::min(*bytesPerSecond, 9.0e18));
  return platform::foundation::fileStyleByteCount(static_cast<std::int64_t>(whole)) + "/s";
}

// The base class is initialised first, so describe reads text before it is moved into text_.
DownloadError::DownloadError(Kind kind, std::string text, int statusCode, std::int64_t expected, std::int64_t actual)
    : std::runtime_error(describe(kind, text, statusCode, expected, actual)),
      kind_(kind),
      text_(std::move(text)),
      statusCode_(statusCode),
      expected_(expected),
      actual_(actual) {}

}  // namespace kivo::kit_download
