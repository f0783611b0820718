/*
 * Boots and shuts down the MiniMax plugin. Boot builds one API service, hands it to the chat
 * provider and shares it with the token-plan quota, then registers the provider with the LLM
 * manager. The quota part needs a chat section as well; it creates the view model, the gate and
 * the toolbar item, and then an observer that drives them as the model selection changes. The
 * quota objects are held as members so that shutdown can stop them, while the provider itself is
 * not kept here.
 */
#include "PluginLLMProviderMiniMax/MiniMaxProviderPlugin.hpp"

#include <filesystem>
#include <optional>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KitLLM/Provider/LLMNetworkProviding.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxLocalStore.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxOpenAIProvider.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxQuotaCapability.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxSelectionGate.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanService.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanViewModel.hpp"
#include "PluginLLMProviders/CloudProviderPlugin.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::plugin_llm_provider_minimax {

using platform::log::pub;

namespace {

// Both hosts come from a single load of the settings file, with the built-in hosts given as
// defaults. Paths such as "/v1/models" are later appended as they are, so a host has to come
// without a trailing slash.
MiniMaxHosts loadHosts(const platform::log::Logger& logger, const std::string& logPrefix) {
  using plugin_llm_providers::ProviderHostSettings;
  const std::vector<std::string> entries{std::string(MiniMaxHosts::apiEntry), std::string(MiniMaxHosts::websiteEntry)};
  const auto settings = ProviderHostSettings::load(ProviderHostSettings::defaultFile(), entries, logger, logPrefix);
  MiniMaxHosts hosts;
  hosts.apiHost = *settings.host(MiniMaxHosts::apiEntry, MiniMaxHosts::defaultAPIHost);
  hosts.websiteHost = *settings.host(MiniMaxHosts::websiteEntry, MiniMaxHosts::defaultWebsiteHost);
  return hosts;
}

}  // namespace

MiniMaxProviderPlugin::MiniMaxProviderPlugin() : logger_(pluginID, "MiniMax") {}

MiniMaxProviderPlugin::~MiniMaxProviderPlugin() = default;

kernel_core::PluginMetadata MiniMaxProviderPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "MiniMax 供应商", "", "1.0.0", kernel_core::PluginCategory::llm,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void MiniMaxProviderPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  auto manager = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  // Both halves of the boot need the manager: the provider is registered with it and the quota
  // capability is made from it. Hence the return before anything is created.
  if (!manager) {
    logger_.error(pub(t()), "Failed to resolve LLMProviderManagerProviding from kernel", " ➡️ manager is nil");
    return;
  }
  // Asked without a resolve miss, as the other provider plugins do: nothing registers one.
  std::shared_ptr<kit_llm::LLMNetworkProviding> network;
  if (kernel.hasProvider<kit_llm::LLMNetworkProviding>())
    network = kernel.resolveProvider<kit_llm::LLMNetworkProviding>();
  // The provider and the quota view model share this instance, so a change to its attempts or
  // delay affects chat, model refresh and quota requests alike.
  auto service = std::make_shared<kit_llm::VendorAPIService>(std::nullopt, std::move(network), 3, 1.0,
                                                             plugin_llm_providers::CloudProviderPlugin::retrySleeper());
  auto storage = kernel.resolveProvider<provider_storage::StorageProviding>();
  auto cache = std::make_shared<MiniMaxLocalStore>();
  // The storage may be null here; the cache then keeps its list in memory only.
  cache->configure(storage);
  // Stays empty without storage, and the provider is then configured with no directory for the
  // user's models.
  std::optional<std::filesystem::path> directory;
  if (storage) directory = storage->directory(pluginID);

  const auto hosts = loadHosts(logger_, t());
  auto provider = std::make_shared<MiniMaxOpenAIProvider>(service, std::move(cache), hosts);
  // Done before the registration, so that the manager receives a provider whose user models
  // directory is already set.
  provider->configureUserModelsDirectory(directory);
  try {
    manager->registerProvider(provider);
  } catch (...) {
    // A refused registration leaves the quota wiring to run.
  }
  // Runs even when the registration above threw, and uses the same hosts, so an overridden web
  // site applies to the quota too.
  registerTokenPlanQuota(kernel, manager, service, hosts);
}

