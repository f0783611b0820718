// Running a chosen suggestion against fakes in a real kernel: each action, enabling the owning
// plugin with its toast, sending the prompt and the toast of a failed send, and a kernel gone.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"
#include "ProviderMessageSender/MessageSenderBase.hpp"
#include "ProviderPluginControl/PluginControlling.hpp"
#include "ProviderPluginManaging/DefaultPluginManager.hpp"
#include "ProviderPromptSuggestionExecutor/DefaultPromptSuggestionExecutor.hpp"
#include "ProviderRailView/RailViewProviding.hpp"
#include "ProviderToast/ToastProviding.hpp"
#include "Support/AwaitTask.hpp"

using namespace kivo::provider_prompt_suggestion;
using kivo::kernel_core::KernelCoreContainer;
using kivo::platform::foundation::UUID;
using kivo::provider_prompt_suggestion_executor::DefaultPromptSuggestionExecutor;
using kivo::provider_toast::KivoToast;
using kivo::provider_toast::KivoToastStyle;
namespace async = kivo::platform::async;
namespace sender = kivo::provider_message_sender;

namespace {

using Calls = std::vector<std::string>;

struct NamedPlugin final : kivo::kernel_core::SuperPlugin {
  std::string id() const override { return "com.example.plugin.nice"; }
  kivo::kernel_core::PluginMetadata metadata() const override {
    return kivo::kernel_core::PluginMetadata(
        id(), "Nice Plugin", "", "1.0.0", kivo::kernel_core::PluginCategory::feature,
        kivo::kernel_core::PluginStage::stable, kivo::kernel_core::PluginEnablePolicy::enabledByDefault, {});
  }
};

struct FakeControl final : kivo::provider_plugin_control::PluginControlling {
  Calls& calls;
  bool succeeds = true;
  explicit FakeControl(Calls& calls) : calls(calls) {}
  std::optional<std::string> lastErrorDescription() const override { return std::nullopt; }
  async::Task<bool> enable(std::string pluginID) override {
    calls.push_back("enable " + pluginID);
    co_return succeeds;
  }
  async::Task<bool> disable(std::string) override { co_return false; }
  bool isPluginEnabled(const std::string&) const override { return true; }
};

struct RecordingToasts final : kivo::provider_toast::ToastProviding {
  std::vector<KivoToast> shown;
  using ToastProviding::show;
  void show(const KivoToast& toast) override { shown.push_back(toast); }
  void showErrorNotice(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  void dismissErrorNotice() override {}
};

struct FakeBar final : kivo::provider_activity_bar::ActivityBarProviding {
  Calls& calls;
  explicit FakeBar(Calls& calls) : calls(calls) {}
  std::vector<kivo::provider_activity_bar::ActivityBarItem> items() const override { return {}; }
  std::optional<std::string> activeItemID() const override { return std::nullopt; }
  std::shared_ptr<kivo::provider_activity_bar::ActivityBarObserverHandle> observe(
      std::function<void(const kivo::provider_activity_bar::ActivityBarEvent&)>) override {
    return nullptr;
  }
  void setItems(std::vector<kivo::provider_activity_bar::ActivityBarItem>) override {}
  void activateItem(std::optional<std::string> id) override { calls.push_back("item " + id.value_or("none")); }
  kivo::ui_core::AnyView makeActivityBarView() override { return {}; }
};

struct FakeRail final : kivo::provider_rail_view::RailViewProviding {
  Calls& calls;
  explicit FakeRail(Calls& calls) : calls(calls) {}
  std::vector<kivo::provider_rail_view::RailTabItem> tabs() const override { return {}; }
  void setTabs(std::vector<kivo::provider_rail_view::RailTabItem>) override {}
  void activateTab(std::optional<std::string> id) override { calls.push_back("tab " + id.value_or("none")); }
  kivo::ui_core::AnyView makeRailView() override { return {}; }
};

// Records each sent text with its conversation; fails the send when told to.
struct FakeSender final : sender::MessageSenderBase {
  Calls& calls;
  std::optional<std::string> failure;
  bool cancelled = false;
  explicit FakeSender(Calls& calls) : calls(calls) {}

