#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "FakeHttpServer/FakeModelHub.hpp"
#include "KitDownload/DownloadManager.hpp"
#include "KitDownloadTests/WorkerRun.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_download {
namespace {

namespace fs = std::filesystem;
namespace paths = platform::paths;

// A client whose writes fail as they do on a full volume.
class FullVolumeClient final : public HTTPClient {
 public:
  platform::async::Task<std::int64_t> download(std::string, fs::path destination, std::int64_t,
                                               std::optional<std::int64_t>, Progress) override {
    throw fs::filesystem_error("cannot write", destination, std::make_error_code(std::errc::no_space_on_device));
    co_return 0;
  }
};

class DownloadManagerTests : public ::testing::Test {
 protected:
  void SetUp() override {
    hub.addModel("o/n", {{"a.bin", std::string(200000, 'a')}, {"b.bin", "bbbb"}, {"c.bin", "cc"}});
  }
  std::shared_ptr<DownloadManager> makeManager(int slots = 1, bool resume = true) {
    return DownloadManager::make(DownloadManager::Configuration(directory, slots, 3600, resume, std::nullopt));
  }
  DownloadTask task(const std::string& path, std::optional<std::int64_t> size = std::nullopt) {
    return {"t-" + path, hub.endpoint() + "/o/n/resolve/main/" + path, directory / path, size, {}};
  }
  template <class F>
  DownloadError failureOf(F&& call) {
    try {
      call();
    } catch (const DownloadError& error) {
      return error;
    }
    ADD_FAILURE() << "no DownloadError";
    return DownloadError::unknown("none");
  }

  test::FakeModelHub hub;
  test::WorkerRun worker;
  fs::path directory = test::makeTempDirectory();
};

TEST_F(DownloadManagerTests, ACompleteFileOfTheExpectedSizeIsKeptWithoutARequest) {
  auto manager = makeManager();
  paths::writeFileAtomically(directory / "b.bin", "bbbb");
  bool called = false;
  EXPECT_EQ(worker.run(manager->download(task("b.bin", 4), [&](const DownloadProgress&) { called = true; })),
            directory / "b.bin");
  EXPECT_FALSE(called);
  EXPECT_EQ(hub.server().requestCount(), 0u);
  EXPECT_EQ(worker.run(manager->state("t-b.bin")), DownloadTaskState::completed());
}

TEST_F(DownloadManagerTests, ProgressReportsTheRunningFileThenOneFinishedFile) {
  auto manager = makeManager();
  std::mutex mutex;
  std::vector<DownloadProgress> reports;
  worker.run(manager->download(task("a.bin", 200000), [&](const DownloadProgress& progress) {
    std::lock_guard lock(mutex);
    reports.push_back(progress);
  }));
  std::lock_guard lock(mutex);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().downloadedFiles, 0);
  EXPECT_EQ(reports.front().totalFiles, 1);
  EXPECT_EQ(reports.front().totalBytes, 200000);
  EXPECT_EQ(reports.back(), (DownloadProgress{200000, 200000, 1, 1, std::nullopt}));
}

TEST_F(DownloadManagerTests, OneSlotServesWaitingTransfersInOrderAndAnIdRunsOnceAtATime) {
  auto manager = makeManager(0);
  test::Gate gate;
  hub.queueFault("o/n", "a.bin", {.holdAfter = 1000, .gate = gate});
  auto first = worker.start(manager->download(task("a.bin")));
  ASSERT_TRUE(hub.server().waitForRequests(1));
  auto second = worker.start(manager->download(task("b.bin")));
  auto third = worker.start(manager->download(task("c.bin")));
  EXPECT_EQ(failureOf([&] { worker.run(manager->download(task("a.bin"))); }),
            DownloadError::unknown("任务已在进行中: t-a.bin"));
  EXPECT_EQ(worker.run(manager->state("t-b.bin")), std::nullopt);
  worker.run(manager->cancel("t-c.bin"));
  EXPECT_EQ(hub.server().requestCount(), 1u);

  gate.open();
  worker.finish(first);
  worker.finish(second);
  EXPECT_EQ(failureOf([&] { worker.finish(third); }), DownloadError::cancelled());
  const auto requests = hub.server().requests();
  ASSERT_EQ(requests.size(), 2u);  // the cancelled call got its slot, then stopped without a request
  EXPECT_EQ(requests[1].target, "/o/n/resolve/main/b.bin");
  EXPECT_EQ(paths::readFile(directory / "a.bin"), std::string(200000, 'a'));
}

