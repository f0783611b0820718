/*
 * Boot publishes one manager as the kernel's LLMManaging service and, where a rendering service
 * exists, registers two card renderers over a shared capability. A renderer's test picks the
 * messages; its draw function then builds a view model, which starts reading the key. Shutdown
 * finds the renderers again by the same two ids.
 */
#include "PluginLLMManager/PluginLLMManager.hpp"

#include "KernelCore/KernelCoreContainer.hpp"
#include "PluginLLMManager/CustomLLMManager.hpp"
#include "PluginLLMManager/LLMManagerCapability.hpp"
#include "PluginLLMManager/LLMProviderAPIKeyMessage.hpp"
#include "PluginLLMManager/ProviderAPIKeyViewModel.hpp"
#include "PluginLLMManager/ProviderAPIKeyViews.hpp"
#include "ProviderMessageRendering/MessageRenderingProviding.hpp"

namespace kivo::plugin_llm_manager {

using provider_llm_manager::LLMManaging;
using provider_message_rendering::MessageRenderingProviding;

namespace {

// Each card is drawn over a view model of its own, made afresh at every rendering.
template <class Card>
provider_message_rendering::MessageRendererItem apiKeyRenderer(std::string id, std::int64_t order,
                                                               bool (*canRender)(const provider_message::Message&),
                                                               std::shared_ptr<LLMManagerCapability> capability) {
  // The closure shares ownership of the capability, which holds the manager weakly, so a
  // registered renderer does not extend the manager's life. The verbosity argument has no effect
  // on the card.
  return {std::move(id), order, canRender,
          [capability](const provider_message::Message& message, provider_conversation::ResponseVerbosity) {
            return ui_core::AnyView(Card{message, ProviderAPIKeyViewModel::make(
                                                      capability, message, ProviderAPIKeyViewModel::KeyOperations::keychain())});
          }};
}

}  // namespace

kernel_core::PluginMetadata PluginLLMManager::pluginMetadata() {
  return kernel_core::PluginMetadata(pluginID, "Plugin LLM Manager", "", "1.0.0", kernel_core::PluginCategory::core,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void PluginLLMManager::onBoot(kernel_core::KernelCoreContainer& kernel) {
  manager_ = std::make_shared<CustomLLMManager>();
  // The capability takes its weak reference from manager_, so the manager must exist first.
  capability_ = std::make_shared<LLMManagerCapabilityAdapter>(std::static_pointer_cast<LLMManaging>(manager_));
  // The earlier registration is removed first, so that the new manager takes its place.
  kernel.unregisterProvider<LLMManaging>();
  kernel.registerProvider<LLMManaging>(manager_);
  // Leaving here still counts as a complete boot: the manager is in service, just without the
  // cards.
  if (!kernel.hasProvider<MessageRenderingProviding>()) return;
  // The missing-key test is tried first (the higher order): a missing key's detail passes both.
  const auto rendering = kernel.resolveProvider<MessageRenderingProviding>();
  rendering->registerRenderer(apiKeyRenderer<ProviderAPIKeyMissingView>(
      missingKeyRendererID, 350, &LLMProviderAPIKeyMessage::isMissingAPIKey, capability_));
  rendering->registerRenderer(apiKeyRenderer<ProviderAPIKeyAccessFailedView>(
      accessFailedRendererID, 340, &LLMProviderAPIKeyMessage::isAPIKeyAccessFailed, capability_));
}

void PluginLLMManager::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  // Boot may have run without a rendering service, in which case there is nothing to unregister.
  if (kernel.hasProvider<MessageRenderingProviding>()) {
    const auto rendering = kernel.resolveProvider<MessageRenderingProviding>();
    rendering->unregister(missingKeyRendererID);
    rendering->unregister(accessFailedRendererID);
  }
  manager_.reset();
  capability_.reset();
}

}  // namespace kivo::plugin_llm_manager