  async::Task<void> sendMessage(std::string content, std::optional<UUID> conversationID) override {
    calls.push_back("send " + content + (conversationID ? " to a conversation" : ""));
    if (cancelled) throw async::CancellationError();
    if (failure) throw std::runtime_error(*failure);
    co_return;
  }
  async::Task<void> sendMessage(std::string content, ImageAttachments, FileAttachments,
                                std::optional<UUID> conversationID) override {
    return sendMessage(std::move(content), conversationID);
  }
  std::optional<sender::MessageSendCommit> commitMessage(std::string, std::optional<UUID>) override {
    return std::nullopt;
  }
  std::optional<sender::MessageSendCommit> commitMessage(std::string, ImageAttachments, FileAttachments,
                                                         std::optional<UUID>) override {
    return std::nullopt;
  }
  std::optional<sender::MessageSendCommit> commitMessage(std::string, ImageAttachments, FileAttachments,
                                                         CollapsedBlocks, std::optional<UUID>) override {
    return std::nullopt;
  }
  async::Task<std::optional<sender::MessageSendCommit>> commitMessageInBackground(std::string, ImageAttachments,
                                                                                  FileAttachments,
                                                                                  std::optional<UUID>) override {
    co_return std::nullopt;
  }
  async::Task<std::optional<sender::MessageSendCommit>> commitMessageInBackground(std::string, ImageAttachments,
                                                                                  FileAttachments, CollapsedBlocks,
                                                                                  std::optional<UUID>) override {
    co_return std::nullopt;
  }
  async::Task<void> startTurn(sender::MessageSendCommit) override { co_return; }
  void cancelCurrentSend() override {}
  async::Task<kivo::provider_agent_loop::AgentLoopOutcome> resume(
      UUID, kivo::provider_agent_loop::AgentTurnResumeRequest) override {
    co_return kivo::provider_agent_loop::AgentLoopOutcome::completed();
  }
};

PromptSuggestion suggestionWith(std::optional<PromptSuggestionAction> action) {
  return PromptSuggestion("s", "Do it", "Please do it", 1, std::nullopt, std::move(action),
                          PromptSuggestionVisibility::always, PromptSuggestionStyle::standard,
                          PromptSuggestionScope::global());
}

struct SuggestionExecutorTest : ::testing::Test {
  async::ScopedMainActor main;
  Calls calls;
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>(calls);
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<FakeSender> messages = std::make_shared<FakeSender>(calls);
  DefaultPromptSuggestionExecutor executor{kernel};
  std::vector<kivo::platform::notifications::Notification> posted;
  kivo::platform::notifications::ObserverToken token =
      kivo::platform::notifications::NotificationCenter::defaultCenter().addObserver(
          "kivo.openSettings", [this](const kivo::platform::notifications::Notification& n) { posted.push_back(n); });

  void SetUp() override {
    kernel->registerPlugin(std::make_shared<NamedPlugin>());
    kernel->registerHostProvider<kivo::provider_plugin_control::PluginControlling>(control);
    kernel->registerHostProvider<kivo::provider_plugin_managing::PluginManaging>(
        kivo::provider_plugin_managing::DefaultPluginManager::make(kernel));
    kernel->registerHostProvider<kivo::provider_toast::ToastProviding>(toasts);
    kernel->registerHostProvider<kivo::provider_activity_bar::ActivityBarProviding>(std::make_shared<FakeBar>(calls));
    kernel->registerHostProvider<kivo::provider_rail_view::RailViewProviding>(std::make_shared<FakeRail>(calls));
    kernel->registerHostProvider<sender::MessageSendingProviding>(messages);
  }

  void execute(PromptSuggestion suggestion, std::function<void()> onPick = {}) {
    kivo::test::await(main, executor.execute(std::move(suggestion), std::move(onPick)));
  }
};

}  // namespace

TEST_F(SuggestionExecutorTest, OpeningSettingsPostsTheEntryAndDoesNothingElse) {
  auto suggestion = suggestionWith(PromptSuggestionAction{PromptSuggestionAction::OpenSettingsTab{"plugin-manager"}});
  suggestion.pluginID = "com.example.plugin.nice";
  suggestion.requiresEnable = true;
  execute(suggestion);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].object, nullptr);
  ASSERT_TRUE(posted[0].userInfo);
  EXPECT_EQ(posted[0].userInfo->size(), 1u);
  ASSERT_NE(posted[0].userInfoValue<std::string>("kivo.settings.entryID"), nullptr);
  EXPECT_EQ(*posted[0].userInfoValue<std::string>("kivo.settings.entryID"), "plugin-manager");
  EXPECT_TRUE(calls.empty());
}

TEST_F(SuggestionExecutorTest, PickingAFolderOnlyCallsTheCallback) {
  const auto pick = suggestionWith(PromptSuggestionAction{PromptSuggestionAction::PickProjectFolder{}});
  execute(pick);
  int picked = 0;
  execute(pick, [&] { ++picked; });
  EXPECT_EQ(picked, 1);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(posted.empty());
}

