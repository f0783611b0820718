/*
 * Runs MLXDownloadManager through whole downloads against a local fake hub, then checks its
 * status, the states it published, the files on disk and the requests the hub saw. The fixture's
 * subscription appends each published state to `states` and then calls `onState`, which lets a
 * test pause, cancel, delete or set a limit while a transfer is under way. Faults queued on the
 * hub stall or cut the weights file at a known byte, so the moment of the interruption is fixed.
 * Everything runs on the fixture's main actor, which the awaiting helper drives until the task
 * ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "FakeHttpServer/FakeModelHub.hpp"
#include "KitDownload/DownloadManager.hpp"
#include "KitDownload/RateLimiter.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginLLMProviderMLX/MLXDownloadManager.hpp"
#include "PluginLLMProviderMLX/MLXModelPaths.hpp"
#include "PluginLLMProviderMLX/MLXProviderCatalog.hpp"
#include "PluginLLMProviderMLX/MLXProviderError.hpp"
#include "PluginLLMProviderMLX/MLXProviderPluginLocalStore.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_llm_provider_mlx {
namespace {

namespace fs = std::filesystem;
namespace paths = platform::paths;
using Kind = MLXDownloadStatus::Kind;
using State = kit_llm::LLMModelDownloadState;

constexpr const char* modelID = "mlx-community/Qwen3-0.6B-4bit";
constexpr const char* otherModelID = "mlx-community/Qwen3-1.7B-4bit";
constexpr const char* closedPort = "http://127.0.0.1:1";

// Repeatable content: index 0 gives 'a', index 1 gives 'n' (13 letters on) and index 2 gives 'a'
// again because 26 % 26 is 0, so the two letters alternate.
std::string weights(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 13) % 26);
  return bytes;
}

class MLXDownloadManagerTests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The override belongs to the class, not to an object, so TearDown has to clear it or later
    // tests would inherit it. The 64-bit operand matters too: 32 << 30 does not fit in a 32-bit
    // int.
    MLXProviderCatalog::overridePhysicalMemoryBytes(std::uint64_t{32} << 30);
    hub.addModel(modelID, files);
    hub.addModel(otherModelID, {{"config.json", "{}"}, {"tokenizer.json", "{\"v\":2}"}, {"model.safetensors", "w"}});
    // Both callbacks read fixture members when they are called, so a test can change `loaded` or
    // `available` after the manager exists.
    manager = MLXDownloadManager::make({&store, [this](const std::string& id) { return loaded == id; },
                                        [this](const fs::path&) { return available; }, root / "kit"});
    manager->configure(root);
    // Only the official endpoint answers by default. A run that falls back to the mirror finds no
    // hub there.
    manager->setEndpointBaseURL(MLXEndpoint::official, hub.endpoint());
    manager->setEndpointBaseURL(MLXEndpoint::mirror, closedPort);
    subscription = manager->subscribe([this](const State& state) {
      // Stored before `onState` runs, so inside the handler `states.back()` is already the state
      // being handled.
      states.push_back(state);
      if (onState) onState(state);
    });
  }
  void TearDown() override { MLXProviderCatalog::overridePhysicalMemoryBytes(std::nullopt); }

  // Returns when the run has ended, whether completed, failed, paused or cancelled. Failures do
  // not surface as exceptions here; tests read them from `status()`.
  void download(const std::string& id) { test::await(mainActor, manager->download(id)); }
  fs::path modelDirectory(const std::string& id = modelID) const { return MLXModelPaths::directory(id); }
  std::string failureText() const { return manager->status().message; }

  platform::async::ScopedMainActor mainActor;
  // Declaration order counts: `store` is initialised from `root` and `files` copies `model`, so
  // each source must stay above its user.
  fs::path root = test::makeTempDirectory();
  MLXProviderPluginLocalStore store{root};
  std::string loaded;
  std::optional<std::int64_t> available;
  // Large enough that the byte marks used below (100000 and 131072) both fall inside this one
  // file.
  const std::string model = weights(300000);
  std::vector<test::FakeModelHub::File> files{
      {"config.json", "{\"model_type\":\"qwen3\"}"}, {"tokenizer.json", "{}"}, {"model.safetensors", model},
      {"README.md", "# hi"}};
  test::FakeModelHub hub;
  std::shared_ptr<MLXDownloadManager> manager;
  kit_llm::LLMModelDownloadSubscription subscription;
  std::vector<State> states;
  std::function<void(const State&)> onState;
};

TEST_F(MLXDownloadManagerTests, AModelsSelectedFilesLandInItsFolderWithTheMarker) {
  download(modelID);
  EXPECT_EQ(manager->status(), MLXDownloadStatus::completed());
  EXPECT_EQ(paths::readFile(modelDirectory() / "model.safetensors"), model);
  // The hub lists four files, but the README is not selected, which is why the final count below
  // is 3.
  EXPECT_FALSE(fs::exists(modelDirectory() / "README.md"));
  EXPECT_TRUE(MLXModelPaths::isModelDownloaded(modelDirectory()));
  ASSERT_GE(states.size(), 3u);
  // Running states stop at 0.99; the value 1.0 is kept for the final completed state, so a
  // subscriber can't see a full bar before the end.
  for (std::size_t i = 0; i + 1 < states.size(); ++i) EXPECT_LE(states[i].progress.fractionCompleted, 0.99);
  const State& last = states.back();
  EXPECT_EQ(last.progress.fractionCompleted, 1.0);
  EXPECT_EQ(last.progress.completedFiles, 3);
  EXPECT_EQ(last.modelID, std::nullopt);
  EXPECT_TRUE(last.downloadedModelIDs.contains(modelID));
  // The weights alone are exactly 300000 bytes, so the strict comparison needs something beside
  // them to be counted.
  EXPECT_GT(last.cacheSizeBytes, 300000);

  // Everything present with its listed size: the listing is asked again, nothing is transferred.
  const auto before = hub.server().requestCount();
  download(modelID);
  EXPECT_EQ(hub.server().requestCount(), before + 1);
  EXPECT_EQ(manager->status(), MLXDownloadStatus::completed());

  // A subscriber that comes later receives the current state first.
  std::optional<State> first;
  auto late = manager->subscribe([&](const State& state) {
    if (!first) first = state;
  });
  // No main-actor turn runs between subscribing and this check, so the handler must have been
  // called inside `subscribe` itself.
  EXPECT_EQ(first, manager->downloadState());
}

TEST_F(MLXDownloadManagerTests, UnknownIdsAndModelsWithoutTheirConfigFailBeforeWritingAnything) {
  download("someone/else");
  EXPECT_EQ(failureText(), "无效的模型 ID：someone/else");
  EXPECT_EQ(states.back().modelID, "someone/else");
  // The id is refused before any listing is asked for.
  EXPECT_EQ(hub.server().requestCount(), 0u);

  // Registering the same id again replaces its files. This set has weights but no tokenizer.json,
  // so it fails as incomplete.
  hub.addModel(modelID, {{"config.json", "{}"}, {"model.safetensors", "w"}});
  download(modelID);
  EXPECT_EQ(failureText(), "模型缺少 MLX 所需的配置文件");
  EXPECT_FALSE(fs::exists(modelDirectory()));

  // The listing is not empty here, but filtering leaves nothing, and that gets its own message
  // rather than the one about missing configuration.
  hub.addModel(modelID, {{"README.md", "x"}});
  download(modelID);
  EXPECT_EQ(failureText(), "模型没有可下载的文件");
}

TEST_F(MLXDownloadManagerTests, APauseKeepsItsFractionAsTheFloorAndAResumeContinuesWithARange) {
  // The server sends 131072 bytes and then stalls, leaving the transfer open until the pause ends
  // it.
  hub.queueFault(modelID, "model.safetensors", {.holdAfter = 131072});
  double floor = -1;
  onState = [&](const State& state) {
    // The trigger of 100000 lies below the stall at 131072, so it is reached before the bytes
    // stop. The negative start value of `floor` makes the pause happen once.
    if (floor < 0 && state.status.kind == Kind::downloading && state.progress.downloadedBytes > 100000) {
      floor = state.progress.fractionCompleted;
      manager->pauseDownload();
    }
  };
  download(modelID);
  ASSERT_GT(floor, 0);
  EXPECT_EQ(manager->status(), MLXDownloadStatus::paused());
  EXPECT_EQ(manager->pausedModelID(), modelID);
  EXPECT_EQ(manager->progress().speed, std::nullopt);
  EXPECT_EQ(states.back().modelID, modelID);

  onState = {};
  const auto pausedAt = states.size();
  test::await(mainActor, manager->resumeDownload());
  EXPECT_EQ(manager->status(), MLXDownloadStatus::completed());
  EXPECT_EQ(paths::readFile(modelDirectory() / "model.safetensors"), model);
  for (std::size_t i = pausedAt; i < states.size(); ++i) {
    // States without a file total are left out, since they have no fraction to hold against the
    // floor.
    if (states[i].progress.totalFiles > 0) {
      EXPECT_GE(states[i].progress.fractionCompleted, floor);
    }
  }
  const auto requests = hub.fileRequests(modelID, "model.safetensors");
  ASSERT_EQ(requests.size(), 2u);
  // Offsets count from 0, so with 131072 bytes on disk the first missing one is number 131072.
  // If-Range carries the entity tag of the first answer: had the file changed, the server would
  // send it whole instead of a part that doesn't fit.
  EXPECT_EQ(requests[1].header("Range"), "bytes=131072-");
  EXPECT_EQ(requests[1].header("If-Range"), "\"v1\"");
}

TEST_F(MLXDownloadManagerTests, ACancelReturnsToIdleWithoutAFailureAndKeepsThePartialFile) {
  hub.queueFault(modelID, "model.safetensors", {.holdAfter = 131072});
  onState = [&](const State& state) {
    if (state.status.kind == Kind::downloading && state.progress.downloadedBytes > 100000) manager->cancelDownload();
  };
  download(modelID);
  EXPECT_EQ(manager->status(), MLXDownloadStatus::idle());
  // A cancel resets progress to its defaults and drops the model id, whereas a pause keeps both
  // the id and the fraction.
  EXPECT_EQ(manager->progress(), MLXDownloadProgress{});
  EXPECT_EQ(states.back().modelID, std::nullopt);
  // Looks at the whole history, because a failure published briefly before idle would also be
  // wrong.
  for (const auto& state : states) EXPECT_NE(state.status.kind, Kind::failed);
  EXPECT_TRUE(fs::exists(modelDirectory() / "model.safetensors"));

  onState = {};
  download(modelID);
  EXPECT_EQ(manager->status(), MLXDownloadStatus::completed());
}

TEST_F(MLXDownloadManagerTests, AnInterruptedRunFailsAndTheNextOneResumes) {
  // Here the connection itself ends after 100000 bytes. The fault is used up by one request, so
  // the second run gets a normal answer and asks for the rest from byte 100000.
  hub.queueFault(modelID, "model.safetensors", {.dropAfter = 100000});
  download(modelID);
  EXPECT_EQ(manager->status().kind, Kind::failed);
  EXPECT_EQ(states.back().modelID, modelID);
  download(modelID);
  EXPECT_EQ(manager->status(), MLXDownloadStatus::completed());
  EXPECT_EQ(hub.fileRequests(modelID, "model.safetensors").back().header("Range"), "bytes=100000-");
  EXPECT_EQ(paths::readFile(modelDirectory() / "model.safetensors"), model);
}

TEST_F(MLXDownloadManagerTests, QueuedModelsRunInOrderAndTheCallReturnsWhenTheQueueIsDone) {
  auto first = platform::async::spawn(manager->download(modelID));
  auto second = platform::async::spawn(manager->download(otherModelID));
  // Asks for the second model twice. The repeat must finish too but add no work: two listings in
  // total and one request for its config.json.
  auto again = platform::async::spawn(manager->download(otherModelID));
  mainActor.runUntilIdle();
  EXPECT_TRUE(first.isFinished() && second.isFinished() && again.isFinished());
  EXPECT_TRUE(MLXModelPaths::isModelDownloaded(modelDirectory()));
  EXPECT_TRUE(MLXModelPaths::isModelDownloaded(modelDirectory(otherModelID)));
  EXPECT_EQ(hub.listingRequests(), 2u);
  EXPECT_EQ(hub.fileRequests(otherModelID, "config.json").size(), 1u);
}

TEST_F(MLXDownloadManagerTests, ALiveSpeedLimitReachesTheRunningTransferAndIsStored) {
  test::Gate gate;
  // The transfer stalls at 131072 bytes until the gate opens, so the limit is set while bytes are
  // still outstanding. The gate check in the handler makes that happen once.
  hub.queueFault(modelID, "model.safetensors", {.holdAfter = 131072, .gate = gate});
  onState = [&](const State& state) {
    if (!gate.isOpen() && state.status.kind == Kind::downloading && state.progress.downloadedBytes > 100000) {
      gate.open();
      manager->setDownloadSpeedLimit(50'000'000);
    }
  };
  download(modelID);
  EXPECT_EQ(manager->status(), MLXDownloadStatus::completed());
  EXPECT_EQ(manager->kit()->rateLimiter()->bytesPerSecond(), 50'000'000);
  EXPECT_EQ(store.readDownloadSpeedLimit(), 50'000'000);
  EXPECT_EQ(states.back().speedLimitBytesPerSecond, 50'000'000);
  // Zero and no value both mean unlimited. The limit is set again on each pass so that there is
  // something to clear, and the actor is drained before the store is read.
  for (const auto cleared : {std::optional<std::int64_t>(0), std::optional<std::int64_t>()}) {
    manager->setDownloadSpeedLimit(50'000'000);
    manager->setDownloadSpeedLimit(cleared);
    mainActor.runUntilIdle();
    EXPECT_EQ(store.readDownloadSpeedLimit(), std::nullopt);
    EXPECT_EQ(manager->kit()->rateLimiter()->bytesPerSecond(), std::nullopt);
  }
}

TEST_F(MLXDownloadManagerTests, TooLittleFreeSpaceFailsWithTheAmounts) {
  // One megabyte is more than the roughly 300 KB the files need, yet the run fails, so the check
  // demands a reserve beyond the file sizes.
  available = 1'000'000;
  download(modelID);
  EXPECT_EQ(failureText(), "磁盘空间不足：还需要 300 KB，可用仅 1 MB。请清理磁盘后重试。");
}

TEST_F(MLXDownloadManagerTests, AnUnreachableEndpointFallsBackButAnHTTPErrorDoesNot) {
  // Swaps the endpoints: official can't be reached and the mirror answers. The endpoint that
  // worked then stays preferred for the next run.
  manager->setEndpointBaseURL(MLXEndpoint::official, closedPort);
  manager->setEndpointBaseURL(MLXEndpoint::mirror, hub.endpoint());
  download(modelID);
  EXPECT_EQ(manager->status(), MLXDownloadStatus::completed());
  EXPECT_EQ(manager->preferredEndpoint(), MLXEndpoint::mirror);

  hub.setListingStatus(404);
  download(otherModelID);
  EXPECT_EQ(failureText(), "Hugging Face 请求失败（HTTP 404）");
  EXPECT_EQ(manager->preferredEndpoint(), MLXEndpoint::mirror);

  hub.setListingStatus(0);
  hub.setListingBody("not json");
  manager->setEndpointBaseURL(MLXEndpoint::official, hub.endpoint());
  download(otherModelID);
  EXPECT_EQ(manager->status().kind, Kind::failed);
  // The count is 1 for the first download, 1 for the 404 that is not retried elsewhere, and 2 for
  // the undecodable body. Official had to point at the hub again for its attempt to be counted.
  EXPECT_EQ(hub.listingRequests(), 4u);  // both endpoints were tried for the undecodable listing
}

TEST_F(MLXDownloadManagerTests, DeletionTakesOnlyAnOwnerAndNameInsideTheCacheAndNeverTheLoadedModel) {
  download(modelID);
  loaded = modelID;
  try {
    manager->deleteModel(modelID);
    ADD_FAILURE();
  } catch (const MLXProviderError& error) {
    EXPECT_EQ(std::string(error.what()),
              "模型正在使用中：mlx-community/Qwen3-0.6B-4bit。请先切换到其他模型，或等待空闲自动释放后再删除。");
  }
  loaded.clear();
  // An owner alone would name the folder that holds all of that owner's models, so both parts are
  // required.
  EXPECT_THROW(manager->deleteModel("mlx-community"), MLXDownloadError);
  EXPECT_TRUE(fs::exists(modelDirectory()));

  const auto outside = test::makeTempDirectory();
  paths::writeFileAtomically(outside / "keep", "x");
  fs::create_directories(outside / "m");
  fs::create_directory_symlink(outside, MLXModelPaths::modelsDirectory() / "linked");
  // The id has a valid owner/name form, but its owner folder is a link that leads out of the
  // cache. The form of the id is therefore not enough; the resolved place has to be checked.
  EXPECT_THROW(manager->deleteModel("linked/m"), MLXDownloadError);
  EXPECT_TRUE(fs::exists(outside / "keep"));

  const auto published = states.size();
  manager->deleteModel("someone/absent");
  // Deleting a model that isn't there neither throws nor publishes a state.
  EXPECT_EQ(states.size(), published);
  manager->deleteModel(modelID);
  EXPECT_FALSE(fs::exists(modelDirectory()));
  EXPECT_FALSE(states.back().downloadedModelIDs.contains(modelID));
}

TEST_F(MLXDownloadManagerTests, DeletingTheModelBeingDownloadedStopsItsRunFirst) {
  hub.queueFault(modelID, "model.safetensors", {.holdAfter = 131072});
  onState = [&](const State& state) {
    // Deletion is called from within a state callback, in the middle of the run. The run has to
    // stop before the folder goes, or a late write could bring it back.
    if (state.status.kind == Kind::downloading && state.progress.downloadedBytes > 100000) manager->deleteModel(modelID);
  };
  download(modelID);
  mainActor.runUntilIdle();
  EXPECT_EQ(manager->status(), MLXDownloadStatus::idle());
  EXPECT_FALSE(fs::exists(modelDirectory()));
}

TEST_F(MLXDownloadManagerTests, DeletingAModelWhoseRunHasWrittenNothingYetPublishesTheStop) {
  // The listing waits until the model has been deleted from the main actor.
  test::Gate listed;
  hub.server().enqueue(test::Reply::status(200).waitFor(listed).body("[]"));
  // `download` below occupies this thread, so a second one waits for the request to arrive and
  // posts the deletion to the main actor. Opening the gate after `deleteModel` keeps the listing
  // from arriving first.
  std::thread deleter([&] {
    EXPECT_TRUE(hub.server().waitForRequests(1));
    mainActor.executor().post([&] {
      manager->deleteModel(modelID);
      listed.open();
    });
  });
  download(modelID);
  deleter.join();
  EXPECT_EQ(manager->status(), MLXDownloadStatus::idle());
  // No folder exists yet, so there is no removal to announce; subscribers learn of the change only
  // if the stop itself is published.
  EXPECT_EQ(states.back().status.kind, Kind::idle);
  EXPECT_EQ(states.back().modelID, std::nullopt);
  EXPECT_FALSE(fs::exists(modelDirectory()));
}

TEST_F(MLXDownloadManagerTests, AfterShutdownNothingDownloadsUntilConfigured) {
  manager->shutdown();
  download(modelID);
  // The call still returns after a shutdown, but sends no request; `configure` makes the same
  // manager usable again.
  EXPECT_EQ(hub.server().requestCount(), 0u);
  manager->configure(root);
  download(modelID);
  EXPECT_EQ(manager->status(), MLXDownloadStatus::completed());
}

}  // namespace
}  // namespace kivo::plugin_llm_provider_mlx
