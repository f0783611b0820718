/*
 * Holds the edited proposal and turns it into a stored provider. Setters keep the raw text, and
 * makeConfiguration trims it into the one configuration that both the replacement notice and save
 * work from. Save runs its checks first, then writes the configuration, and writes a typed key
 * last, through the provider the manager then has. That last step ends asynchronously, so the
 * phase stays saving until it is done. Using the provider is a separate step that needs it to be
 * registered with the manager.
 */
#include "PluginToolLLMProvider/LLMProviderProposalViewModel.hpp"

#include <algorithm>
#include <utility>

#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginLLMManager/UserDefinedCloudProvider.hpp"
#include "PluginToolLLMProvider/ProviderEndpointPolicy.hpp"
#include "PluginToolLLMProvider/ToolLLMProviderLocalization.hpp"

namespace kivo::plugin_tool_llm_provider {

using kit_llm::LLMProviderAPIFormat;
using localization_kit::KivoLocalization;
using platform::unicode::trimWhitespaceAndNewlines;
using plugin_llm_manager::URLOrigin;
using plugin_llm_manager::UserDefinedCloudModel;
using plugin_llm_manager::UserDefinedCloudProviderConfiguration;
using provider_llm_manager::ModelSelectionReason;

// Only forwards, so the conversation manager given to the constructor must not be null.
void ConversationModelSelectionAdapter::switchModel(const std::string& providerID,
                                                    const std::optional<std::string>& model,
                                                    const platform::foundation::UUID& conversationID) {
  conversations_->selectProvider(providerID, model, conversationID);
}

// The key and the pending id start empty and the phase starts as editing; nothing in a proposal
// can set them. Store and manager may be null: without a store save fails, without a manager a
// typed key cannot be stored and useProvider fails.
LLMProviderProposalViewModel::LLMProviderProposalViewModel(
    const LLMProviderProposal& proposal, std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store,
    std::shared_ptr<provider_llm_manager::LLMManaging> manager, std::optional<platform::foundation::UUID> conversationID,
    std::shared_ptr<ConversationModelSelecting> conversationSelection)
    : displayName_(proposal.displayName),
      providerDescription_(proposal.providerDescription),
      baseURL_(proposal.baseURL),
      apiFormat_(proposal.apiFormat()),
      defaultModel_(proposal.defaultModel),
      models_(proposal.models),
      websiteURL_(proposal.websiteURLString.value_or("")),
      providerID_(proposal.id),
      store_(std::move(store)),
      manager_(std::move(manager)),
      conversationID_(conversationID),
      conversationSelection_(std::move(conversationSelection)) {}

// The setters do not trim, since that would take away the space in "My " while the user is still
// typing "My Host".
void LLMProviderProposalViewModel::setDisplayName(std::string value) { publish(displayName_, std::move(value)); }
void LLMProviderProposalViewModel::setBaseURL(std::string value) { publish(baseURL_, std::move(value)); }
void LLMProviderProposalViewModel::setAPIFormat(LLMProviderAPIFormat value) { publish(apiFormat_, value); }
void LLMProviderProposalViewModel::setDefaultModel(std::string value) { publish(defaultModel_, std::move(value)); }
void LLMProviderProposalViewModel::setPendingModelID(std::string value) { publish(pendingModelID_, std::move(value)); }
void LLMProviderProposalViewModel::setAPIKey(std::string value) { publish(apiKey_, std::move(value)); }

void LLMProviderProposalViewModel::addPendingModel() {
  const auto id = trimWhitespaceAndNewlines(pendingModelID_);
  if (id.empty()) return;
  // The comparison is exact, so ids that differ only in case count as two models.
  const bool listed = std::any_of(models_.begin(), models_.end(), [&](const auto& model) { return model.id == id; });
  if (!listed) {
    // Changes are made on a copy and handed to publish, because editing the member in place would
    // bypass the notification.
    auto models = models_;
    models.push_back(UserDefinedCloudModel{.id = id, .displayName = id, .supportsTools = true});
    publish(models_, std::move(models));
    if (defaultModel_.empty()) publish(defaultModel_, id);
  }
  publish(pendingModelID_, std::string());
}

void LLMProviderProposalViewModel::removeModel(const std::string& id) {
  auto models = models_;
  std::erase_if(models, [&](const auto& model) { return model.id == id; });
  publish(models_, std::move(models));
  // With models a and b and default a, removing a makes b the default; removing b as well leaves
  // it empty. This must follow the publish above, so that the first entry is taken from the
  // shortened list.
  if (defaultModel_ == id) publish(defaultModel_, models_.empty() ? std::string() : models_.front().id);
}

UserDefinedCloudProviderConfiguration LLMProviderProposalViewModel::makeConfiguration() const {
  // A website of spaces only is stored as none, not as an empty string.
  const auto website = trimWhitespaceAndNewlines(websiteURL_);
  return UserDefinedCloudProviderConfiguration::make(
      providerID_, trimWhitespaceAndNewlines(displayName_), trimWhitespaceAndNewlines(providerDescription_),
      trimWhitespaceAndNewlines(baseURL_), apiFormat_, trimWhitespaceAndNewlines(defaultModel_), models_,
      website.empty() ? std::nullopt : std::optional<std::string>(website));
}

std::optional<std::pair<std::string, std::string>> LLMProviderProposalViewModel::movedEndpoint(
    const UserDefinedCloudProviderConfiguration& configuration) const {
  // The stored record is reached through a pointer into the store, so both endpoints are copied
  // into the result. Without a store or a stored record there is nothing to move from.
  const auto* stored = store_ ? store_->configuration(configuration.id) : nullptr;
  // Origins are compared, not whole addresses: a change of path alone is no move and needs no new
  // key.
  if (!stored || URLOrigin::parse(stored->baseURL) == URLOrigin::parse(configuration.baseURL)) return std::nullopt;
  return std::pair(stored->baseURL, configuration.baseURL);
}

std::optional<std::string> LLMProviderProposalViewModel::replacementNotice() const {
  if (!store_ || !store_->containsConfiguration(providerID_)) return std::nullopt;
  auto notice = toolLLMProviderLocalized(replacementNoticeKey);
  if (const auto moved = movedEndpoint(makeConfiguration())) {
    notice += "\n" + KivoLocalization::fillingPlaceholders(toolLLMProviderLocalized(movedEndpointKey),
                                                           {moved->first, moved->second});
  }
  return notice;
}

void LLMProviderProposalViewModel::save() {
  // The key write may still be running after save() has returned, so a second call in that time
  // must not start another.
  if (phase_.kind == Phase::Kind::saving) return;
  const auto fail = [this](std::string message) { publish(phase_, Phase::failed(std::move(message))); };
  if (!store_) return fail(toolLLMProviderLocalized("The provider service is unavailable."));
  // Taken once, so the values that are checked are the ones that are stored.
  const auto configuration = makeConfiguration();
  try {
    ProviderEndpointPolicy::validate(configuration.baseURL);
  } catch (const ProviderEndpointPolicyError& error) {
    return fail(error.userMessage());
  }
  try {
    (void)configuration.validated();
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  if (manager_) {
    const auto present = manager_->provider(providerID_);
    // A provider of the user-defined kind may be replaced under its id; one of another kind keeps
    // it. Without a manager this test is skipped.
    if (present && !dynamic_cast<const plugin_llm_manager::UserDefinedCloudProvider*>(present.get())) {
      return fail(KivoLocalization::fillingPlaceholders(
          toolLLMProviderLocalized("The identifier '%@' is already used by another provider."), {providerID_}));
    }
  }
  const auto key = trimWhitespaceAndNewlines(apiKey_);
  // Must come before the store's save: afterwards the stored endpoint is the new one and no move
  // would be seen.
  if (const auto moved = movedEndpoint(configuration); moved && key.empty()) {
    return fail(KivoLocalization::fillingPlaceholders(toolLLMProviderLocalized(movedEndpointKey),
                                                      {moved->first, moved->second}));
  }

  // Every path from here must publish saved or failed, because the test at the top refuses further
  // saves while the phase is saving.
  publish(phase_, Phase::saving());
  try {
    store_->save(configuration);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
  // Brings the field in line with the default that was stored, for example without the spaces
  // around it.
  publish(defaultModel_, configuration.defaultModel);
  if (key.empty()) {
    publish(phase_, Phase::saved());
    return;
  }
  auto keyFailure =
      toolLLMProviderLocalized("The provider was saved, but the API key could not be stored. Please try again.");
  // Asked for again after the save, since a new provider did not exist at the earlier lookup. If
  // there is none, the configuration is already stored, and the message says so.
  auto provider = manager_ ? manager_->provider(providerID_) : nullptr;
  if (!provider) return fail(std::move(keyFailure));
  // The key goes to the keychain off the main actor; the card shows that it is saving meanwhile.
  platform::async::spawn([weak = weak_from_this(), provider = std::move(provider), key,
                          keyFailure = std::move(keyFailure)]() -> platform::async::Task<void> {
    // Only success or failure is remembered; the user sees the prepared message, not the cause.
    bool stored = true;
    try {
      auto write = [provider, key] { provider->saveAPIKey(key); };
      co_await kit_llm::VendorAPIKeyTools::onUserKeyQueue(std::move(write));
    } catch (...) {
      stored = false;
    }
    // The card may have gone during the write. The write does not depend on it, as the task holds
    // its own provider and key; only the phase change is dropped.
    const auto self = weak.lock();
    if (!self) co_return;
    if (!stored) {
      self->publish(self->phase_, Phase::failed(keyFailure));
      co_return;
    }
    // The typed key is cleared only after it was stored. After a failure it stays in the field, so
    // saving again retries with it.
    self->publish(self->apiKey_, std::string());
    self->publish(self->phase_, Phase::saved());
  });
}

void LLMProviderProposalViewModel::useProvider() {
  if (!manager_ || !manager_->provider(providerID_)) {
    publish(phase_, Phase::failed(toolLLMProviderLocalized("The provider is not available yet.")));
    return;
  }
  const auto preferred = trimWhitespaceAndNewlines(defaultModel_);
  std::optional<std::string> model;
  // With models a and b, a default of " b " selects b and an unlisted "c" selects a; with no
  // models, none is passed on.
  if (std::any_of(models_.begin(), models_.end(), [&](const auto& entry) { return entry.id == preferred; })) {
    model = preferred;
  } else if (!models_.empty()) {
    model = models_.front().id;
  }
  // The global selection comes first; the conversation then gets the same model, if the card has
  // both a conversation and a way to switch it.
  manager_->select(providerID_, model, ModelSelectionReason::userSelected);
  if (conversationID_ && conversationSelection_) conversationSelection_->switchModel(providerID_, model, *conversationID_);
}

}  // namespace kivo::plugin_tool_llm_provider
