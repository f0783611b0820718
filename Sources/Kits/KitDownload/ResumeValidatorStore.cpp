#include "KitDownload/ResumeValidatorStore.hpp"

#include <charconv>
#include <system_error>
#include <vector>

#include "KitDownload/DownloadTask.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"

namespace kivo::kit_download {

namespace fs = std::filesystem;
namespace json = platform::json;

namespace {

std::optional<std::int64_t> decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

fs::path ResumeValidatorStore::fileURL(const fs::path& destination) {
  return destination.parent_path() / ("." + destination.filename().string() + ".kivo-resume.json");
}

std::optional<ResumeValidators> ResumeValidatorStore::load(std::string_view url, const fs::path& destination) {
  std::error_code error;
  const auto bytes = platform::paths::readFile(fileURL(destination), error);
  if (!bytes) return std::nullopt;
  const auto record = json::tryParse(*bytes);
  if (!record || !record->is_object()) return std::nullopt;
  try {
    const auto recordURL = json::require<std::string>(*record, "url");
    ResumeValidators validators{json::getOptional<std::string>(*record, "etag"),
                                json::getOptional<std::string>(*record, "lastModified")};
    if (recordURL != url) return std::nullopt;
    return validators;
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

void ResumeValidatorStore::save(const ResumeValidators& validators, std::string_view url, const fs::path& destination) {
  json::Json record = json::Json::object();
  record["url"] = std::string(url);
  if (validators.etag) record["etag"] = *validators.etag;
  if (validators.lastModified) record["lastModified"] = *validators.lastModified;
  std::error_code ignored;
  if (const auto text = json::tryDump(record)) platform::paths::writeFileAtomically(fileURL(destination), *text, ignored);
}

void ResumeValidatorStore::remove(const fs::path& destination) {
  std::error_code ignored;
  fs::remove(fileURL(destination), ignored);
}

std::optional<ResumeValidators> responseValidators(const platform::http::HTTPHeaders& headers) {
  ResumeValidators validators{headers.value("ETag"), headers.value("Last-Modified")};
  if (validators.empty()) return std::nullopt;
  return validators;
}

bool canResume(std::int64_t resumeOffset, const std::optional<ResumeValidators>& stored) {
  return resumeOffset >= 1 && stored && !stored->empty();
}

void addResumeHeaders(platform::http::HTTPHeaders& headers, std::int64_t resumeOffset, const ResumeValidators& stored) {
  headers.set("Range", "bytes=" + std::to_string(resumeOffset) + "-");
  headers.set("If-Range", stored.etag ? *stored.etag : *stored.lastModified);
}

std::optional<std::int64_t> contentRangeStart(std::string_view value) {
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view head = value.substr(0, dash);
  std::string_view last;
  while (!head.empty()) {
    const auto space = head.find(' ');
    const auto piece = head.substr(0, space);
    if (!piece.empty()) last = piece;
    if (space == std::string_view::npos) break;
    head.remove_prefix(space + 1);
  }
  if (last.empty()) return std::nullopt;
  return decimal(last);
}

std::optional<std::int64_t> contentRangeTotal(std::string_view value) {
  const auto slash = value.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return decimal(trimmed(value.substr(slash + 1)));
}

std::optional<std::int64_t> contentLength(std::string_view value) { return decimal(trimmed(value)); }

ResumeOutcome judgeResumeResponse(int statusCode, const platform::http::HTTPHeaders& headers, bool resumable,
                                  const std::optional<ResumeValidators>& stored, std::int64_t resumeOffset,
                                  bool restartAllowed) {
  const auto header = [&](std::string_view name) { return headers.value(name); };
  const auto length = [&]() -> std::optional<std::int64_t> {
    const auto value = header("Content-Length");
    return value ? contentLength(*value) : std::nullopt;
  };
  if (statusCode == 206) {
    if (!resumable) throw DownloadError::unknown("服务器返回了无法安全续传的部分内容");
    if (const auto received = responseValidators(headers)) {
      bool same = true;
      if (received->etag && stored->etag) {
        same = *received->etag == *stored->etag;
      } else if (received->lastModified && stored->lastModified) {
        same = *received->lastModified == *stored->lastModified;
      }
      if (!same) {
        if (restartAllowed) return {ResumeOutcome::Kind::restart};
        throw DownloadError::unknown("远程文件已变化，无法安全续传");
      }
    }
    const auto range = header("Content-Range");
    if (range) {
      if (const auto start = contentRangeStart(*range); start && *start != resumeOffset)
        throw DownloadError::unknown("服务器返回的部分内容起始偏移与续传起点不一致");
    }
    std::optional<std::int64_t> expected;
    if (const auto total = range ? contentRangeTotal(*range) : std::nullopt) {
      expected = *total - resumeOffset;
    } else {
      expected = length();
    }
    return {ResumeOutcome::Kind::append, resumeOffset, expected};
  }
  if (statusCode == 200) {
    return {resumeOffset < 1 ? ResumeOutcome::Kind::writeFromStart : ResumeOutcome::Kind::writeTemporary, 0, length()};
  }
  if (statusCode == 416) {
    const auto range = header("Content-Range");
    const auto total = range ? contentRangeTotal(*range) : std::nullopt;
    if (resumable && total && *total == resumeOffset) return {ResumeOutcome::Kind::alreadyComplete, resumeOffset};
    throw DownloadError::httpError(416);
  }
  throw DownloadError::httpError(statusCode);
}

}  // namespace kivo::kit_download
