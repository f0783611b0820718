/*
 * Assembles the ordered plugin list that the headless server's kernel boots from. The manifest's
 * makePlugins closure calls into it, so the list is built when that closure runs and not when the
 * manifest is made. Two conditions shape the result: whether storage could be created, which also
 * decides on plan storage, and whether the cloud catalogue holds the OpenAI entry that three other
 * provider plugins are placed around. Position carries meaning, so an entry should not be moved
 * without checking what has to boot before it.
 */
#include "FactoryKivoACP/PluginFactory.hpp"

#include "PluginACP/PluginACP.hpp"
#include "PluginAgentLoop/PluginAgentLoop.hpp"
#include "PluginAgentLoopRetry/AgentLoopRetryPlugin.hpp"
#include "PluginAgentPlanStorage/AgentPlanStoragePlugin.hpp"
#include "PluginAgentRules/AgentRulesPlugin.hpp"
#include "PluginAgentTempStorage/AgentTempStoragePlugin.hpp"
#include "PluginAskUser/AskUserPlugin.hpp"
#include "PluginCommand/CommandPlugin.hpp"
#include "PluginConversationManager/ConversationManagerPlugin.hpp"
#include "PluginConversationPendingMessage/ConversationPendingMessagePlugin.hpp"
#include "PluginConversationState/ConversationStatePlugin.hpp"
#include "PluginConversationTitle/ConversationTitlePlugin.hpp"
#include "PluginDocxRead/DocxReadPlugin.hpp"
#include "PluginFileLog/FileLogPlugin.hpp"
#include "PluginLLMContext/LLMContextPlugin.hpp"
#include "PluginLLMManager/PluginLLMManager.hpp"
#include "PluginLLMProviderCommandCode/CommandCodeProviderPlugin.hpp"
#include "PluginLLMProviderMLX/MLXProviderPlugin.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxProviderPlugin.hpp"
#include "PluginLLMProviderOpenCode/OpenCodeProviderPlugin.hpp"
#include "PluginLLMProviderSettings/LLMProviderSettingsPlugin.hpp"
#include "PluginLLMProviders/CloudProviderPlugin.hpp"
#include "PluginMCP/MCPPlugin.hpp"
#include "PluginMessageManager/MessageManagerPlugin.hpp"
#include "PluginMessageSender/MessageSenderPlugin.hpp"
#include "PluginModelSelector/ModelSelectorPlugin.hpp"
#include "PluginPluginManager/PluginManagerPlugin.hpp"
#include "PluginSkill/SkillPlugin.hpp"
#include "PluginStorage/StorageSuperPlugin.hpp"
#include "PluginToast/ToastSuperPlugin.hpp"
#include "PluginToolLLMProvider/PluginLLMProviderToolPlugin.hpp"
#include "PluginToolManager/PluginToolManager.hpp"
#include "PluginWebFetch/WebFetchPlugin.hpp"
#include "PluginWebSearch/WebSearchPlugin.hpp"
#include "TerminalPlugin/TerminalPlugin.hpp"

