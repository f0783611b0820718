// The download model: which states it publishes, its queue of requested models, and the errors of
// its four actions; the rows and texts the download section shows from it.
#include <gtest/gtest.h>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMProviderSettings/ProviderModelDownloadRow.hpp"
#include "PluginLLMProviderSettings/ProviderModelDownloadViewModel.hpp"
#include "KitLLMTests/ScriptedProviders.hpp"

using namespace kivo::plugin_llm_provider_settings;
using namespace scripted_llm;
using kivo::kit_llm::LLMModelDownloadStatus;
using Strings = std::vector<std::string>;

namespace {

// Runs the download model against a provider that holds its downloads open, so a test can look at
// the queue while calls are still waiting. The usual course is to request some models, check, then
// let the calls return with finish and check again.
class DownloadModelTest : public ::testing::Test {
 protected:
  DownloadModelTest() { provider->holds = true; }
  ~DownloadModelTest() override {
    // Lets the waiting calls return while the members they use still exist: this body runs before
    // the members are destroyed.
    provider->finishAll();
    main.runUntilIdle();
  }

  // Starts a download of each id, in order, each running until it waits for the downloader.
  void request(const Strings& ids) {
    // Running the executor until it is idle after each spawn fixes the order in which the IDs
    // reach the queue.
    for (const auto& id : ids) {
      handles.push_back(kivo::platform::async::spawn(model->download(id, capability)));
      main.runUntilIdle();
    }
  }
  // A model whose queue holds a, b and c behind the running download of z.
  void queueBehindZ() {
    // Releases the calls of an earlier round before the model is replaced, since a test may call
    // this several times.
    provider->finishAll();
    main.runUntilIdle();
    // Both the provider and the new model start out downloading z, so the three requests find the
    // downloader busy and have to queue.
    provider->state = stateOf(LLMModelDownloadStatus::downloading(), "z");
    model = std::make_shared<ProviderModelDownloadViewModel>(provider->state);
    request({"a", "b", "c"});
  }
  // The end state is set before the calls are released, so that they find it when they return. It
  // is taken by value, which lets a test pass the provider's own state.
  void finish(kivo::kit_llm::LLMModelDownloadState endState) {
    provider->state = std::move(endState);
    provider->finishAll();
    main.runUntilIdle();
  }

  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<DownloadingProvider> provider = std::make_shared<DownloadingProvider>("local", Strings{"a", "b"});
  std::shared_ptr<ModelDownloadCapabilityAdapter> capability =
      std::make_shared<ModelDownloadCapabilityAdapter>(provider);
  std::shared_ptr<ProviderModelDownloadViewModel> model =
      std::make_shared<ProviderModelDownloadViewModel>(kivo::kit_llm::LLMModelDownloadState{});
  std::vector<kivo::platform::async::TaskHandle<void>> handles;
};

}  // namespace

// Each state meets a fresh queue of a, b and c. The model being downloaded or paused leaves the
// queue, as it is no longer waiting, and idle empties it. Completed and failed leave the queue
// alone even when they name a queued model.
TEST_F(DownloadModelTest, AppliedStatesPublishOnlyChangesAndReconcileTheQueue) {
  const struct {
    const char* label;
    kivo::kit_llm::LLMModelDownloadState state;
    Strings queue;
  } cases[] = {
      {"the same state", stateOf(LLMModelDownloadStatus::downloading(), "z"), {"a", "b", "c"}},
      {"downloading a queued model", stateOf(LLMModelDownloadStatus::downloading(), "b"), {"a", "c"}},
      {"paused on a queued model", stateOf(LLMModelDownloadStatus::paused(), "a"), {"b", "c"}},
      {"paused without a model", stateOf(LLMModelDownloadStatus::paused()), {"a", "b", "c"}},
      {"completed", stateOf(LLMModelDownloadStatus::completed(), "a"), {"a", "b", "c"}},
      {"failed", stateOf(LLMModelDownloadStatus::failed("disk full"), "a"), {"a", "b", "c"}},
      {"idle", stateOf(LLMModelDownloadStatus::idle()), {}},
  };
  for (const auto& c : cases) {
    queueBehindZ();
    ASSERT_EQ(model->queuedModelIDs(), (Strings{"a", "b", "c"}));
    // Has to be computed before apply, after which the two states are equal in any case.
    const bool same = c.state == model->downloadState();
    bool stateChanged = false;
    auto watch = model->observeWillChange([&] { stateChanged = true; });
    model->apply(c.state);
    EXPECT_EQ(model->queuedModelIDs(), c.queue) << c.label;
    EXPECT_EQ(model->downloadState(), c.state) << c.label;
    // A change of the state or of the queue must be announced. The queue starts with three
    // entries, so another size means that it changed; for the same state neither part holds, and
    // no announcement may come.
    EXPECT_EQ(stateChanged, !same || c.queue.size() != 3) << c.label;
  }
}

