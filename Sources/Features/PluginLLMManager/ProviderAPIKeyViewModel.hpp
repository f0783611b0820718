#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Async/Task.hpp"
#include "PluginLLMManager/LLMManagerCapability.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::plugin_llm_manager {

// The state behind one API-key card: which provider an API-key error message is about, whether
// its key can be read, and saving a new key (verified by reading it back) or checking the Keychain
// again. Main actor; operations return at once and finish in tasks that hold the view model weakly.
//
// The field holds only what the user types: a key read from the Keychain is never put into it (a
// readable key shows as `keyIsReadable`), and a saved and verified key leaves the field empty.
class ProviderAPIKeyViewModel : public std::enable_shared_from_this<ProviderAPIKeyViewModel> {
 public:
  // The Keychain work, each awaited off the main actor.
  struct KeyOperations {
    // The stored key of a storage key, "" when there is none.
    std::function<platform::async::Task<std::string>(std::string storageKey)> read;
    // The stored key; fails when none is stored or the Keychain cannot be read.
    std::function<platform::async::Task<std::string>(std::string storageKey, std::string providerName)> resolve;
    std::function<platform::async::Task<void>(std::string storageKey, std::string key)> write;

    // VendorAPIKeyTools' operations, on the worker pool at user-initiated priority.
    static KeyOperations keychain();
  };

  enum class Property {
    apiKey,
    keyIsReadable,
    saveError,
    didSaveAPIKey,
    isChecking,
  };

  static constexpr const char* unknownReadErrorText = "The keyring returned an unknown read error.";
  static constexpr const char* verificationFailedText = "The API key could not be verified after saving.";
  static constexpr const char* genericProviderName = "LLM Provider";

  // Resolves the provider and fills the provider fields, then starts reading its key.
  static std::shared_ptr<ProviderAPIKeyViewModel> make(std::shared_ptr<LLMManagerCapability> capability,
                                                       provider_message::Message message, KeyOperations keyOperations);

  // The card's subscription to the changing fields.
  void setChangeHandler(std::function<void(Property)> handler) { changeHandler_ = std::move(handler); }

  const std::string& apiKey() const noexcept { return apiKey_; }
  // The field's binding.
  void setAPIKey(std::string key);
  bool keyIsReadable() const noexcept { return keyIsReadable_; }
  const std::optional<std::string>& saveError() const noexcept { return saveError_; }
  bool didSaveAPIKey() const noexcept { return didSaveAPIKey_; }
  bool isChecking() const noexcept { return isChecking_; }
  bool providerAvailable() const noexcept { return providerAvailable_; }
  bool requiresManualProviderSelection() const noexcept { return requiresManualProviderSelection_; }
  const std::string& providerName() const noexcept { return providerName_; }
  const std::optional<std::string>& providerWebsiteURL() const noexcept { return providerWebsiteURL_; }
  // The Keychain failure text of the access-failed card.
  const std::string& details() const noexcept { return details_; }

  // Saves the trimmed field for the message's provider and verifies it; nothing without a provider.
  void saveAPIKey();
  // Checks again whether the provider's key can be read; nothing without a provider or while a
  // check runs.
  void recheckKeychain();

  ProviderAPIKeyViewModel(std::shared_ptr<LLMManagerCapability> capability, provider_message::Message message,
                          KeyOperations keyOperations);

 private:
  struct Resolution {
    provider_llm_manager::LLMManaging::ProviderPtr provider;
    std::optional<std::string> nameFromMessage;
    bool requiresManualSelection = false;
  };

  Resolution resolveProvider() const;
  void loadKey();
  template <class T>
  void set(T& field, T value, Property property);

  std::shared_ptr<LLMManagerCapability> capability_;
  provider_message::Message message_;
  KeyOperations keyOperations_;
  std::string details_;
  std::function<void(Property)> changeHandler_;

  std::string apiKey_;
  bool keyIsReadable_ = false;
  std::optional<std::string> saveError_;
  bool didSaveAPIKey_ = false;
  bool isChecking_ = false;
  bool providerAvailable_ = false;
  bool requiresManualProviderSelection_ = false;
  std::string providerName_ = genericProviderName;
  std::optional<std::string> providerWebsiteURL_;
};

}  // namespace kivo::plugin_llm_manager
