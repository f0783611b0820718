#include <gtest/gtest.h>

#include <filesystem>

#include "FakeHttpServer/FakeModelHub.hpp"
#include "KitDownload/DownloadTask.hpp"
#include "KitDownload/HTTPClient.hpp"
#include "KitDownload/RateLimiter.hpp"
#include "KitDownload/ResumeValidatorStore.hpp"
#include "KitDownloadTests/WorkerRun.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_download {
namespace {

namespace fs = std::filesystem;
namespace paths = platform::paths;

std::string pattern(std::size_t size, char seed = 'a') {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 7 + i / 251) % 23);
  return bytes;
}

class DefaultHTTPClientTests : public ::testing::Test {
 protected:
  void SetUp() override { hub.addModel("o/n", {{"w.bin", content}}); }
  std::string url() const { return hub.endpoint() + "/o/n/resolve/main/w.bin?download=true"; }
  std::int64_t fetch(std::int64_t offset, HTTPClient::Progress progress = {}) {
    return worker.run(client.download(url(), destination, offset, std::move(progress)));
  }
  std::exception_ptr fetchFailure(std::int64_t offset) {
    try {
      fetch(offset);
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  const std::string content = pattern(300000);
  test::FakeModelHub hub;
  test::WorkerRun worker;
  DefaultHTTPClient client;
  fs::path destination = test::makeTempDirectory() / "dir" / "w.bin";
};

TEST_F(DefaultHTTPClientTests, AnInterruptedDownloadKeepsItsBytesAndResumesWithARangeAndItsETag) {
  hub.queueFault("o/n", "w.bin", {.dropAfter = 100000});
  ASSERT_NE(fetchFailure(0), nullptr);
  EXPECT_EQ(fs::file_size(destination), 100000u);
  EXPECT_TRUE(fs::exists(ResumeValidatorStore::fileURL(destination)));

  std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> reports;
  EXPECT_EQ(fetch(100000, [&](std::int64_t done, std::optional<std::int64_t> total) { reports.emplace_back(done, total); }),
            200000);
  EXPECT_EQ(paths::readFile(destination), content);
  const auto requests = hub.fileRequests("o/n", "w.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Range"), std::nullopt);
  EXPECT_EQ(requests[1].header("Range"), "bytes=100000-");
  EXPECT_EQ(requests[1].header("If-Range"), "\"v1\"");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), (std::pair<std::int64_t, std::optional<std::int64_t>>{100000 + 65536, 300000}));
  EXPECT_EQ(reports.back().first, 300000);
  EXPECT_FALSE(fs::exists(ResumeValidatorStore::fileURL(destination)));
}

TEST_F(DefaultHTTPClientTests, AChangedRemoteFileStartsOverInsteadOfMixingTwoVersions) {
  hub.queueFault("o/n", "w.bin", {.dropAfter = 70000});
  ASSERT_NE(fetchFailure(0), nullptr);
  const std::string changed = pattern(250000, 'k');
  hub.replaceFile("o/n", {"w.bin", changed, "\"v2\""});

  // A server that ignores If-Range answers 206 with the new ETag: the client restarts without a range.
  hub.queueFault("o/n", "w.bin", {.ignoreIfRange = true});
  EXPECT_EQ(fetch(70000), 250000);
  EXPECT_EQ(paths::readFile(destination), changed);
  const auto requests = hub.fileRequests("o/n", "w.bin");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].header("Range"), std::nullopt);

  // One that honours If-Range sends the whole new file, which replaces the partial one only when whole.
  hub.queueFault("o/n", "w.bin", {.dropAfter = 1000});
  ASSERT_NE(fetchFailure(0), nullptr);
  hub.replaceFile("o/n", {"w.bin", content, "\"v3\""});
  EXPECT_EQ(fetch(1000), 300000);
  EXPECT_EQ(paths::readFile(destination), content);
  for (const auto& entry : fs::directory_iterator(destination.parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".w.bin.download-")) << entry.path();
}

