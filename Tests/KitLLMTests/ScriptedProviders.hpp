/*
 * Stands in for real LLM providers in tests: public fields decide what a call answers or throws,
 * and counters and a call log show what was asked for. The base provider serves its key and model
 * list from memory. The downloading one adds a state that a test pushes to subscribers with
 * publish(), and downloads that can be parked as continuations until finishAll() resumes them.
 * Download calls do not change the state themselves, so a test publishes each step it wants seen.
 */
#pragma once

// Scripted providers for the models over the LLM manager: a cloud provider whose model list can be refreshed
// (or fail to be) and whose key store can refuse reads, writes or deletes, and a local provider whose
// downloader reports the states a test sets.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"
#include "KitLLM/Provider/SuperLLMProvider.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/Task.hpp"

namespace scripted_llm {

inline kivo::kit_llm::LLMModelInfo modelInfo(std::string id) {
  return kivo::kit_llm::LLMModelInfo(std::move(id), std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                                     false, true, false, std::nullopt);
}

class ScriptedProvider : public kivo::kit_llm::SuperLLMProvider {
 public:
  ScriptedProvider(std::string id, std::string name, std::vector<std::string> models, bool isLocal = false,
                   std::string description = "")
      : id_(std::move(id)), name_(std::move(name)), description_(std::move(description)), isLocal_(isLocal) {
    for (auto& model : models) models_.push_back(modelInfo(std::move(model)));
  }

  std::string id() const override { return id_; }
  kivo::kit_llm::LLMProviderInfo providerInfo() const override {
    // The first model's id is also passed on its own. An empty string takes its place when there
    // are no models, as front() on an empty vector is undefined.
    return kivo::kit_llm::LLMProviderInfo(id_, name_, description_, models_.empty() ? "" : models_.front().id,
                                          models_, isLocal_, website, std::nullopt,
                                          kivo::kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
  }
  std::vector<kivo::kit_llm::LLMModelInfo> models() const override { return models_; }
  bool supportsModelRefresh() const override { return refreshable; }
  // The attempt is counted before the scripted failure, so failed refreshes show in the count and
  // leave the model list as it was. A success appends and does not replace: with models {a} and
  // refreshedModels {b}, one refresh gives {a, b} and a second gives {a, b, b}.
  kivo::platform::async::Task<void> refreshModels() override {
    ++refreshes;
    if (refreshFailure) throw std::runtime_error(*refreshFailure);
    for (auto& model : refreshedModels) models_.push_back(modelInfo(model));
    co_return;
  }
  kivo::platform::async::Task<kivo::kit_llm::LLMResponse> send(kivo::kit_llm::LLMRequest) override {
    co_return kivo::kit_llm::LLMResponse{};
  }

  std::string apiKey() override { return key; }
  // Counts before it may throw, so refused reads are counted as well. apiKey() returns the same
  // key but neither counts nor refuses.
  std::string readAPIKey() override {
    ++keyReads;
    if (refusesReads) throw std::runtime_error("keychain did not answer");
    return key;
  }
  void saveAPIKey(const std::string& value) override {
    if (refusesWrites) throw std::runtime_error("keychain refused");
    key = value;
  }
  // With keepsKeyOnDelete set the key stays and nothing is thrown, so a caller notices the failed
  // delete only by reading the key again.
  void deleteAPIKey() override {
    if (!keepsKeyOnDelete) key.clear();
  }

  std::optional<std::string> website;
  bool refreshable = false;
  std::vector<std::string> refreshedModels;
  std::optional<std::string> refreshFailure;
  int refreshes = 0;
  std::string key;
  bool refusesWrites = false;
  bool keepsKeyOnDelete = false;
  bool refusesReads = false;
  std::atomic<int> keyReads{0};  // counted where the reads run, off the main actor

 private:
  std::string id_;
  std::string name_;
  std::string description_;
  bool isLocal_;
  std::vector<kivo::kit_llm::LLMModelInfo> models_;
};

// A local provider whose downloader hands out `state` and tells its subscribers of every publish().
class DownloadingProvider final : public ScriptedProvider, public kivo::kit_llm::LLMModelDownloadProviding {
 public:
  DownloadingProvider(std::string id, std::vector<std::string> models)
      : ScriptedProvider(std::move(id), "Local", std::move(models), true) {}

