/*
 * Follows the desktop's colour scheme and animation setting on one background thread with its own
 * GLib main context. After start(), that thread reads the settings portal over D-Bus, then
 * GSettings, and then runs a loop that receives later changes. Answers land in atomics that other
 * threads can load without waiting. A changed answer is reported by posting the callback to the
 * main actor. The destructor ends the loop and joins the thread.
 */
#include "Platform/Appearance/DesktopAppearanceSource.hpp"

#include <gio/gio.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::platform::appearance {
namespace {

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";
// Limits one portal call to two seconds; trying ReadOne and then Read can thus take about four
// before GSettings is read.
constexpr int portalCallTimeoutMs = 2000;

// An answer kept in an atomic: -1 none, 0 false, 1 true.
int encode(std::optional<bool> value) { return value ? (*value ? 1 : 0) : -1; }
std::optional<bool> decode(int value) {
  if (value < 0) return std::nullopt;
  return value == 1;
}

const log::Logger& logger() {
  static const log::Logger instance("com.vorlane.kivo", "desktop-appearance");
  return instance;
}

// The portal's colour scheme from the value of a Read or ReadOne answer: a "u", possibly inside
// one or more variants (Read wraps it twice). None for any other type.
std::optional<bool> portalPrefersDark(GVariant* value) {
  // Takes a reference of its own, so each round can release the current layer while the caller's
  // `value` stays valid. For a uint32 1 inside two variants the loop runs twice and the result is
  // true; a bare uint32 2 skips the loop and gives false.
  GVariant* current = g_variant_ref(value);
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  std::optional<bool> result;
  if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) result = g_variant_get_uint32(current) == 1;
  g_variant_unref(current);
  return result;
}

// The GLib callbacks carry a bare `this`, so the object has to outlive its thread and its
// subscriptions. The join in the destructor guarantees that, since run() disconnects before it
// returns.
class DesktopAppearanceReader final : public SystemAppearanceSource {
 public:
  explicit DesktopAppearanceReader(DesktopAppearanceOptions options) : options_(std::move(options)) {}

  ~DesktopAppearanceReader() override {
    // Without a start there is no thread, loop or context to release.
    if (!thread_.joinable()) return;
    // Quitting through the loop's own context: a quit sent before the thread's loop runs (it may
    // still be connecting) would be lost, and the join would wait for good.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    // The context holds its own reference to the attached source, so this one can go.
    g_source_unref(quit);
    thread_.join();
    // Freed only after the join, because the thread uses the loop and the context until run()
    // ends.
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  std::optional<bool> prefersDark() const override { return decode(prefersDark_.load()); }
  std::optional<bool> animationsEnabled() const override { return decode(animationsEnabled_.load()); }

  void start(std::function<void()> onChange) override {
    // Lets only the first call through. A second one would assign to a joinable std::thread, which
    // terminates the process.
    if (started_.exchange(true)) return;
    // Everything the thread reads is set before the thread is created, which makes these writes
    // visible to it without a lock.
    onChange_ = std::move(onChange);
    mainActor_ = async::MainActor::executor();
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { run(); });
  }