void MiniMaxProviderPlugin::registerTokenPlanQuota(kernel_core::KernelCoreContainer& kernel,
                                                   const std::shared_ptr<provider_llm_manager::LLMManaging>& manager,
                                                   const std::shared_ptr<kit_llm::VendorAPIService>& apiService,
                                                   const MiniMaxHosts& hosts) {
  const auto chatSection = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>();
  // Returning here leaves all four quota members null, which is why onShutdown tests each pointer
  // before it calls through it.
  if (!chatSection) {
    logger_.error(pub(t()), "Failed to resolve ChatSectionProviding; token plan toolbar item not registered");
    return;
  }
  // The quota is kept fresh while a MiniMax model is in use, window or not.
  tokenPlanViewModel_ =
      std::make_shared<TokenPlanViewModel>(apiService, std::string(MiniMaxOpenAIProvider::apiKeyStorageKey),
                                           hosts.websiteHost + std::string(TokenPlanService::path));
  selectionGate_ = std::make_shared<MiniMaxSelectionGate>();
  provider_chat_section::ChatSectionBarItem item;
  item.id = tokenPlanBarItemID;
  item.order = 100;
  item.scope = provider_chat_section::ChatSectionScope::global();
  item.placement = provider_chat_section::ChatSectionBarPlacement::toolbarTrailing;
  // The closure holds its own shared references to the gate and the view model, so a view can
  // still be built from a registered item whatever happens to the plugin's members. Resetting
  // those members therefore does not free the objects while the item exists.
  item.makeView = [gate = selectionGate_, model = tokenPlanViewModel_]() -> ui_core::AnyView {
    return ui_core::AnyView(TokenPlanQuotaGateView{gate, model});
  };
  std::vector<provider_chat_section::ChatSectionBarItem> items;
  items.push_back(std::move(item));
  chatSection->registerBarItems(std::move(items));

  auto conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  quotaCapability_ = MiniMaxQuotaCapabilityAdapter::make(manager, std::move(conversations));

  // The observer's callbacks hold the view model weakly, so they do not prolong its life; one that
  // runs after the model is gone finds nothing to lock and does nothing.
  std::weak_ptr<TokenPlanViewModel> weakModel = tokenPlanViewModel_;
  auto onSelect = [weakModel] {
    if (auto model = weakModel.lock()) model->refreshIfStale();
  };
  auto onDeselect = [weakModel] {
    if (auto model = weakModel.lock()) model->cancelFetch();
  };
  selectionObserver_ = std::make_shared<MiniMaxSelectionObserver>(quotaCapability_, selectionGate_, std::move(onSelect),
                                                                  std::move(onDeselect));
  // Started last, when the gate, the capability and the view model it acts on all exist.
  selectionObserver_->start();
}

void MiniMaxProviderPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // The observer is stopped first because its select callback can start a fetch; stopped later, it
  // could start a new one after cancelFetch below. The capability it was built on is stopped after
  // it.
  if (selectionObserver_) selectionObserver_->stop();
  selectionObserver_.reset();
  selectionGate_.reset();
  if (quotaCapability_) quotaCapability_->stop();
  quotaCapability_.reset();
  // Cancelled explicitly before the reset, since the toolbar item still holds a reference to the
  // view model at this point and dropping the member would not destroy it.
  if (tokenPlanViewModel_) tokenPlanViewModel_->cancelFetch();
  tokenPlanViewModel_.reset();
  // Resolved again because the plugin keeps no pointer to the chat section. The fixed item id is
  // all that is needed to remove the item, and with it the closure's references.
  if (const auto chatSection = kernel.resolveProvider<provider_chat_section::ChatSectionProviding>()) {
    chatSection->unregisterBarItem(tokenPlanBarItemID);
  }
}

}  // namespace kivo::plugin_llm_provider_minimax