TEST_F(DownloadManagerTests, CancellingAllStopsEveryRunningCallAndLeavesAFinishedStateAlone) {
  auto manager = makeManager(2);
  worker.run(manager->download(task("c.bin")));
  test::Gate gate;
  hub.queueFault("o/n", "a.bin", {.holdAfter = 1000, .gate = gate});
  hub.queueFault("o/n", "b.bin", {.holdAfter = 2, .gate = gate});
  auto first = worker.start(manager->download(task("a.bin")));
  auto second = worker.start(manager->download(task("b.bin")));
  ASSERT_TRUE(hub.server().waitForRequests(3));
  worker.run(manager->cancelAll());
  gate.open();
  EXPECT_EQ(failureOf([&] { worker.finish(first); }), DownloadError::cancelled());
  EXPECT_EQ(failureOf([&] { worker.finish(second); }), DownloadError::cancelled());
  const auto states = worker.run(manager->allStates());
  EXPECT_EQ(states, (std::map<std::string, DownloadTaskState>{{"t-a.bin", DownloadTaskState::cancelled()},
                                                               {"t-b.bin", DownloadTaskState::cancelled()},
                                                               {"t-c.bin", DownloadTaskState::completed()}}));
}

TEST_F(DownloadManagerTests, AFileAtTheDestinationIsTheResumePointOnlyWithResumeOn) {
  for (const bool resume : {true, false}) {
    SCOPED_TRACE(resume);
    paths::writeFileAtomically(directory / "a.bin", std::string(150000, 'a'));
    fs::remove(directory / ".a.bin.kivo-resume.json");
    paths::writeFileAtomically(directory / ".a.bin.kivo-resume.json",
                               "{\"url\":\"" + task("a.bin").url + "\",\"etag\":\"\\\"v1\\\"\"}");
    auto manager = makeManager(1, resume);
    const auto before = hub.server().requestCount();
    worker.run(manager->download(task("a.bin")));
    const auto request = hub.server().requests().at(before);
    EXPECT_EQ(request.header("Range"), resume ? std::optional<std::string>("bytes=150000-") : std::nullopt);
    EXPECT_EQ(fs::file_size(directory / "a.bin"), 200000u);
  }
}

TEST_F(DownloadManagerTests, FailuresAreRecordedAndThrown) {
  auto manager = makeManager();
  EXPECT_EQ(failureOf([&] { worker.run(manager->download(task("b.bin", 5))); }), DownloadError::sizeMismatch(5, 4));
  EXPECT_EQ(worker.run(manager->state("t-b.bin")), DownloadTaskState::failed(DownloadError::sizeMismatch(5, 4)));
  hub.queueFault("o/n", "c.bin", {.status = 404});
  EXPECT_EQ(failureOf([&] { worker.run(manager->download(task("c.bin"))); }), DownloadError::httpError(404));
  // A foreign failure is wrapped with its system error, which tells a full volume apart.
  auto full = DownloadManager::make(DownloadManager::Configuration(directory, 1, 3600, true, std::nullopt),
                                    std::make_shared<FullVolumeClient>());
  const auto wrapped = failureOf([&] { worker.run(full->download(task("a.bin"))); });
  EXPECT_EQ(wrapped.kind(), DownloadError::Kind::unknown);
  EXPECT_EQ(wrapped.systemError(), std::errc::no_space_on_device);
  worker.run(manager->cancel("never"));
  EXPECT_EQ(worker.run(manager->state("never")), DownloadTaskState::cancelled());
  EXPECT_EQ(worker.run(manager->allStates()).size(), 3u);
}

TEST_F(DownloadManagerTests, TheSharedLimitChangesOnlyOnTheManagersOwnClient) {
  auto manager = makeManager();
  EXPECT_TRUE(worker.run(manager->setMaxBytesPerSecond(4096)));
  EXPECT_EQ(manager->rateLimiter()->bytesPerSecond(), 4096);
  auto custom = DownloadManager::make(DownloadManager::Configuration(directory, 1, 60, true, std::nullopt),
                                      std::make_shared<DefaultHTTPClient>());
  EXPECT_FALSE(worker.run(custom->setMaxBytesPerSecond(4096)));
}

TEST_F(DownloadManagerTests, ItsOwnClientWaitsForTheSharedLimitAndARunningTransferFollowsAChange) {
  auto manager = DownloadManager::make(DownloadManager::Configuration(directory, 1, 3600, true, 1000));
  auto running = worker.start(manager->download(task("a.bin", 200000)));
  // At 1000 bytes a second the first 64 KiB block waits about a minute: the bucket refilling past
  // one second's worth shows the transfer waiting for it.
  ASSERT_TRUE(test::waitUntil([&] { return manager->rateLimiter()->availableTokens() > 1000; }));
  EXPECT_FALSE(running.isFinished());
  EXPECT_TRUE(worker.run(manager->setMaxBytesPerSecond(std::nullopt)));
  EXPECT_EQ(worker.finish(running), directory / "a.bin");
  EXPECT_EQ(paths::readFile(directory / "a.bin"), std::string(200000, 'a'));
}

}  // namespace
}  // namespace kivo::kit_download