TEST_F(DownloadModelTest, RequestsQueueOnceAndLeaveTheQueueWhenTheirCallReturns) {
  queueBehindZ();
  request({"b", "z"});  // b is queued already, z is the running download
  EXPECT_EQ(model->queuedModelIDs(), (Strings{"a", "b", "c"}));
  // Just the queue entries are kept unique, not the calls: a, b and c followed by b and z reach
  // the provider as five calls.
  EXPECT_EQ(provider->calls.size(), 5u);

  // The downloader drains its queue and ends failed, naming no model: every call returns, unqueues
  // its id and takes the failure as its own; the last to return (z) keeps it.
  finish(stateOf(LLMModelDownloadStatus::failed("checksum mismatch")));
  EXPECT_TRUE(model->queuedModelIDs().empty());
  EXPECT_EQ(model->errorModelID(), "z");
  EXPECT_EQ(model->errorMessage(), "checksum mismatch");

  // A failure that names another model is no error of this one, and a new action clears the old.
  provider->state = stateOf(LLMModelDownloadStatus::failed("gone"), "other");
  request({"a"});
  finish(provider->state);
  EXPECT_EQ(model->errorModelID(), std::nullopt);
  // This time the failure names a, the model of the call itself, so it is kept as that model's
  // error.
  request({"a"});
  finish(stateOf(LLMModelDownloadStatus::failed("no space"), "a"));
  EXPECT_EQ(model->errorModelID(), "a");
  handles.push_back(kivo::platform::async::spawn(model->resume("a", capability)));
  main.runUntilIdle();
  // Checked before the end state is set, so it is the start of the action that clears the error,
  // not its success.
  EXPECT_EQ(model->errorModelID(), std::nullopt);
  finish(stateOf(LLMModelDownloadStatus::completed(), "a"));
  EXPECT_EQ(model->downloadState().status, LLMModelDownloadStatus::completed());
  EXPECT_EQ(provider->calls.back(), "refresh");
}

TEST_F(DownloadModelTest, CancelEmptiesTheQueueFirstAndAFailedDeleteKeepsTheState) {
  queueBehindZ();
  // A size the queue cannot have here, so the check below also fails if the callback never runs.
  std::size_t queuedWhenTold = 99;
  // Runs while the provider is being told to cancel and records how many models are queued at that
  // moment. Reading the size after cancel returned would not show which step came first.
  provider->onCancel = [&] { queuedWhenTold = model->queuedModelIDs().size(); };
  provider->state = stateOf(LLMModelDownloadStatus::idle());
  model->cancel(*capability);
  EXPECT_EQ(queuedWhenTold, 0u);
  EXPECT_EQ(model->downloadState().status, LLMModelDownloadStatus::idle());

  const auto before = model->downloadState();
  provider->deleteFailure = "the model is loaded";
  // Makes the provider's state differ from the model's, so that a model taking it over after the
  // failed delete would be caught by the comparison with before.
  provider->state.downloadedModelIDs = {"a"};
  model->deleteModel("a", *capability);
  EXPECT_EQ(model->errorModelID(), "a");
  EXPECT_EQ(model->errorMessage(), "the model is loaded");
  EXPECT_EQ(model->downloadState(), before);
  provider->deleteFailure.reset();
  provider->state.downloadedModelIDs = {};
  // The second attempt succeeds: it removes the error of the first and ends by asking the provider
  // for a refresh.
  model->deleteModel("a", *capability);
  EXPECT_EQ(model->errorModelID(), std::nullopt);
  EXPECT_EQ(provider->calls.back(), "refresh");
}

