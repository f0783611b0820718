#pragma once
// How a partial download may be continued: the server's validators of each partial file are kept in
// a small JSON file beside it, turned into a ranged, conditional request, and the server's answer is
// judged against them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Http/HTTPHeaders.hpp"

namespace kivo::kit_download {

// The ETag and Last-Modified values of one response, verbatim.
struct ResumeValidators {
  std::optional<std::string> etag;
  std::optional<std::string> lastModified;

  bool empty() const noexcept { return !etag && !lastModified; }
  friend bool operator==(const ResumeValidators&, const ResumeValidators&) = default;
};

// One file per destination, "." + name + ".kivo-resume.json" beside it:
// {"url": <absolute URL>, "etag"?: ..., "lastModified"?: ...}. Reads never fail (an unreadable file
// is no record); writes and removals drop their errors. One download per destination at a time.
struct ResumeValidatorStore {
  ResumeValidatorStore() = delete;

  static std::filesystem::path fileURL(const std::filesystem::path& destination);
  // The validators of a record made for exactly this URL (byte-wise equal), else none.
  static std::optional<ResumeValidators> load(std::string_view url, const std::filesystem::path& destination);
  static void save(const ResumeValidators& validators, std::string_view url, const std::filesystem::path& destination);
  static void remove(const std::filesystem::path& destination);
};

// The response's "ETag" and "Last-Modified"; none when it has neither.
std::optional<ResumeValidators> responseValidators(const platform::http::HTTPHeaders& headers);

// Whether a request for the rest of the file can be made: an offset of at least 1 and a stored
// ETag or Last-Modified.
bool canResume(std::int64_t resumeOffset, const std::optional<ResumeValidators>& stored);

// "Range" = "bytes=<offset>-" and "If-Range" = the stored ETag, else the stored Last-Modified; set
// only when canResume holds.
void addResumeHeaders(platform::http::HTTPHeaders& headers, std::int64_t resumeOffset, const ResumeValidators& stored);

// Parts of the response head that the judgement reads.
std::optional<std::int64_t> contentRangeStart(std::string_view value);
std::optional<std::int64_t> contentRangeTotal(std::string_view value);
std::optional<std::int64_t> contentLength(std::string_view value);

// What to do with a response to a (possibly ranged) request.
struct ResumeOutcome {
  enum class Kind {
    append,          // 206: continue the destination at the resume offset
    writeFromStart,  // 200 with no resume offset: write the destination from its first byte
    writeTemporary,  // 200 with a resume offset: write a new file that replaces the destination once whole
    alreadyComplete, // 416 that proves the partial file whole
    restart,         // 206 whose validators changed: start over without a range
  };
  Kind kind;
  std::int64_t startOffset = 0;
  std::optional<std::int64_t> expectedLength;  // bytes this response should deliver
};

// Judges a response. Throws DownloadError: unknown with the three resume texts, httpError for a
// 416 that proves nothing and for any status but 200, 206 and 416.
ResumeOutcome judgeResumeResponse(int statusCode, const platform::http::HTTPHeaders& headers, bool canResume,
                                  const std::optional<ResumeValidators>& stored, std::int64_t resumeOffset,
                                  bool restartAllowed);

}  // namespace kivo::kit_download
