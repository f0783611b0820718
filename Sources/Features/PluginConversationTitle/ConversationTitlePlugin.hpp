#pragma once

#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginConversationTitle/ConversationTitleHeader.hpp"
#include "PluginConversationTitle/TitleService.hpp"

namespace kivo::plugin_conversation_title {

// Wires the three title features into the kernel: the automatic title service with its backfill
// (off in the headless server), the agent tool "update_conversation_title", and the title line of
// the chat header. Boot stops, with a log line, at the first of the chat section, conversation,
// message and LLM services that is missing; shutdown takes out whatever it finds.
class ConversationTitlePlugin final : public kernel_core::SuperPlugin,
                                      public logging_kit::SuperLog<ConversationTitlePlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.conversation-title";
  static std::string headerItemID() { return std::string(pluginID) + ".header"; }

  std::string id() const override { return pluginID; }
  int order() const override { return 77; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<TitleService>& autoTitleService() const noexcept { return autoTitleService_; }
  const std::shared_ptr<ConversationTitleViewModel>& headerViewModel() const noexcept { return headerViewModel_; }
  const std::shared_ptr<ConversationTitleHeaderObserver>& headerObserver() const noexcept { return headerObserver_; }

 private:
  std::shared_ptr<TitleService> autoTitleService_;
  std::shared_ptr<ConversationTitleViewModel> headerViewModel_ = std::make_shared<ConversationTitleViewModel>();
  std::shared_ptr<ConversationTitleHeaderObserver> headerObserver_;
};

}  // namespace kivo::plugin_conversation_title
