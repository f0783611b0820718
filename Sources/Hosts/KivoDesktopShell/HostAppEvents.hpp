#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_desktop {

// The desktop application's lifecycle announcements and the requests anyone may send to its
// status item, all on the default notification centre. The lifecycle names carry no user info and
// take an optional object; the requests are posted without object.
struct HostAppEvents {
  static constexpr const char* applicationDidFinishLaunching = "applicationDidFinishLaunching";
  static constexpr const char* applicationWillTerminate = "applicationWillTerminate";
  static constexpr const char* applicationDidBecomeActive = "applicationDidBecomeActive";
  static constexpr const char* applicationDidResignActive = "applicationDidResignActive";
  // "isActive" (bool), "source" (std::string).
  static constexpr const char* requestStatusBarAppearanceUpdate = "requestStatusBarAppearanceUpdate";
  // "uploadSpeed", "downloadSpeed" (double), "source" (std::string).
  static constexpr const char* requestStatusBarSpeedUpdate = "requestStatusBarSpeedUpdate";
  // "isActive" (bool), and "type" (std::string) only when a type is given.
  static constexpr const char* requestBreakReminderStatusUpdate = "requestBreakReminderStatusUpdate";

  static void postApplicationDidFinishLaunching(const void* object = nullptr);
  static void postApplicationWillTerminate(const void* object = nullptr);
  static void postApplicationDidBecomeActive(const void* object = nullptr);
  static void postApplicationDidResignActive(const void* object = nullptr);
  static void postStatusBarAppearanceUpdate(bool isActive, const std::string& source);
  static void postStatusBarSpeedUpdate(double uploadSpeed, double downloadSpeed, const std::string& source);
  static void postBreakReminderStatusUpdate(bool isActive, const std::optional<std::string>& type = std::nullopt);

  // Observers of one name from any sender, kept while the token lives. A notification posted on
  // another thread reaches the action on the main actor. The appearance observer (the status
  // item's) takes only requests with a Boolean "isActive" and a text "source"; the speed observer
  // only updates that carry both speeds as numbers; the break-reminder observer only those with a
  // Boolean "isActive" (a "type" that is missing or no text is passed as none).
  using Action = std::function<void()>;
  using AppearanceAction = std::function<void(bool isActive, const std::string& source)>;
  using SpeedAction = std::function<void(double uploadSpeed, double downloadSpeed)>;
  using BreakReminderAction = std::function<void(bool isActive, std::optional<std::string> type)>;
  [[nodiscard]] static platform::notifications::ObserverToken observe(const char* lifecycleName, Action action);
  [[nodiscard]] static platform::notifications::ObserverToken observeStatusBarAppearanceUpdate(AppearanceAction action);
  [[nodiscard]] static platform::notifications::ObserverToken observeStatusBarSpeedUpdate(SpeedAction action);
  [[nodiscard]] static platform::notifications::ObserverToken observeBreakReminderStatusUpdate(BreakReminderAction action);

  // The same observers bound to a view: observing while the view is in the tree, running the
  // action of the view's latest evaluation.
  static ui_core::AnyView onApplicationDidFinishLaunching(ui_core::AnyView view, Action action);
  static ui_core::AnyView onApplicationWillTerminate(ui_core::AnyView view, Action action);
  static ui_core::AnyView onApplicationDidBecomeActive(ui_core::AnyView view, Action action);
  static ui_core::AnyView onApplicationDidResignActive(ui_core::AnyView view, Action action);
  static ui_core::AnyView onStatusBarSpeedUpdate(ui_core::AnyView view, SpeedAction action);
  static ui_core::AnyView onBreakReminderStatusUpdate(ui_core::AnyView view, BreakReminderAction action);
};

}  // namespace kivo::kivo_desktop
