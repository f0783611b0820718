/*
 * Keeps the local-model download section in step with a downloader. States arrive through `apply`,
 * either posted by the observer or re-read after an action, and pass through the queue bookkeeping
 * before they are published. Each action first clears the previous error; download and resume then
 * wait for the capability, re-read its state and only afterwards look for a failure. The observer
 * shares a small delivery record with its posted jobs, so they can outlive it.
 */
#include "PluginLLMProviderSettings/ProviderModelDownloadViewModel.hpp"

#include <algorithm>
#include <exception>

#include "Platform/Async/MainActor.hpp"

namespace kivo::plugin_llm_provider_settings {

using Kind = kit_llm::LLMModelDownloadStatus::Kind;
using platform::async::Task;

void ProviderModelDownloadViewModel::apply(const kit_llm::LLMModelDownloadState& state) {
  platform::async::assertMainActor("ProviderModelDownloadViewModel::apply");
  // Runs before the equality check because the queue can be stale while the state is not: a
  // repeated idle state is not published again, yet it still empties the queue.
  reconcileQueue(state);
  if (state == downloadState_) return;
  publish(downloadState_, state);
}

void ProviderModelDownloadViewModel::reconcileQueue(const kit_llm::LLMModelDownloadState& state) {
  if (queuedModelIDs_.empty()) return;
  switch (state.status.kind) {
    case Kind::downloading:
    case Kind::paused:
      if (state.modelID) unqueue(*state.modelID);
      break;
    case Kind::idle:
      publish(queuedModelIDs_, std::vector<std::string>());
      break;
    // Neither ending touches the queue, since the other queued models may still be waiting for
    // their turn.
    case Kind::completed:
    case Kind::failed:
      break;
  }
}

void ProviderModelDownloadViewModel::unqueue(const std::string& modelID) {
  // Without this check an absent id would still publish an identical queue to the observers.
  if (std::find(queuedModelIDs_.begin(), queuedModelIDs_.end(), modelID) == queuedModelIDs_.end()) return;
  auto rest = queuedModelIDs_;
  std::erase(rest, modelID);
  publish(queuedModelIDs_, std::move(rest));
}

void ProviderModelDownloadViewModel::clearError() {
  if (errorModelID_) publish(errorModelID_, std::nullopt);
  if (errorMessage_) publish(errorMessage_, std::nullopt);
}

void ProviderModelDownloadViewModel::refreshAndApply(ModelDownloadCapability& capability) {
  capability.refreshDownloadState();
  apply(capability.downloadState());
}

void ProviderModelDownloadViewModel::captureFailure(const std::string& modelID,
                                                    const ModelDownloadCapability& capability) {
  const auto state = capability.downloadState();
  // A failed state without a model id counts as this model's failure. One that names another model
  // is ignored: after asking for "b", a failure of "a" sets no error here.
  if (state.status.kind != Kind::failed || (state.modelID && *state.modelID != modelID)) return;
  publish(errorModelID_, modelID);
  publish(errorMessage_, state.status.message);
}

Task<void> ProviderModelDownloadViewModel::download(std::string modelID,
                                                    std::shared_ptr<ModelDownloadCapability> capability) {
  clearError();
  const auto current = capability->downloadState();
  // With "a" downloading, asking for "b" gives the queue [b], asking for "b" again leaves it so,
  // and asking for "a" adds nothing. A busy state without a model id also queues, as an empty
  // optional differs from any id.
  const bool busy = current.status.kind == Kind::downloading || current.status.kind == Kind::paused;
  if (busy && current.modelID != modelID &&
      std::find(queuedModelIDs_.begin(), queuedModelIDs_.end(), modelID) == queuedModelIDs_.end()) {
    auto queue = queuedModelIDs_;
    queue.push_back(modelID);
    publish(queuedModelIDs_, std::move(queue));
  }
  co_await capability->download(modelID);
  refreshAndApply(*capability);
  // Applying the state drops the id only while it reads downloading, paused or idle; after a
  // completed or failed one it has to be removed here.
  unqueue(modelID);
  captureFailure(modelID, *capability);
}

Task<void> ProviderModelDownloadViewModel::resume(std::string modelID,
                                                  std::shared_ptr<ModelDownloadCapability> capability) {
  clearError();
  co_await capability->resumeDownload();
  refreshAndApply(*capability);
  captureFailure(modelID, *capability);
}

void ProviderModelDownloadViewModel::cancel(ModelDownloadCapability& capability) {
  clearError();
  if (!queuedModelIDs_.empty()) publish(queuedModelIDs_, std::vector<std::string>());
  capability.cancelDownload();
  refreshAndApply(capability);
}

void ProviderModelDownloadViewModel::deleteModel(const std::string& modelID, ModelDownloadCapability& capability) {
  clearError();
  try {
    capability.deleteModel(modelID);
  } catch (const std::exception& error) {
    publish(errorModelID_, modelID);
    publish(errorMessage_, std::string(error.what()));
    return;
  }
  refreshAndApply(capability);
}

ProviderModelDownloadObserver::ProviderModelDownloadObserver(
    kit_llm::LLMModelDownloadProviding& downloader, std::shared_ptr<ProviderModelDownloadViewModel> viewModel)
    : delivery_(std::make_shared<Delivery>()) {
  delivery_->viewModel = std::move(viewModel);
  delivery_->viewModel->apply(downloader.downloadState());
  subscription_.emplace(downloader.subscribeDownloadState([delivery = delivery_](const kit_llm::LLMModelDownloadState& state) {
    // The state is captured by value because the job runs after this callback has returned. `open`
    // is tested inside the job, so one posted before a cancel but run after it does nothing.
    platform::async::MainActor::post([delivery, state] {
      if (delivery->open.load()) delivery->viewModel->apply(state);
    });
  }));
}

void ProviderModelDownloadObserver::cancel() {
  // Closed before unsubscribing, so deliveries already posted are dropped too. A second call, such
  // as the destructor's after an explicit cancel, changes nothing.
  delivery_->open.store(false);
  subscription_.reset();
}

}  // namespace kivo::plugin_llm_provider_settings