// One table covers the row for a single model in its possible states; the queued state follows
// below, since it needs a model with a real queue.
TEST_F(DownloadModelTest, EachRowShowsItsModelsStatusSizesProgressAndButtons) {
  using Buttons = ProviderModelDownloadRow::Buttons;
  auto local = modelInfo("qwen");
  local.displayName = "Qwen";
  local.minimumMemoryBytes = (std::int64_t{8} << 30) + 1;  // any remainder counts as one more
  // Disk sizes are decimal, so this reads 4.5 GB, while memory is counted in units of 2^30 bytes
  // and the value above becomes 9 GB.
  local.downloadSizeBytes = 4'500'000'000;
  // Works on its own copy of the state, so the cases do not affect each other.
  const auto withProgress = [](kivo::kit_llm::LLMModelDownloadState state, double fraction, std::optional<double> speed) {
    state.progress.fractionCompleted = fraction;
    state.progress.speedBytesPerSecond = speed;
    return state;
  };
  auto onDisk = stateOf(LLMModelDownloadStatus::idle());
  onDisk.downloadedModelIDs = {"qwen"};
  // A measured size replaces the estimate: the row says 4.1 GB without the word for about, instead
  // of the 4.5 GB given by the model's details.
  auto measured = onDisk;
  measured.downloadedModelSizesBytes = {{"qwen", 4'100'000'000}};

  // The fraction is held between 0 and 1 before it is shown: 1.5 reads 100%, while -0.2 and a
  // value that is no number read 0%. A speed appears just for a running download and a finite
  // value. A state that names another model leaves this row looking as if nothing had happened.
  const struct {
    const char* label;
    kivo::kit_llm::LLMModelDownloadState state;
    bool selected;
    std::string image, description;
    std::optional<std::string> percent, speed, error;
    Buttons buttons;
  } cases[] = {
      {"not downloaded", stateOf(LLMModelDownloadStatus::idle()), false, "arrow.down.circle",
       "qwen · 最低 9 GB 内存 · 约 4.5 GB 磁盘", {}, {}, {}, Buttons::download},
      {"downloading", withProgress(stateOf(LLMModelDownloadStatus::downloading(), "qwen"), 0.425, 2'500'000.7),
       false, "arrow.down.circle", "正在下载... · 最低 9 GB 内存 · 约 4.5 GB 磁盘", "42%", "2.5 MB/s", {},
       Buttons::pauseAndCancel},
      {"paused shows no speed", withProgress(stateOf(LLMModelDownloadStatus::paused(), "qwen"), 1.5, 100.0), false,
       "pause.circle", "已暂停 · 最低 9 GB 内存 · 约 4.5 GB 磁盘", "100%", {}, {}, Buttons::resumeAndCancel},
      {"not a number", withProgress(stateOf(LLMModelDownloadStatus::downloading(), "qwen"), NAN, NAN), false,
       "arrow.down.circle", "正在下载... · 最低 9 GB 内存 · 约 4.5 GB 磁盘", "0%", {}, {}, Buttons::pauseAndCancel},
      {"infinite speed", withProgress(stateOf(LLMModelDownloadStatus::downloading(), "qwen"), -0.2, INFINITY), false,
       "arrow.down.circle", "正在下载... · 最低 9 GB 内存 · 约 4.5 GB 磁盘", "0%", {}, {}, Buttons::pauseAndCancel},
      {"failed", stateOf(LLMModelDownloadStatus::failed("disk full"), "qwen"), false, "exclamationmark.triangle",
       "下载失败 · 最低 9 GB 内存 · 约 4.5 GB 磁盘", {}, {}, "disk full", Buttons::download},
      {"another model's download", stateOf(LLMModelDownloadStatus::downloading(), "gemma"), false,
       "arrow.down.circle", "qwen · 最低 9 GB 内存 · 约 4.5 GB 磁盘", {}, {}, {}, Buttons::download},
      {"downloaded, size estimated", onDisk, false, "externaldrive.fill", "已下载 · 最低 9 GB 内存 · 约 4.5 GB 磁盘", {},
       {}, {}, Buttons::remove},
      {"downloaded and selected, size measured", measured, true, "checkmark.circle.fill",
       "已下载 · 最低 9 GB 内存 · 4.1 GB 磁盘", {}, {}, {}, Buttons::remove},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new model for each case, so its text can come from the given state alone and not from an
    // earlier error.
    const ProviderModelDownloadViewModel downloads(c.state);
    const auto row = ProviderModelDownloadRow::make(local, downloads, c.selected);
    EXPECT_EQ(row.title, "Qwen");
    EXPECT_EQ(row.systemImage, c.image);
    EXPECT_EQ(row.description, c.description);
    EXPECT_EQ(row.percentText, c.percent);
    // The bar and its percentage appear together or not at all.
    EXPECT_EQ(row.progress.has_value(), c.percent.has_value());
    if (row.progress) {
      EXPECT_TRUE(*row.progress >= 0 && *row.progress <= 1);
    }
    EXPECT_EQ(row.speedText, c.speed);
    EXPECT_EQ(row.errorText, c.error);
    EXPECT_EQ(row.buttons, c.buttons);
    // A click can select just a model that is on disk, which is the same condition as offering to
    // remove it.
    EXPECT_EQ(row.selectsOnClick, c.buttons == Buttons::remove);
  }

  // A queued model has no buttons; the download model's own error for a model is its error text.
  queueBehindZ();
  const auto queued = ProviderModelDownloadRow::make(modelInfo("b"), *model, false);
  EXPECT_EQ(queued.systemImage, "clock");
  EXPECT_EQ(queued.description, "排队中");
  EXPECT_EQ(queued.buttons, Buttons::none);
  // The download state still shows z in progress and no failure, so the text checked below can
  // come just from the error the model keeps for b.
  provider->deleteFailure = "the model is loaded";
  model->deleteModel("b", *capability);
  EXPECT_EQ(ProviderModelDownloadRow::make(modelInfo("b"), *model, false).errorText, "the model is loaded");
}

TEST(ProviderModelDownloadTextsTest, SpeedLimitsDeleteMessageAndDeviceFigures) {
  ASSERT_EQ(speedLimitOptions().size(), 5u);
  // Turning each option's value back into a label must give the option's own text, which keeps the
  // two in step.
  for (const auto& option : speedLimitOptions()) EXPECT_EQ(speedLimitLabel(option.bytesPerSecond), option.label);
  EXPECT_EQ(speedLimitLabel(0), "不限速");
  // The match is exact and binary: 1048576 is 2^20 and reads 1 MB/s, while the decimal 1000000
  // falls to the label for a custom value.
  EXPECT_EQ(speedLimitLabel(1048576), "1 MB/s");
  EXPECT_EQ(speedLimitLabel(1000000), "自定义");
  // Zero and negative values stand for no limit, which is passed on as an absent value and not as
  // a number.
  EXPECT_EQ(speedLimitToSet(0), std::nullopt);
  EXPECT_EQ(speedLimitToSet(-5), std::nullopt);
  EXPECT_EQ(speedLimitToSet(524288), 524288);
  EXPECT_EQ(deleteConfirmationMessage(true), "当前正在使用该模型，删除后下次发送会自动重新下载。");
  EXPECT_EQ(deleteConfirmationMessage(false), "删除后需要重新下载才能再次使用。");
  // The value is far beyond 64 bits and is capped at the largest signed one, about 9.2e18.
  // Converting such a double to an integer without a cap would be undefined.
  EXPECT_EQ(downloadSpeedText(1e300), "9.2 EB/s");
  EXPECT_EQ(downloadSpeedText(0.0), std::nullopt);

  // The largest possible size tests the rounding up: it is one byte short of 2^33 units of 2^30
  // bytes and must read 8589934592 GB. Adding to the value before dividing would overflow.
  LocalDeviceInfo info{.chipName = "x", .physicalCoreCount = 8, .memoryBytes = INT64_MAX};
  auto texts = DeviceInfoTexts::of(info);
  EXPECT_EQ(texts.chipDescription, "8 核 CPU");
  EXPECT_EQ(texts.memoryValue, "8589934592 GB");
  EXPECT_EQ(texts.diskValue, std::nullopt);
  // An exact multiple gets no extra unit: this is 16 GB and not 17.
  info.memoryBytes = std::int64_t{16} << 30;
  info.availableDiskBytes = 120'000'000'000;
  texts = DeviceInfoTexts::of(info);
  EXPECT_EQ(texts.memoryValue, "16 GB");
  EXPECT_EQ(texts.diskValue, "120 GB");
  // The free space alone gives the disk value; the description needs the total, which is set next.
  EXPECT_EQ(texts.diskDescription, std::nullopt);
  info.totalDiskBytes = 494'380'000'000;
  EXPECT_EQ(DeviceInfoTexts::of(info).diskDescription, "共 494.38 GB");
}
