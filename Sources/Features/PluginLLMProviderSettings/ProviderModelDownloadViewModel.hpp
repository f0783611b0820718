#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Provider/LLMModelDownloadProviding.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Task.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsCapability.hpp"

namespace kivo::plugin_llm_provider_settings {

// The download state of one local provider as the model-download section shows it, with the
// section's four actions that need bookkeeping: the models asked for while another download ran
// (a display mirror of the downloader's own queue) and the error of the last action. Pausing and
// the speed limit go to the capability directly. Main actor.
class ProviderModelDownloadViewModel : public ui_core::ObservableObject {
 public:
  explicit ProviderModelDownloadViewModel(kit_llm::LLMModelDownloadState state) : downloadState_(std::move(state)) {}

  const kit_llm::LLMModelDownloadState& downloadState() const noexcept { return downloadState_; }
  const std::optional<std::string>& errorModelID() const noexcept { return errorModelID_; }
  const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
  const std::vector<std::string>& queuedModelIDs() const noexcept { return queuedModelIDs_; }

  // Reconciles the queue with the state (downloading or paused drops its model, idle empties it),
  // then publishes the state when it differs from the current one.
  void apply(const kit_llm::LLMModelDownloadState& state);
  // Queues the id when another model is downloading or paused, waits for the downloader (the whole
  // download, or the queue ahead of it), applies the re-read state, unqueues the id and reports a
  // failure of this model.
  platform::async::Task<void> download(std::string modelID, std::shared_ptr<ModelDownloadCapability> capability);
  platform::async::Task<void> resume(std::string modelID, std::shared_ptr<ModelDownloadCapability> capability);
  // Empties the queue before the downloader is told.
  void cancel(ModelDownloadCapability& capability);
  // A failing delete reports its error for the model and leaves the state as it was.
  void deleteModel(const std::string& modelID, ModelDownloadCapability& capability);

 private:
  void clearError();
  void reconcileQueue(const kit_llm::LLMModelDownloadState& state);
  void unqueue(const std::string& modelID);
  void refreshAndApply(ModelDownloadCapability& capability);
  void captureFailure(const std::string& modelID, const ModelDownloadCapability& capability);

  kit_llm::LLMModelDownloadState downloadState_;
  std::optional<std::string> errorModelID_;
  std::optional<std::string> errorMessage_;
  std::vector<std::string> queuedModelIDs_;
};

// Keeps a download model current: applies the downloader's state at once, then every state it
// publishes, moved to the main actor. Dropping the observer or cancelling ends the updates.
class ProviderModelDownloadObserver {
 public:
  ProviderModelDownloadObserver(kit_llm::LLMModelDownloadProviding& downloader,
                                std::shared_ptr<ProviderModelDownloadViewModel> viewModel);
  ~ProviderModelDownloadObserver() { cancel(); }
  ProviderModelDownloadObserver(const ProviderModelDownloadObserver&) = delete;
  ProviderModelDownloadObserver& operator=(const ProviderModelDownloadObserver&) = delete;

  void cancel();
  bool isSubscribed() const noexcept { return subscription_.has_value(); }

 private:
  // Shared with the posted deliveries, which do nothing once it is closed.
  struct Delivery {
    std::shared_ptr<ProviderModelDownloadViewModel> viewModel;
    std::atomic<bool> open{true};
  };

  std::shared_ptr<Delivery> delivery_;
  std::optional<kit_llm::LLMModelDownloadSubscription> subscription_;
};

}  // namespace kivo::plugin_llm_provider_settings
