// The download model: which states it publishes, its queue of requested models, and the errors of
// its four actions.
#include <gtest/gtest.h>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMProviderSettings/ProviderModelDownloadViewModel.hpp"
#include "KitLLMTests/ScriptedProviders.hpp"

using namespace kivo::plugin_llm_provider_settings;
using namespace scripted_llm;
using kivo::kit_llm::LLMModelDownloadStatus;
using Strings = std::vector<std::string>;

namespace {

class DownloadModelTest : public ::testing::Test {
 protected:
  DownloadModelTest() { provider->holds = true; }
  ~DownloadModelTest() override {
    provider->finishAll();
    main.runUntilIdle();
  }

  // Starts a download of each id, in order, each running until it waits for the downloader.
  void request(const Strings& ids) {
    for (const auto& id : ids) {
      handles.push_back(kivo::platform::async::spawn(model->download(id, capability)));
      main.runUntilIdle();
    }
  }
  // A model whose queue holds a, b and c behind the running download of z.
  void queueBehindZ() {
    provider->finishAll();
    main.runUntilIdle();
    provider->state = stateOf(LLMModelDownloadStatus::downloading(), "z");
    model = std::make_shared<ProviderModelDownloadViewModel>(provider->state);
    request({"a", "b", "c"});
  }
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
    const bool same = c.state == model->downloadState();
    bool stateChanged = false;
    auto watch = model->observeWillChange([&] { stateChanged = true; });
    model->apply(c.state);
    EXPECT_EQ(model->queuedModelIDs(), c.queue) << c.label;
    EXPECT_EQ(model->downloadState(), c.state) << c.label;
    EXPECT_EQ(stateChanged, !same || c.queue.size() != 3) << c.label;
  }
}

TEST_F(DownloadModelTest, RequestsQueueOnceAndLeaveTheQueueWhenTheirCallReturns) {
  queueBehindZ();
  request({"b", "z"});  // b is queued already, z is the running download
  EXPECT_EQ(model->queuedModelIDs(), (Strings{"a", "b", "c"}));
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
  request({"a"});
  finish(stateOf(LLMModelDownloadStatus::failed("no space"), "a"));
  EXPECT_EQ(model->errorModelID(), "a");
  handles.push_back(kivo::platform::async::spawn(model->resume("a", capability)));
  main.runUntilIdle();
  EXPECT_EQ(model->errorModelID(), std::nullopt);
  finish(stateOf(LLMModelDownloadStatus::completed(), "a"));
  EXPECT_EQ(model->downloadState().status, LLMModelDownloadStatus::completed());
  EXPECT_EQ(provider->calls.back(), "refresh");
}

TEST_F(DownloadModelTest, CancelEmptiesTheQueueFirstAndAFailedDeleteKeepsTheState) {
  queueBehindZ();
  std::size_t queuedWhenTold = 99;
  provider->onCancel = [&] { queuedWhenTold = model->queuedModelIDs().size(); };
  provider->state = stateOf(LLMModelDownloadStatus::idle());
  model->cancel(*capability);
  EXPECT_EQ(queuedWhenTold, 0u);
  EXPECT_EQ(model->downloadState().status, LLMModelDownloadStatus::idle());

  const auto before = model->downloadState();
  provider->deleteFailure = "the model is loaded";
  provider->state.downloadedModelIDs = {"a"};
  model->deleteModel("a", *capability);
  EXPECT_EQ(model->errorModelID(), "a");
  EXPECT_EQ(model->errorMessage(), "the model is loaded");
  EXPECT_EQ(model->downloadState(), before);
  provider->deleteFailure.reset();
  provider->state.downloadedModelIDs = {};
  model->deleteModel("a", *capability);
  EXPECT_EQ(model->errorModelID(), std::nullopt);
  EXPECT_EQ(provider->calls.back(), "refresh");
}
