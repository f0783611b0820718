/*
 * Runs one chosen suggestion from start to finish as a coroutine on the main actor. Opening
 * settings or picking a folder ends the run at once; other suggestions go through enabling the
 * plugin, activating its interface and sending the prompt, in that order. Both awaits sit in
 * execute(), which holds the kernel strongly from its first step to its end, while the helpers
 * look up their services at the moment of use. A send that fails becomes an error toast instead of
 * an exception for the caller.
 */
#include "ProviderPromptSuggestionExecutor/DefaultPromptSuggestionExecutor.hpp"

#include <exception>
#include <string>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/SuperPlugin.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"
#include "ProviderPluginControl/PluginControlling.hpp"
#include "ProviderPluginManaging/PluginManaging.hpp"
#include "ProviderRailView/RailViewProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderToast/ToastProviding.hpp"

namespace kivo::provider_prompt_suggestion_executor {

namespace async = platform::async;
using kernel_core::KernelCoreContainer;
using provider_prompt_suggestion::PromptSuggestion;
using provider_prompt_suggestion::PromptSuggestionAction;

namespace {

// localized() passes this name with each key, so it has to match the resource folder; otherwise
// the toasts show their keys, which are readable English.
constexpr const char* bundleName = "ProviderPromptSuggestionExecutor_ProviderPromptSuggestionExecutor.bundle";

// Without the resource folder beside the executable the keys are shown; nothing is looked up
// relative to the working directory, which for the server is the editor's project.
std::string localized(std::string_view key) {
  return localization_kit::KivoLocalization::moduleString(key, bundleName);
}

// Only announces the request: the entry id travels in the user info, and whoever observes the
// notification opens the settings.
void postOpenSettings(const std::string& entryID) {
  using provider_setting_view::SettingViewNavigation;
  platform::notifications::UserInfo userInfo;
  userInfo.emplace(SettingViewNavigation::entryIDUserInfoKey, std::string(entryID));
  platform::notifications::NotificationCenter::defaultCenter().post(SettingViewNavigation::openSettingsNotification,
                                                                    nullptr, std::move(userInfo));
}

// Handles just the actions that lead to a place in the window; execute() has already returned for
// the settings and folder actions, and no action at all is fine.
void activate(KernelCoreContainer& kernel, const std::optional<PromptSuggestionAction>& action) {
  if (!action) return;
  if (const auto* entry = action->as<PromptSuggestionAction::ActivatePluginEntry>()) {
    // The bar and the rail are looked up separately, so a kernel without one still activates the
    // other.
    if (auto bar = kernel.resolveProvider<provider_activity_bar::ActivityBarProviding>())
      bar->activateItem(entry->activityBarItemID);
    if (auto rail = kernel.resolveProvider<provider_rail_view::RailViewProviding>())
      rail->activateTab(entry->railTabID);
  } else if (const auto* tab = action->as<PromptSuggestionAction::ActivateRailTab>()) {
    if (auto rail = kernel.resolveProvider<provider_rail_view::RailViewProviding>()) rail->activateTab(tab->id);
  }
}

// The plugin's name from its metadata, or its id when the plugin manager does not know it.
std::string displayName(KernelCoreContainer& kernel, const std::string& pluginID) {
  if (auto manager = kernel.resolveProvider<provider_plugin_managing::PluginManaging>())
    if (auto plugin = manager->plugin(pluginID)) return plugin->metadata().name;
  // Also reached when the kernel has no plugin manager.
  return pluginID;
}

}  // namespace

DefaultPromptSuggestionExecutor::DefaultPromptSuggestionExecutor(std::weak_ptr<KernelCoreContainer> kernel)
    : kernel_(std::move(kernel)) {}

// Both parameters come by value because the coroutine keeps them in its frame; a reference could
// dangle once the run is suspended.
async::Task<void> DefaultPromptSuggestionExecutor::execute(PromptSuggestion suggestion,
                                                           std::function<void()> onPickProjectFolder) {
  async::assertMainActor("DefaultPromptSuggestionExecutor.execute");
  // The strong reference keeps the kernel alive across the awaits below.
  const auto kernel = kernel_.lock();
  if (!kernel) co_return;

  if (suggestion.action) {
    // These two actions replace the rest of the run: nothing is enabled and the prompt is not
    // sent.
    if (const auto* settings = suggestion.action->as<PromptSuggestionAction::OpenSettingsTab>()) {
      postOpenSettings(settings->entryID);
      co_return;
    }
    if (suggestion.action->as<PromptSuggestionAction::PickProjectFolder>()) {
      // The callback may be empty; the run then ends without doing anything.
      if (onPickProjectFolder) onPickProjectFolder();
      co_return;
    }
  }

  // A suggestion that requires enabling but names no plugin skips this block and goes on to its
  // prompt.
  if (suggestion.requiresEnable && suggestion.pluginID) {
    const auto control = kernel->resolveProvider<provider_plugin_control::PluginControlling>();
    if (!control) co_return;
    auto enabling = control->enable(*suggestion.pluginID);
    const bool enabled = co_await std::move(enabling);
    // A refused enabling ends the run before activation, so no prompt is sent for a plugin that is
    // not on.
    if (!enabled) co_return;
    if (auto toasts = kernel->resolveProvider<provider_toast::ToastProviding>()) {
      // For a plugin with id "git" and name "Git" this gives "Git is now enabled."; if the name is
      // unknown, it gives "git is now enabled."
      const auto detail = displayName(*kernel, *suggestion.pluginID) + " " + localized("is now enabled.");
      toasts->show(localized("Plugin Enabled"), detail, provider_toast::KivoToastStyle::success, std::nullopt);
    }
  }

  // Comes after the enabling because the rail ignores a tab that is not visible, and the tab may
  // only arrive with the plugin.
  activate(*kernel, suggestion.action);

  const auto sender = kernel->resolveProvider<provider_message_sender::MessageSendingProviding>();
  if (!sender) co_return;
  std::exception_ptr failure;
  try {
    // Creating the task is inside the try as well, so an exception thrown by the call itself is
    // reported like one from the await.
    auto sending = sender->sendMessage(suggestion.prompt, std::nullopt);
    co_await std::move(sending);
  } catch (...) {
    failure = std::current_exception();
  }
  // A cancelled run (the user stopped it, or the conversation went) is not a failure to report.
  if (!failure || async::isCancellationError(failure)) co_return;
  std::string description;
  // Rethrowing is how the stored exception gets its type back, so that what() can be read.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    description = error.what();
  } catch (...) {
    description = "Unknown error";
  }
  if (auto toasts = kernel->resolveProvider<provider_toast::ToastProviding>())
    toasts->show(localized("Failed to Send Message"), description, provider_toast::KivoToastStyle::error, std::nullopt);
}

}  // namespace kivo::provider_prompt_suggestion_executor