TEST_F(SuggestionExecutorTest, ActionsActivateBeforeThePromptIsSentToTheSelectedConversation) {
  struct Case {
    std::optional<PromptSuggestionAction> action;
    Calls expected;
  };
  for (const auto& c : std::vector<Case>{
           {std::nullopt, {"send Please do it"}},
           {PromptSuggestionAction{PromptSuggestionAction::ActivateRailTab{"rail"}}, {"tab rail", "send Please do it"}},
           {PromptSuggestionAction{PromptSuggestionAction::ActivatePluginEntry{"bar", "rail"}},
            {"item bar", "tab rail", "send Please do it"}}}) {
    calls.clear();
    execute(suggestionWith(c.action));
    EXPECT_EQ(calls, c.expected);
  }

  kernel->unregisterProvider<kivo::provider_activity_bar::ActivityBarProviding>();
  calls.clear();
  execute(suggestionWith(PromptSuggestionAction{PromptSuggestionAction::ActivatePluginEntry{"bar", "rail"}}));
  EXPECT_EQ(calls, (Calls{"tab rail", "send Please do it"}));
  EXPECT_TRUE(toasts->shown.empty());
}

TEST_F(SuggestionExecutorTest, EnablingTheOwnerComesFirstAndAFailureEndsTheRun) {
  auto suggestion = suggestionWith(PromptSuggestionAction{PromptSuggestionAction::ActivateRailTab{"rail"}});
  suggestion.requiresEnable = true;
  execute(suggestion);  // no plugin id: nothing to enable
  EXPECT_EQ(calls, (Calls{"tab rail", "send Please do it"}));

  suggestion.pluginID = "com.example.plugin.nice";
  calls.clear();
  execute(suggestion);
  EXPECT_EQ(calls, (Calls{"enable com.example.plugin.nice", "tab rail", "send Please do it"}));
  ASSERT_EQ(toasts->shown.size(), 1u);
  EXPECT_EQ(toasts->shown[0], (KivoToast{"Plugin Enabled", "Nice Plugin is now enabled.", KivoToastStyle::success}));

  suggestion.pluginID = "com.example.plugin.unknown";
  execute(suggestion);
  ASSERT_EQ(toasts->shown.size(), 2u);
  EXPECT_EQ(toasts->shown[1].detail, "com.example.plugin.unknown is now enabled.");

  control->succeeds = false;
  calls.clear();
  execute(suggestion);
  EXPECT_EQ(calls, (Calls{"enable com.example.plugin.unknown"}));
  EXPECT_EQ(toasts->shown.size(), 2u);

  kernel->unregisterProvider<kivo::provider_plugin_control::PluginControlling>();
  calls.clear();
  execute(suggestion);
  EXPECT_TRUE(calls.empty());
}

TEST_F(SuggestionExecutorTest, AFailedSendIsToldByAToastWhenThereIsAToastService) {
  messages->failure = "offline";
  execute(suggestionWith(std::nullopt));
  ASSERT_EQ(toasts->shown.size(), 1u);
  EXPECT_EQ(toasts->shown[0], (KivoToast{"Failed to Send Message", "offline", KivoToastStyle::error}));
  // A cancelled send is no failure: nothing is shown.
  messages->cancelled = true;
  execute(suggestionWith(std::nullopt));
  EXPECT_EQ(toasts->shown.size(), 1u);
  messages->cancelled = false;

  kernel->unregisterProvider<kivo::provider_toast::ToastProviding>();
  execute(suggestionWith(std::nullopt));
  EXPECT_EQ(toasts->shown.size(), 1u);

  kernel->unregisterProvider<sender::MessageSendingProviding>();
  calls.clear();
  execute(suggestionWith(PromptSuggestionAction{PromptSuggestionAction::ActivateRailTab{"rail"}}));
  EXPECT_EQ(calls, (Calls{"tab rail"}));
}

TEST_F(SuggestionExecutorTest, AReleasedKernelEndsEveryRunAtOnce) {
  auto shortLived = std::make_shared<KernelCoreContainer>();
  shortLived->registerHostProvider<sender::MessageSendingProviding>(messages);
  DefaultPromptSuggestionExecutor orphan{shortLived};
  shortLived.reset();
  int picked = 0;
  kivo::test::await(main,
                    orphan.execute(suggestionWith(PromptSuggestionAction{PromptSuggestionAction::PickProjectFolder{}}),
                                   [&] { ++picked; }));
  kivo::test::await(main, orphan.execute(suggestionWith(std::nullopt), {}));
  EXPECT_EQ(picked, 0);
  EXPECT_TRUE(calls.empty());
}