TEST_F(DefaultHTTPClientTests, A416AtTheEndOfTheFileMeansItIsComplete) {
  paths::createDirectories(destination.parent_path());
  paths::writeFileAtomically(destination, content);
  ResumeValidatorStore::save({"\"v1\"", std::nullopt}, url(), destination);
  EXPECT_EQ(fetch(300000), 0);
  EXPECT_EQ(hub.fileRequests("o/n", "w.bin").at(0).header("Range"), "bytes=300000-");
  EXPECT_EQ(paths::readFile(destination), content);
  EXPECT_FALSE(fs::exists(ResumeValidatorStore::fileURL(destination)));
}

TEST_F(DefaultHTTPClientTests, PartialAnswersItDidNotAskForAreRefused) {
  hub.queueFault("o/n", "w.bin", {.partialWithoutRange = true});
  const auto failure = fetchFailure(0);
  ASSERT_NE(failure, nullptr);
  try {
    std::rethrow_exception(failure);
  } catch (const DownloadError& error) {
    EXPECT_EQ(error, DownloadError::unknown("服务器返回了无法安全续传的部分内容"));
  }
  hub.queueFault("o/n", "w.bin", {.status = 503});
  try {
    fetch(0);
    ADD_FAILURE();
  } catch (const DownloadError& error) {
    EXPECT_EQ(error, DownloadError::httpError(503));
  }
}

TEST_F(DefaultHTTPClientTests, AShortWholeBodyForAPartialFileLeavesThePartialFileAlone) {
  paths::createDirectories(destination.parent_path());
  paths::writeFileAtomically(destination, "old");
  // Chunked framing ends the body early although the length promised more.
  hub.server().enqueue(test::Reply::status(200).header("Content-Length", "10").chunk("12345"));
  try {
    fetch(3);
    ADD_FAILURE();
  } catch (const DownloadError& error) {
    EXPECT_EQ(error, DownloadError::networkError("下载不完整：期望 10 字节，实际收到 5 字节"));
  }
  EXPECT_EQ(paths::readFile(destination), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DefaultHTTPClientTests, BodiesAreWrittenInBlocksOf64KiB) {
  for (const std::size_t size : {std::size_t(0), std::size_t(65536), std::size_t(65537)}) {
    hub.addModel("o/n", {{"w.bin", pattern(size)}});
    int reports = 0;
    EXPECT_EQ(fetch(0, [&](std::int64_t, std::optional<std::int64_t>) { ++reports; }), static_cast<std::int64_t>(size));
    EXPECT_EQ(reports, size == 0 ? 0 : size == 65536 ? 1 : 2) << size;
    EXPECT_EQ(fs::file_size(destination), size);
  }
}

TEST_F(DefaultHTTPClientTests, CancellingDuringALimiterWaitKeepsTheBufferedBytes) {
  auto limiter = std::make_shared<RateLimiter>(1000);
  DefaultHTTPClient slow({}, limiter);
  hub.queueFault("o/n", "w.bin", {.holdAfter = 65536});
  auto running = worker.start(slow.download(url(), destination, 0, HTTPClient::Progress{}));
  // The first block waits about a minute for its tokens; the bucket's refill shows the wait began.
  ASSERT_TRUE(test::waitUntil([&] { return limiter->availableTokens() > 1000; }));
  running.cancel();
  EXPECT_THROW(worker.finish(running), platform::async::CancellationError);
  EXPECT_EQ(fs::file_size(destination), 65536u);
}

TEST(FileValidatorTests, ChecksExistenceAndTheExpectedSize) {
  const auto file = test::makeTempDirectory() / "f";
  FileValidator validator;
  EXPECT_FALSE(validator.isComplete(file, 0));
  EXPECT_THROW(validator.validate(file, std::nullopt), DownloadError);
  paths::writeFileAtomically(file, "abc");
  EXPECT_TRUE(validator.isComplete(file, 3));
  EXPECT_NO_THROW(validator.validate(file, std::nullopt));
  try {
    validator.validate(file, 4);
    ADD_FAILURE();
  } catch (const DownloadError& error) {
    EXPECT_EQ(error, DownloadError::sizeMismatch(4, 3));
  }
}

}  // namespace
}  // namespace kivo::kit_download
