#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Task.hpp"
#include "PluginLLMProviderSettings/CustomCloudProviderEditor.hpp"
#include "PluginLLMProviderSettings/ProviderModelDownloadViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsCapability.hpp"

namespace kivo::plugin_llm_provider_settings {

// The detail pane of one provider: what it is, its models and which is selected, its API key
// (saved and deleted through the provider, each checked by reading the key back), the refresh of a
// remote model list, and for a user-defined provider its removal and editor. Everything goes
// through the capability. Main actor.
//
// The model never holds a stored key's text: it learns only whether a key is stored
// (`hasStoredAPIKey`), and `apiKey` is what the user types in this pane, empty at first and again
// after each successful save or delete. A blank `apiKey` keeps the stored key.
//
// The key is read, written and deleted off the main actor, through the capability: the model is
// made with the key being read (`keyState` reading) and learns whether one is stored, or that the
// keychain could not be read, when the read is done. A read that has not begun when the pane leaves
// the screen is left out (a keychain that does not answer then holds up only the pane the user looks
// at) and made again when the pane comes back. A save or delete runs one at a time (`isChangingKey`).
class ProviderDetailViewModel : public ui_core::ObservableObject,
                                public std::enable_shared_from_this<ProviderDetailViewModel> {
 public:
  static constexpr const char* saveFailureKey =
      "Failed to save the API key. Check that the app can write to your keychain and try again.";
  static constexpr const char* saveFailureDefault = "API Key 保存失败：无法写入密钥环，请检查权限后重试。";
  static constexpr const char* deleteFailureKey = "Failed to remove the API key. It was kept in the keychain.";
  static constexpr const char* deleteFailureDefault = "API Key 删除失败：密钥环中仍保留原值。";

  // Where the stored key stands: being read, read (`hasStoredAPIKey` tells whether there is one), or
  // the keychain could not be read.
  enum class KeyState { reading, read, unreadable };

  // Subscribes to the capability's lists, so it is made shared.
  static std::shared_ptr<ProviderDetailViewModel> make(std::shared_ptr<ProviderSettingsCapability> capability,
                                                       std::string providerID,
                                                       std::shared_ptr<ProviderModelDownloadViewModel> downloadViewModel);

  const std::string& apiKey() const noexcept { return apiKey_; }
  void setAPIKey(std::string key) { publish(apiKey_, std::move(key)); }
  bool hasStoredAPIKey() const noexcept { return hasStoredAPIKey_; }
  const std::optional<std::string>& apiKeySaveError() const noexcept { return apiKeySaveError_; }
  KeyState keyState() const noexcept { return keyState_; }
  bool isChangingKey() const noexcept { return isChangingKey_; }
  bool isAPIKeyRevealed() const noexcept { return isAPIKeyRevealed_; }
  void setAPIKeyRevealed(bool revealed) { publish(isAPIKeyRevealed_, revealed); }
  bool isCustomProvider() const noexcept { return isCustomProvider_; }
  const std::string& providerID() const noexcept { return providerID_; }
  const std::string& displayName() const noexcept { return displayName_; }
  const std::string& providerDescription() const noexcept { return providerDescription_; }
  const std::optional<std::string>& websiteURL() const noexcept { return websiteURL_; }
  bool isLocal() const noexcept { return isLocal_; }
  const std::vector<kit_llm::LLMModelInfo>& models() const noexcept { return models_; }
  const std::optional<std::string>& selectedModelID() const noexcept { return selectedModelID_; }
  const std::shared_ptr<ModelDownloadCapability>& downloadCapability() const noexcept { return downloadCapability_; }
  const std::shared_ptr<ProviderModelDownloadViewModel>& downloadViewModel() const noexcept {
    return downloadViewModel_;
  }
  bool isRefreshingModels() const noexcept { return isRefreshingModels_; }
  const std::optional<std::string>& modelRefreshError() const noexcept { return modelRefreshError_; }
  const std::optional<std::string>& customProviderRemoveError() const noexcept { return customProviderRemoveError_; }

  // Writes the trimmed typed key (a blank one changes nothing: the stored key stays) and, when it
  // reads back, empties the field. Nothing while a save or delete runs.
  void saveAPIKey();
  void deleteAPIKey();
  // The pane came on screen or left it (see above).
  void keyShown();
  void keyHidden();
  bool supportsModelRefresh() const;
  // One refresh at a time; the new list arrives with the manager's models-refreshed event.
  platform::async::Task<void> refreshModels();
  void selectModel(const std::string& modelID);
  // Whether the model of this provider is the selection; a model that does not resolve never is.
  bool isModelSelected(const std::string& modelID) const;
  void removeCustomProvider();
  // The editor of this provider's configuration (empty for a provider that is not user-defined);
  // none without a store.
  std::shared_ptr<CustomCloudProviderEditor> makeEditor() const;

 private:
  ProviderDetailViewModel(std::shared_ptr<ProviderSettingsCapability> capability, std::string providerID,
                          std::shared_ptr<ProviderModelDownloadViewModel> downloadViewModel);
  void subscribe();
  void reloadProvider();
  void readKey();
  // Runs `change` (a write or a delete through the capability, with its read-back) and hands whether
  // it took to `finish`; a read-back that failed did not take.
  void changeKey(std::function<platform::async::Task<bool>()> change, std::function<void(ProviderDetailViewModel&, bool)> finish);
  // After a save or delete that took: the field empty, nothing revealed.
  void keyChanged(bool stored);

  std::string apiKey_;
  bool hasStoredAPIKey_ = false;
  std::optional<std::string> apiKeySaveError_;
  KeyState keyState_ = KeyState::reading;
  bool isChangingKey_ = false;
  bool isAPIKeyRevealed_ = false;
  bool isCustomProvider_ = false;
  std::string providerID_;
  std::string displayName_;
  std::string providerDescription_;
  std::optional<std::string> websiteURL_;
  bool isLocal_ = false;
  std::vector<kit_llm::LLMModelInfo> models_;
  std::optional<std::string> selectedModelID_;
  std::shared_ptr<ModelDownloadCapability> downloadCapability_;
  std::shared_ptr<ProviderModelDownloadViewModel> downloadViewModel_;
  bool isRefreshingModels_ = false;
  std::optional<std::string> modelRefreshError_;
  std::optional<std::string> customProviderRemoveError_;

  std::shared_ptr<ProviderSettingsCapability> capability_;
  // The running read's "still wanted" (cleared when the pane leaves the screen); none: no read runs.
  std::shared_ptr<std::atomic<bool>> readWanted_;
  bool isShown_ = true;
  SettingsSubscription customSubscription_;
  SettingsSubscription modelsSubscription_;
  SettingsSubscription selectionSubscription_;
};

}  // namespace kivo::plugin_llm_provider_settings
