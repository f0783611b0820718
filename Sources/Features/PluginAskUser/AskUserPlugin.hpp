#pragma once
// Puts ask_user into the kernel: at boot it registers the tool, hands the message sender to the
// answer bridge and contributes the chat column's pending-question section; at shutdown it takes
// both back.

#include <memory>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::plugin_ask_user {

class AskUserChatViewModel;

class AskUserPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<AskUserPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.ask-user";
  static constexpr int pluginOrder = 88;
  static constexpr const char* sectionID = "com.vorlane.kivo.plugin.ask-user.pending-question";

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<AskUserChatViewModel>& chatViewModel() const noexcept { return chatViewModel_; }

 private:
  std::shared_ptr<AskUserChatViewModel> chatViewModel_;
};

}  // namespace kivo::plugin_ask_user