  kivo::kit_llm::LLMModelDownloadState downloadState() const override { return state; }
  kivo::kit_llm::LLMModelDownloadSubscription subscribeDownloadState(
      std::function<void(const kivo::kit_llm::LLMModelDownloadState&)> onState) override {
    // std::function has no equality between two callbacks, so the shared_ptr gives std::erase an
    // identity by which to remove exactly this subscriber.
    auto shared = std::make_shared<std::function<void(const kivo::kit_llm::LLMModelDownloadState&)>>(onState);
    subscribers.push_back(shared);
    // A new subscriber hears the current state at once, before the caller holds the subscription
    // object.
    onState(state);
    // The closure keeps a raw this, so the provider has to be alive whenever it runs.
    return kivo::kit_llm::LLMModelDownloadSubscription([this, shared] { std::erase(subscribers, shared); });
  }
  std::filesystem::path modelsDirectory() const override { return "/tmp/models"; }
  kivo::platform::async::Task<void> downloadModel(std::string modelID) override {
    calls.push_back("download " + modelID);
    co_await hold();
  }
  void pauseDownload() override { calls.push_back("pause"); }
  kivo::platform::async::Task<void> resumeDownload() override {
    calls.push_back("resume");
    co_await hold();
  }
  void cancelDownload() override {
    calls.push_back("cancel");
    // Lets a test react inside the cancel, for example by publishing a state or calling
    // finishAll().
    if (onCancel) onCancel();
  }
  // The call is logged even when the scripted failure is then thrown.
  void deleteModel(const std::string& modelID) override {
    calls.push_back("delete " + modelID);
    if (deleteFailure) throw std::runtime_error(*deleteFailure);
  }
  // A limit of 1024 is logged as "limit 1024", an absent one as "limit none".
  void setDownloadSpeedLimit(std::optional<std::int64_t> bytesPerSecond) override {
    calls.push_back("limit " + (bytesPerSecond ? std::to_string(*bytesPerSecond) : std::string("none")));
  }
  void refreshDownloadedModels() override { calls.push_back("refresh"); }

  void publish(kivo::kit_llm::LLMModelDownloadState next) {
    state = std::move(next);
    // Walks a copy of the list, since a callback may subscribe or unsubscribe and so invalidate
    // the iterators. The copied pointers also keep a callback alive that is removed during the
    // round; it is still called in that round.
    for (const auto& subscriber : std::vector(subscribers)) (*subscriber)(state);
  }

  // Ends every download and resume that is waiting.
  void finishAll() {
    // The list is emptied before the first resume, so a coroutine that waits again lands in the
    // new list and is not resumed in this round.
    for (auto& continuation : std::exchange(waiting, {})) continuation.resume();
  }

  kivo::kit_llm::LLMModelDownloadState state;
  // While set, a download or resume waits until finishAll().
  bool holds = false;
  std::vector<kivo::platform::async::Continuation<void>> waiting;
  std::function<void()> onCancel;
  std::optional<std::string> deleteFailure;
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<std::function<void(const kivo::kit_llm::LLMModelDownloadState&)>>> subscribers;

 private:
  // With holds unset this ends without suspending. Otherwise the continuation is stored and the
  // caller stays suspended until finishAll(); clearing holds alone does not release it.
  kivo::platform::async::Task<void> hold() {
    if (!holds) co_return;
    co_await kivo::platform::async::withContinuation<void>(
        [this](kivo::platform::async::Continuation<void> continuation) { waiting.push_back(continuation); });
  }
};

// Fields other than the status and the model id keep their defaults.
inline kivo::kit_llm::LLMModelDownloadState stateOf(kivo::kit_llm::LLMModelDownloadStatus status,
                                                    std::optional<std::string> modelID = std::nullopt) {
  kivo::kit_llm::LLMModelDownloadState state;
  state.status = std::move(status);
  state.modelID = std::move(modelID);
  return state;
}

}  // namespace scripted_llm
