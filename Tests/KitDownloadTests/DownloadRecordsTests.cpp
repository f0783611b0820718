#include <gtest/gtest.h>

#include "KitDownload/DownloadTask.hpp"
#include "KitDownload/ResumeValidatorStore.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_download {
namespace {

using Kind = ResumeOutcome::Kind;

TEST(DownloadRecordsTests, ErrorsDescribeTheirCaseAndPayload) {
  const std::vector<std::pair<DownloadError, std::string>> cases{
      {DownloadError::invalidURL("x"), "无效的 URL: x"},
      {DownloadError::httpError(404), "HTTP 错误: 404"},
      {DownloadError::networkError("m"), "网络错误: m"},
      {DownloadError::fileNotFound("/p"), "文件不存在: /p"},
      {DownloadError::sizeMismatch(100, 40), "文件大小不匹配: 期望 100 字节, 实际 40 字节"},
      {DownloadError::emptyFile("e"), "文件为空: e"},
      {DownloadError::cannotCreateDirectory("d"), "无法创建目录: d"},
      {DownloadError::cannotWriteFile("f"), "无法写入文件: f"},
      {DownloadError::unknown("任务状态异常"), "未知错误: 任务状态异常"},
      {DownloadError::cancelled(), "下载已取消"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
  EXPECT_NE(DownloadTaskState::failed(DownloadError::httpError(404)),
            DownloadTaskState::failed(DownloadError::httpError(500)));
  EXPECT_EQ(DownloadTaskState::failed(DownloadError::httpError(404)),
            DownloadTaskState::failed(DownloadError::httpError(404)));
  EXPECT_TRUE(DownloadTaskState::cancelled().isTerminal());
  EXPECT_FALSE(DownloadTaskState::downloading({}).isTerminal());
  DownloadTask a{"id", "http://h/f", "/tmp/f", 3, {{"A", "1"}}};
  DownloadTask b = a;
  b.headers["A"] = "2";
  EXPECT_NE(a, b);
}

TEST(DownloadRecordsTests, ProgressFractionTruncatesAndSpeedNeedsAPositiveRate) {
  EXPECT_EQ((DownloadProgress{5, std::nullopt, 0, 1, std::nullopt}).percentText(), "0%");
  EXPECT_EQ((DownloadProgress{5, 0, 0, 1, std::nullopt}).fractionCompleted(), 0);
  EXPECT_EQ((DownloadProgress{512, 1024, 0, 1, std::nullopt}).percentText(), "50%");
  EXPECT_EQ((DownloadProgress{1023, 1024, 0, 1, std::nullopt}).percentText(), "99%");
  EXPECT_GT((DownloadProgress{2048, 1024, 0, 1, std::nullopt}).fractionCompleted(), 1.0);
  for (const auto speed : {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-3.0)})
    EXPECT_EQ((DownloadProgress{0, 1, 0, 1, speed}).speedText(), "");
  EXPECT_EQ((DownloadProgress{0, 1, 0, 1, 1'500'000.7}).speedText(), "1.5 MB/s");
}

TEST(DownloadRecordsTests, ContentRangeAndLengthAreReadLeniently) {
  EXPECT_EQ(contentRangeStart("bytes 100-199/200"), 100);
  EXPECT_EQ(contentRangeStart("bytes +7-9/10"), 7);
  EXPECT_EQ(contentRangeStart("bytes */1000"), std::nullopt);
  EXPECT_EQ(contentRangeStart("bytes x-1/2"), std::nullopt);
  EXPECT_EQ(contentRangeTotal("bytes */1000"), 1000);
  EXPECT_EQ(contentRangeTotal("bytes 0-99/*"), std::nullopt);
  EXPECT_EQ(contentLength(" 42"), 42);
  EXPECT_EQ(contentLength("4x"), std::nullopt);
}

struct JudgeCase {
  const char* name;
  int status;
  platform::http::HTTPHeaders headers;
  bool resumable;
  std::optional<ResumeValidators> stored;
  std::int64_t offset;
  bool restartAllowed;
  std::optional<Kind> kind;           // none: it throws
  std::optional<std::int64_t> expected;
  std::string error;                  // the thrown description
};

TEST(DownloadRecordsTests, ResponsesAreJudgedAgainstTheStoredValidators) {
  const ResumeValidators etagOnly{"\"a\"", std::nullopt};
  const ResumeValidators both{"\"a\"", "Mon"};
  const ResumeValidators dateOnly{std::nullopt, "Mon"};
  const std::vector<JudgeCase> cases{
      {"unrequested 206", 206, {}, false, std::nullopt, 0, true, std::nullopt, {},
       "未知错误: 服务器返回了无法安全续传的部分内容"},
      {"same etag, other date", 206, {{"ETag", "\"a\""}, {"Last-Modified", "Tue"}, {"Content-Range", "bytes 100-199/200"}},
       true, both, 100, true, Kind::append, 100, {}},
      {"changed etag restarts", 206, {{"ETag", "\"b\""}}, true, etagOnly, 100, true, Kind::restart, {}, {}},
      {"changed etag after a restart", 206, {{"ETag", "\"b\""}}, true, etagOnly, 100, false, std::nullopt, {},
       "未知错误: 远程文件已变化，无法安全续传"},
      {"only dates compared", 206, {{"Last-Modified", "Tue"}}, true, both, 100, true, Kind::restart, {}, {}},
      {"nothing to compare", 206, {{"Last-Modified", "Tue"}, {"Content-Length", "5"}}, true, etagOnly, 100, true,
       Kind::append, 5, {}},
      {"no validators in the answer", 206, {}, true, dateOnly, 100, true, Kind::append, std::nullopt, {}},
      {"wrong start", 206, {{"Content-Range", "bytes 0-99/200"}}, true, etagOnly, 100, true, std::nullopt, {},
       "未知错误: 服务器返回的部分内容起始偏移与续传起点不一致"},
      {"unknown total", 206, {{"Content-Range", "bytes 100-199/*"}, {"Content-Length", "100"}}, true, etagOnly, 100,
       true, Kind::append, 100, {}},
      {"whole file for a partial one", 200, {{"Content-Length", "9"}}, true, etagOnly, 5, true, Kind::writeTemporary, 9,
       {}},
      {"whole file from the start", 200, {}, false, std::nullopt, 0, true, Kind::writeFromStart, std::nullopt, {}},
      {"416 proves it whole", 416, {{"Content-Range", "bytes */1000"}}, true, etagOnly, 1000, true,
       Kind::alreadyComplete, std::nullopt, {}},
      {"416 short of the end", 416, {{"Content-Range", "bytes */1000"}}, true, etagOnly, 999, true, std::nullopt, {},
       "HTTP 错误: 416"},
      {"other status", 503, {}, false, std::nullopt, 0, true, std::nullopt, {}, "HTTP 错误: 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.kind) {
      try {
        judgeResumeResponse(c.status, c.headers, c.resumable, c.stored, c.offset, c.restartAllowed);
        ADD_FAILURE() << "no error";
      } catch (const DownloadError& error) {
        EXPECT_EQ(error.what(), c.error);
      }
      continue;
    }
    const auto outcome = judgeResumeResponse(c.status, c.headers, c.resumable, c.stored, c.offset, c.restartAllowed);
    EXPECT_EQ(outcome.kind, *c.kind);
    EXPECT_EQ(outcome.expectedLength, c.expected);
  }
}

TEST(DownloadRecordsTests, TheValidatorStoreBelongsToOneURLAndReadsGarbageAsNothing) {
  const auto directory = test::makeTempDirectory();
  const auto destination = directory / "model.safetensors";
  EXPECT_EQ(ResumeValidatorStore::fileURL(destination), directory / ".model.safetensors.kivo-resume.json");
  ResumeValidatorStore::save({"\"e\"", std::nullopt}, "http://h/a", destination);
  EXPECT_EQ(ResumeValidatorStore::load("http://h/a", destination), (ResumeValidators{"\"e\"", std::nullopt}));
  EXPECT_EQ(ResumeValidatorStore::load("http://h/A", destination), std::nullopt);
  platform::paths::writeFileAtomically(ResumeValidatorStore::fileURL(destination), "{\"url\": 3}");
  EXPECT_EQ(ResumeValidatorStore::load("http://h/a", destination), std::nullopt);
  platform::paths::writeFileAtomically(ResumeValidatorStore::fileURL(destination), "{\"url\":\"http://h/a\"}");
  const auto bare = ResumeValidatorStore::load("http://h/a", destination);
  EXPECT_FALSE(canResume(10, bare));
  EXPECT_TRUE(canResume(10, ResumeValidators{std::nullopt, "Mon"}));
  platform::http::HTTPHeaders headers{{"Range", "caller"}};
  addResumeHeaders(headers, 1048576, ResumeValidators{std::nullopt, "Mon"});
  EXPECT_EQ(headers.value("Range"), "bytes=1048576-");
  EXPECT_EQ(headers.value("If-Range"), "Mon");
  ResumeValidatorStore::remove(destination);
  EXPECT_FALSE(std::filesystem::exists(ResumeValidatorStore::fileURL(destination)));
}

}  // namespace
}  // namespace kivo::kit_download
