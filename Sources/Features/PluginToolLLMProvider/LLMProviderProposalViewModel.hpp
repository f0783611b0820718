#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMProviderAPIFormat.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "PluginToolLLMProvider/LLMProviderProposal.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"

namespace kivo::plugin_tool_llm_provider {

// Switches one conversation's model; the card's way to its conversation.
class ConversationModelSelecting {
 public:
  virtual ~ConversationModelSelecting() = default;
  virtual void switchModel(const std::string& providerID, const std::optional<std::string>& model,
                           const platform::foundation::UUID& conversationID) = 0;
};

// Over the conversation manager's selectProvider.
class ConversationModelSelectionAdapter final : public ConversationModelSelecting {
 public:
  explicit ConversationModelSelectionAdapter(std::shared_ptr<provider_conversation::ConversationManaging> conversations)
      : conversations_(std::move(conversations)) {}
  void switchModel(const std::string& providerID, const std::optional<std::string>& model,
                   const platform::foundation::UUID& conversationID) override;

 private:
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
};

// The state behind one proposal card: the proposed provider as the user edits it, the API key they
// type (held in memory only), and saving it as a user-defined provider, with its key, and using it.
// The only place where a proposal is saved. Main actor; every operation reports failures through
// `phase`, in words for the user. A typed key is stored off the main actor: `phase` is saving until
// the keychain is done.
//
// Replacing a stored provider with an endpoint of another scheme, host or port needs a new key:
// the store removes the key it kept for the old endpoint, so without one typed the save is refused
// and both endpoints are named (the key never follows the provider to a new host).
class LLMProviderProposalViewModel : public ui_core::ObservableObject,
                                     public std::enable_shared_from_this<LLMProviderProposalViewModel> {
 public:
  struct Phase {
    enum class Kind { editing, saving, saved, failed };
    Kind kind = Kind::editing;
    std::string message;  // failed only

    static Phase editing() { return {}; }
    static Phase saving() { return {Kind::saving, {}}; }
    static Phase saved() { return {Kind::saved, {}}; }
    static Phase failed(std::string message) { return {Kind::failed, std::move(message)}; }
    friend bool operator==(const Phase&, const Phase&) = default;
  };

  static constexpr const char* replacementNoticeKey = "This provider already exists — saving replaces its configuration.";
  static constexpr const char* movedEndpointKey =
      "The endpoint moves from %@ to %@. The API key stored for it is removed: type the key for the new endpoint.";

  LLMProviderProposalViewModel(const LLMProviderProposal& proposal,
                               std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store,
                               std::shared_ptr<provider_llm_manager::LLMManaging> manager,
                               std::optional<platform::foundation::UUID> conversationID,
                               std::shared_ptr<ConversationModelSelecting> conversationSelection);

  const std::string& displayName() const noexcept { return displayName_; }
  const std::string& providerDescription() const noexcept { return providerDescription_; }
  const std::string& baseURL() const noexcept { return baseURL_; }
  kit_llm::LLMProviderAPIFormat apiFormat() const noexcept { return apiFormat_; }
  const std::string& defaultModel() const noexcept { return defaultModel_; }
  const std::vector<plugin_llm_manager::UserDefinedCloudModel>& models() const noexcept { return models_; }
  const std::string& websiteURL() const noexcept { return websiteURL_; }
  const std::string& pendingModelID() const noexcept { return pendingModelID_; }
  const std::string& apiKey() const noexcept { return apiKey_; }
  const Phase& phase() const noexcept { return phase_; }
  const std::string& providerID() const noexcept { return providerID_; }
  const std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore>& store() const noexcept { return store_; }

  // The card's bindings.
  void setDisplayName(std::string value);
  void setBaseURL(std::string value);
  void setAPIFormat(kit_llm::LLMProviderAPIFormat value);
  void setDefaultModel(std::string value);
  void setPendingModelID(std::string value);
  void setAPIKey(std::string value);

  // Appends the trimmed pending id as a new model (name = id, tools on) unless it is blank or
  // listed; it becomes the default when there is none. The field is emptied either way.
  void addPendingModel();
  // Removes every model with the id; a removed default becomes the first remaining model.
  void removeModel(const std::string& id);
  // What saving stores: the fields trimmed, the models as they are, the website when not blank.
  plugin_llm_manager::UserDefinedCloudProviderConfiguration makeConfiguration() const;
  // Endpoint policy, validation, identifier test, the store's save, then the typed key through the
  // new provider: saved, or failed with the reason.
  void save();
  // Selects the saved provider (its default model when listed, else the first) globally and for
  // the card's conversation; failed when it is not registered.
  void useProvider();

  // The line shown under the save row while the proposal's id names a stored provider: the notice,
  // and the two endpoints when the save moves it elsewhere. None otherwise.
  std::optional<std::string> replacementNotice() const;

 private:
  // The stored endpoint and the new one, when a stored configuration of this id has another origin.
  std::optional<std::pair<std::string, std::string>> movedEndpoint(
      const plugin_llm_manager::UserDefinedCloudProviderConfiguration& configuration) const;

  std::string displayName_;
  std::string providerDescription_;
  std::string baseURL_;
  kit_llm::LLMProviderAPIFormat apiFormat_;
  std::string defaultModel_;
  std::vector<plugin_llm_manager::UserDefinedCloudModel> models_;
  std::string websiteURL_;
  std::string pendingModelID_;
  std::string apiKey_;
  Phase phase_;

  std::string providerID_;
  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store_;
  std::shared_ptr<provider_llm_manager::LLMManaging> manager_;
  std::optional<platform::foundation::UUID> conversationID_;
  std::shared_ptr<ConversationModelSelecting> conversationSelection_;
};

}  // namespace kivo::plugin_tool_llm_provider
