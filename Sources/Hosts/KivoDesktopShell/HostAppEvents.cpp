/*
 * Sends and receives the application's lifecycle and status-item messages over the default
 * notification centre. The post methods pack typed values into user info; on the receiving side an
 * adapter unpacks them for a typed action and drops messages that lack what it needs, and
 * observeOnMain brings the call to the main actor. The view bindings use the same adapters but
 * keep token and handler in the state of an EventObserverView node. User-info keys are literals on
 * both sides, so a key or its value type must be changed in the post method and the adapter
 * together.
 */
#include "KivoDesktopShell/HostAppEvents.hpp"

#include <memory>
#include <utility>

#include "KivoUICore/ViewContext.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_desktop {

namespace notifications = platform::notifications;
using Handler = std::function<void(const notifications::Notification&)>;

namespace {

notifications::NotificationCenter& center() { return notifications::NotificationCenter::defaultCenter(); }

// The handler on the main actor: at once when posted there, else on its next turn.
notifications::ObserverToken observeOnMain(const char* name, Handler handler) {
  return center().addObserver(std::string(name), [handler = std::move(handler)](const notifications::Notification& n) {
    // On the main actor the handler runs inside the post call, so its effects are in place when
    // the poster continues.
    if (platform::async::MainActor::isCurrent()) {
      handler(n);
      return;
    }
    // Handler and notification are copied because the block runs after this delivery has returned.
    // A block already queued owns its handler and still runs if the token is cancelled meanwhile.
    platform::async::MainActor::post([handler, n] { handler(n); });
  });
}

Handler lifecycleHandler(HostAppEvents::Action action) {
  return [action = std::move(action)](const notifications::Notification&) {
    // An empty action is skipped, since calling an empty std::function throws.
    if (action) action();
  };
}

Handler appearanceHandler(HostAppEvents::AppearanceAction action) {
  return [action = std::move(action)](const notifications::Notification& n) {
    const auto* isActive = n.userInfoValue<bool>("isActive");
    const auto* source = n.userInfoValue<std::string>("source");
    // Both values are required: a request with "isActive" but no "source" is dropped without a
    // call.
    if (isActive && source && action) action(*isActive, *source);
  };
}

Handler speedHandler(HostAppEvents::SpeedAction action) {
  return [action = std::move(action)](const notifications::Notification& n) {
    const auto* upload = n.userInfoValue<double>("uploadSpeed");
    const auto* download = n.userInfoValue<double>("downloadSpeed");
    // A message with only one of the speeds is dropped rather than filled up with zero. The
    // "source" that is posted along is not handed on.
    if (upload && download && action) action(*upload, *download);
  };
}

Handler breakReminderHandler(HostAppEvents::BreakReminderAction action) {
  return [action = std::move(action)](const notifications::Notification& n) {
    const auto* isActive = n.userInfoValue<bool>("isActive");
    // Only "isActive" is required here; a missing "type" still leads to a call, with none in its
    // place.
    if (!isActive || !action) return;
    const auto* type = n.userInfoValue<std::string>("type");
    action(*isActive, type ? std::optional(*type) : std::nullopt);
  };
}

// Observes one name while the view's node lives; the handler is the one of the latest evaluation.
struct EventObserverView {
  // What a view's node keeps between evaluations: the token holds the observation, and the handler
  // can be exchanged without touching it.
  struct Registration {
    Handler handler;
    notifications::ObserverToken token;
  };

  ui_core::AnyView content;
  const char* name;
  Handler handler;

  ui_core::AnyView body(ui_core::ViewContext& context) const {
    // This relies on state() giving back the same Registration at each evaluation of a node; the
    // one made here is only the initial value.
    const auto registration = context.state(std::make_shared<Registration>()).get();
    // Replaced at every evaluation, before the token is checked, so an existing observation calls
    // the new handler without subscribing again.
    registration->handler = handler;
    // Only the first evaluation subscribes. Without this test each evaluation would replace the
    // token and observe anew.
    if (!registration->token.isActive()) {
      // The registration owns the token, and the token's observer owns this lambda. A shared
      // pointer here would close a cycle and keep the observation alive after the node is gone.
      std::weak_ptr<Registration> weak = registration;
      registration->token = observeOnMain(name, [weak](const notifications::Notification& n) {
        // A call queued for the main actor may arrive after the node has gone; the lock then fails
        // and nothing runs.
        if (const auto self = weak.lock(); self && self->handler) self->handler(n);
      });
    }
    return content;
  }
};

ui_core::AnyView bind(ui_core::AnyView view, const char* name, Handler handler) {
  return ui_core::AnyView(EventObserverView{std::move(view), name, std::move(handler)});
}

}  // namespace