namespace kivo::factory_kivo_acp {

// Keeps nothing between calls: the list is local, and the plugins made here with make_shared are
// new objects in every call, so two kernels built from one factory do not share them.
PluginList ACPPluginFactory::makePlugins() const {
  PluginList plugins;
  auto storage = plugin_storage::StorageSuperPlugin::makeIfAvailable();
  // Noted before the next line moves the pointer away. A moved-from smart pointer is null, so
  // testing storage itself further down would drop the plan storage even when storage exists.
  const bool hasStorage = storage != nullptr;
  if (storage) plugins.push_back(std::move(storage));
  // Stands second with storage and first without it, so no entry has a fixed index.
  plugins.push_back(std::make_shared<plugin_file_log::FileLogPlugin>());
  plugins.push_back(std::make_shared<plugin_command::CommandPlugin>(plugin_command::CommandPlugin::pluginID));
  plugins.push_back(std::make_shared<plugin_toast::ToastSuperPlugin>(plugin_toast::ToastSuperPlugin::pluginID));
  plugins.push_back(std::make_shared<plugin_llm_manager::PluginLLMManager>());
  plugins.push_back(std::make_shared<plugin_tool_manager::PluginToolManager>());
  plugins.push_back(std::make_shared<plugin_message_manager::MessageManagerPlugin>());
  // Same order as the message manager and after it in the list, so it boots over the stored messages.
  plugins.push_back(std::make_shared<plugin_llm_context::LLMContextPlugin>());
  plugins.push_back(std::make_shared<plugin_agent_loop::PluginAgentLoop>());
  plugins.push_back(std::make_shared<plugin_agent_loop_retry::AgentLoopRetryPlugin>());
  plugins.push_back(std::make_shared<plugin_message_sender::MessageSenderPlugin>());
  plugins.push_back(std::make_shared<plugin_conversation_manager::ConversationManagerPlugin>());
  plugins.push_back(std::make_shared<plugin_conversation_state::ConversationStatePlugin>());
  plugins.push_back(std::make_shared<plugin_conversation_title::ConversationTitlePlugin>());
  plugins.push_back(std::make_shared<plugin_conversation_pending_message::ConversationPendingMessagePlugin>());
  // The manifest names its state store plugin by a literal id in makeManifest, which does not
  // follow a change of the id passed here.
  plugins.push_back(std::make_shared<plugin_plugin_manager::PluginManagerPlugin>(
      plugin_plugin_manager::PluginManagerPlugin::defaultPluginID,
      plugin_plugin_manager::PluginManagerPlugin::EntryVisibility::onlyWhenConfigurablePluginsExist,
      kernel_core::PluginEnablePolicy::required));
  plugins.push_back(std::make_shared<plugin_llm_provider_settings::LLMProviderSettingsPlugin>());
  plugins.push_back(std::make_shared<plugin_tool_llm_provider::PluginLLMProviderToolPlugin>());
  plugins.push_back(std::make_shared<plugin_model_selector::ModelSelectorPlugin>());
  plugins.push_back(std::make_shared<plugin_web_fetch::WebFetchPlugin>());
  plugins.push_back(std::make_shared<plugin_web_search::WebSearchPlugin>());
  plugins.push_back(std::make_shared<plugin_docx_read::DocxReadPlugin>());
  plugins.push_back(std::make_shared<terminal_plugin::TerminalPlugin>());
  plugins.push_back(std::make_shared<plugin_agent_temp_storage::AgentTempStoragePlugin>());
  plugins.push_back(std::make_shared<plugin_ask_user::AskUserPlugin>());
  // The plan storage needs the storage plugin, which may be missing; without it the server boots
  // without plan tools.
  if (hasStorage) plugins.push_back(std::make_shared<plugin_agent_plan_storage::AgentPlanStoragePlugin>());
  // The provider plugins of their own modules stand among the catalogue's plugins, in the list's
  // alphabetical place: MiniMax before OpenAI, OpenCode and CommandCode after it.
  for (auto& provider : plugin_llm_providers::CloudProviderPlugin::makeAll()) {
    // A copy, because the id is compared again after provider has been moved into the list and is
    // null.
    const std::string id = provider->id();
    // For a catalogue of A, openai, B the list receives A, MiniMax, openai, OpenCode, CommandCode,
    // B. A catalogue without the openai id adds none of the three, since no other line here
    // appends them.
    if (id == "com.vorlane.kivo.plugin.llm-provider.openai")
      plugins.push_back(std::make_shared<plugin_llm_provider_minimax::MiniMaxProviderPlugin>());
    plugins.push_back(std::move(provider));
    if (id == "com.vorlane.kivo.plugin.llm-provider.openai") {
      plugins.push_back(std::make_shared<plugin_llm_provider_open_code::OpenCodeProviderPlugin>());
      plugins.push_back(std::make_shared<plugin_llm_provider_command_code::CommandCodeProviderPlugin>());
    }
  }
  // After the boot, runACPServer looks this plugin up as "acp", hands it the transport and starts
  // it; without it the start ends in pluginNotFound. The startup transport is built from the same
  // default configuration, so a change to one concerns the other.
  plugins.push_back(std::make_shared<plugin_acp::PluginACP>(plugin_acp::ACPConfig::defaultConfig(), false));
  // The wind-down finds this plugin by its pluginID to give up servers still connecting, and skips
  // that step when it is absent.
  plugins.push_back(std::make_shared<plugin_mcp::MCPPlugin>());
  plugins.push_back(std::make_shared<plugin_llm_provider_mlx::MLXProviderPlugin>());
  plugins.push_back(std::make_shared<plugin_agent_rules::AgentRulesPlugin>());
  plugins.push_back(std::make_shared<plugin_skill::SkillPlugin>());
  return plugins;
}

}  // namespace kivo::factory_kivo_acp