 private:
  void run() {
    // GDBus and GSettings deliver signals to the context that is the thread's default at
    // subscription, so this push comes before both connects. Otherwise the callbacks would not
    // arrive on this loop.
    g_main_context_push_thread_default(context_);
    // The portal goes first, because connectSettings() uses portalAnswered_ to decide whether
    // GSettings supplies the colour scheme.
    connectPortal();
    connectSettings();
    announceIfChanged();
    // A portal that was missing or did not answer is asked again once its name gets an owner (a
    // signal of the bus, so nothing is asked meanwhile).
    if (bus_)
      portalWatch_ = g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                                        "/org/freedesktop/DBus", portalName, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        &DesktopAppearanceReader::onPortalOwnerChanged, this, nullptr);
    g_main_loop_run(loop_);
    // Reached once the destructor's quit source has run; cleaning up here keeps it on the thread
    // that made the subscriptions.
    disconnect();
    g_main_context_pop_thread_default(context_);
  }

  void connectPortal() {
    GError* error = nullptr;
    // A connection made for an address belongs to this reader, while g_bus_get_sync returns the
    // process's shared session connection. Either way disconnect() drops one reference.
    if (options_.busAddress) {
      bus_ = g_dbus_connection_new_for_address_sync(
          options_.busAddress->c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
    } else {
      bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    }
    // With bus_ null, run() skips the owner watch and GSettings alone supplies the answers.
    if (!bus_) {
      logger().notice("No session bus for the desktop appearance: ", log::pub(std::string(error->message)));
      g_error_free(error);
      return;
    }
    // Subscribed before the first read, so that a change between the two is not lost.
    signalSubscription_ = g_dbus_connection_signal_subscribe(bus_, portalName, settingsInterface, "SettingChanged",
                                                             portalPath, appearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &DesktopAppearanceReader::onSettingChanged, this, nullptr);
    // Read is the fallback for portals without ReadOne; it is not called when ReadOne gave an
    // answer.
    portalAnswered_ = readPortal("ReadOne") || readPortal("Read");
  }

  // One read of the colour scheme through `method`; false when the portal did not answer it.
  bool readPortal(const char* method) {
    GError* error = nullptr;
    // The call consumes the floating argument tuple, so only the reply needs releasing. A reply of
    // a type other than "(v)" comes back as an error, which makes the unpacking below valid.
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, portalName, portalPath, settingsInterface, method,
                                    g_variant_new("(ss)", appearanceNamespace, colorSchemeKey), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, portalCallTimeoutMs, nullptr, &error);
    if (!reply) {
      const bool unknownMethod = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      // An unknown ReadOne is not logged, since Read is tried next; a failure of Read is logged
      // whatever its cause.
      if (!unknownMethod || std::strcmp(method, "Read") == 0)
        logger().info("The settings portal gave no colour scheme: ", log::pub(std::string(error->message)));
      g_error_free(error);
      return false;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const auto dark = portalPrefersDark(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    // An unexpected type counts as no answer, so the stored value stays and the caller can try its
    // next choice.
    if (!dark) return false;
    prefersDark_.store(encode(dark));
    return true;
  }

  void connectSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // GLib aborts the process on a missing schema or key, so the schema is looked up and each key
    // tested before use.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, interfaceSchema, TRUE) : nullptr;
    if (!schema) {
      logger().info("No GSettings schema ", log::pub(std::string(interfaceSchema)), " for the desktop appearance");
      return;
    }
    settings_ = g_settings_new_full(schema, nullptr, nullptr);
    if (g_settings_schema_has_key(schema, animationsKey)) {
      readAnimations();
      g_signal_connect(settings_, "changed::enable-animations", G_CALLBACK(&DesktopAppearanceReader::onSettingsChanged),
                       this);
    }
    // Skipped when the portal has answered, so that GSettings does not overwrite its value.
    if (!portalAnswered_ && g_settings_schema_has_key(schema, colorSchemeKey)) {
      readSettingsColorScheme();
      g_signal_connect(settings_, "changed::color-scheme", G_CALLBACK(&DesktopAppearanceReader::onSettingsChanged),
                       this);
    }
    g_settings_schema_unref(schema);
  }

  void readAnimations() { animationsEnabled_.store(encode(g_settings_get_boolean(settings_, animationsKey) != FALSE)); }

  void readSettingsColorScheme() {
    gchar* value = g_settings_get_string(settings_, colorSchemeKey);
    // Any other string stores false, not none.
    prefersDark_.store(encode(std::strcmp(value, "prefer-dark") == 0));
    g_free(value);
  }

  static void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer self) {
    auto* reader = static_cast<DesktopAppearanceReader*>(self);
    // g_variant_get needs a format that matches the value, so the type is checked first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The "&s" strings point into `parameters` and are not freed; `value` is a new reference,
    // released at the end whether or not the key matched.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    if (std::strcmp(space, appearanceNamespace) == 0 && std::strcmp(key, colorSchemeKey) == 0) {
      // An unreadable value keeps the previous answer.
      if (const auto dark = portalPrefersDark(value)) {
        reader->prefersDark_.store(encode(dark));
        reader->announceIfChanged();
      }
    }
    g_variant_unref(value);
  }

  static void onSettingsChanged(GSettings*, const gchar* key, gpointer self) {
    auto* reader = static_cast<DesktopAppearanceReader*>(self);
    if (std::strcmp(key, animationsKey) == 0)
      reader->readAnimations();
    else if (!reader->portalAnswered_)  // once a portal answers, it decides
      reader->readSettingsColorScheme();
    reader->announceIfChanged();
  }

  static void onPortalOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self) {
    auto* reader = static_cast<DesktopAppearanceReader*>(self);
    if (reader->portalAnswered_ || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
    // The signal carries the name, the old owner and the new owner. An empty new owner means that
    // the portal left the bus, so there is nothing to ask.
    if (!newOwner || !*newOwner) return;
    // Blocks the reader's loop while it waits, not the main actor.
    reader->portalAnswered_ = reader->readPortal("ReadOne") || reader->readPortal("Read");
    if (reader->portalAnswered_) reader->announceIfChanged();
  }

  // Tells the owner on the main actor when an answer differs from the last one announced.
  void announceIfChanged() {
    // Compares the encoded values, so a step from none to false counts: -1 to 0 posts once, and
    // another 0 posts nothing. With both still -1 after connecting, nothing is posted.
    const int dark = prefersDark_.load();
    const int animations = animationsEnabled_.load();
    if (dark == announcedDark_ && animations == announcedAnimations_) return;
    announcedDark_ = dark;
    announcedAnimations_ = animations;
    if (onChange_) mainActor_->post(onChange_);
  }

  // Removes the callbacks before dropping the references, because the shared bus connection can
  // live on and would otherwise call into a destroyed reader.
  void disconnect() {
    if (settings_) {
      g_signal_handlers_disconnect_by_data(settings_, this);
      g_object_unref(settings_);
    }
    if (bus_) {
      // Zero means that the subscription was not made.
      if (portalWatch_) g_dbus_connection_signal_unsubscribe(bus_, portalWatch_);
      if (signalSubscription_) g_dbus_connection_signal_unsubscribe(bus_, signalSubscription_);
      g_object_unref(bus_);
    }
    // Lets the bus finish the unsubscription before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  DesktopAppearanceOptions options_;
  std::atomic<bool> started_{false};
  std::function<void()> onChange_;
  // The main actor of the start, which the reader's thread reports to.
  async::ExecutorPtr mainActor_;
  // Created in start() and released by the destructor; null until then.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  // Below: the reader's thread only.
  GDBusConnection* bus_ = nullptr;
  guint signalSubscription_ = 0;
  guint portalWatch_ = 0;
  // Set once a portal read gives a usable colour scheme; GSettings changes of that key are then
  // ignored.
  bool portalAnswered_ = false;
  GSettings* settings_ = nullptr;
  // The last announced pair in the -1/0/1 encoding; starting at -1 makes the first real answer a
  // change.
  int announcedDark_ = -1;
  int announcedAnimations_ = -1;
  // Stored by the reader's thread and loaded by the public getters on other threads, hence atomic.
  std::atomic<int> prefersDark_{-1};
  std::atomic<int> animationsEnabled_{-1};
};

}  // namespace

std::shared_ptr<SystemAppearanceSource> makeDesktopAppearanceSource(DesktopAppearanceOptions options) {
  return std::make_shared<DesktopAppearanceReader>(std::move(options));
}

}  // namespace kivo::platform::appearance