void HostAppEvents::postApplicationDidFinishLaunching(const void* object) { center().post(applicationDidFinishLaunching, object); }
void HostAppEvents::postApplicationWillTerminate(const void* object) { center().post(applicationWillTerminate, object); }
void HostAppEvents::postApplicationDidBecomeActive(const void* object) { center().post(applicationDidBecomeActive, object); }
void HostAppEvents::postApplicationDidResignActive(const void* object) { center().post(applicationDidResignActive, object); }

void HostAppEvents::postStatusBarAppearanceUpdate(bool isActive, const std::string& source) {
  // The values are stored as bool and std::string, the types appearanceHandler asks for.
  center().post(requestStatusBarAppearanceUpdate, nullptr, notifications::UserInfo{{"isActive", isActive}, {"source", source}});
}

void HostAppEvents::postStatusBarSpeedUpdate(double uploadSpeed, double downloadSpeed, const std::string& source) {
  center().post(requestStatusBarSpeedUpdate, nullptr,
                notifications::UserInfo{{"uploadSpeed", uploadSpeed}, {"downloadSpeed", downloadSpeed}, {"source", source}});
}

void HostAppEvents::postBreakReminderStatusUpdate(bool isActive, const std::optional<std::string>& type) {
  notifications::UserInfo info{{"isActive", isActive}};
  // Without a type the key is left out instead of being sent empty, so the observer's action
  // receives std::nullopt.
  if (type) info.emplace("type", *type);
  center().post(requestBreakReminderStatusUpdate, nullptr, std::move(info));
}

// The name is not checked against the lifecycle constants, and the action learns nothing of the
// sender or the user info.
notifications::ObserverToken HostAppEvents::observe(const char* lifecycleName, Action action) {
  return observeOnMain(lifecycleName, lifecycleHandler(std::move(action)));
}
notifications::ObserverToken HostAppEvents::observeStatusBarAppearanceUpdate(AppearanceAction action) {
  return observeOnMain(requestStatusBarAppearanceUpdate, appearanceHandler(std::move(action)));
}
notifications::ObserverToken HostAppEvents::observeStatusBarSpeedUpdate(SpeedAction action) {
  return observeOnMain(requestStatusBarSpeedUpdate, speedHandler(std::move(action)));
}
notifications::ObserverToken HostAppEvents::observeBreakReminderStatusUpdate(BreakReminderAction action) {
  return observeOnMain(requestBreakReminderStatusUpdate, breakReminderHandler(std::move(action)));
}

// The returned view must take the place of the one passed in, because observing starts when the
// wrapper's body is first evaluated.
ui_core::AnyView HostAppEvents::onApplicationDidFinishLaunching(ui_core::AnyView view, Action action) {
  return bind(std::move(view), applicationDidFinishLaunching, lifecycleHandler(std::move(action)));
}
ui_core::AnyView HostAppEvents::onApplicationWillTerminate(ui_core::AnyView view, Action action) {
  return bind(std::move(view), applicationWillTerminate, lifecycleHandler(std::move(action)));
}
ui_core::AnyView HostAppEvents::onApplicationDidBecomeActive(ui_core::AnyView view, Action action) {
  return bind(std::move(view), applicationDidBecomeActive, lifecycleHandler(std::move(action)));
}
ui_core::AnyView HostAppEvents::onApplicationDidResignActive(ui_core::AnyView view, Action action) {
  return bind(std::move(view), applicationDidResignActive, lifecycleHandler(std::move(action)));
}
ui_core::AnyView HostAppEvents::onStatusBarSpeedUpdate(ui_core::AnyView view, SpeedAction action) {
  return bind(std::move(view), requestStatusBarSpeedUpdate, speedHandler(std::move(action)));
}
// A status posted as true without a type reaches the action as true and std::nullopt, just as with
// observeBreakReminderStatusUpdate, which shares the adapter.
ui_core::AnyView HostAppEvents::onBreakReminderStatusUpdate(ui_core::AnyView view, BreakReminderAction action) {
  return bind(std::move(view), requestBreakReminderStatusUpdate, breakReminderHandler(std::move(action)));
}

}  // namespace kivo::kivo_desktop
