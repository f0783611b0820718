#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "Platform/Appearance/DesktopAppearanceSource.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::platform::appearance {
namespace {

constexpr const char* portalXML = R"(<node>
  <interface name='org.freedesktop.portal.Settings'>
    <method name='ReadOne'>
      <arg type='s' name='namespace' direction='in'/><arg type='s' name='key' direction='in'/>
      <arg type='v' name='value' direction='out'/>
    </method>
    <method name='Read'>
      <arg type='s' name='namespace' direction='in'/><arg type='s' name='key' direction='in'/>
      <arg type='v' name='value' direction='out'/>
    </method>
    <signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>
  </interface>
</node>)";

// A settings portal on the test's bus, on a thread of its own: it owns the portal's name, answers
// the colour scheme it holds (through Read only when `hasReadOne` is false, as portals before
// ReadOne did, wrapping the value twice) and announces each `set`.
class StandInPortal {
 public:
  StandInPortal(const std::string& address, guint32 scheme, bool hasReadOne = true)
      : scheme_(scheme), hasReadOne_(hasReadOne) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] {
      g_main_context_push_thread_default(context_);
      serve(address);
      ready.set_value();
      g_main_loop_run(loop_);
      g_dbus_connection_unregister_object(bus_, registration_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
    });
    started.wait();
  }
  ~StandInPortal() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void set(guint32 scheme) {
    std::promise<void> done;
    auto finished = done.get_future();
    struct Job {
      StandInPortal* portal;
      guint32 scheme;
      std::promise<void>* done;
    };
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          job->portal->scheme_ = job->scheme;
          g_dbus_connection_emit_signal(
              job->portal->bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
              "SettingChanged",
              g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(job->scheme)),
              nullptr);
          g_dbus_connection_flush_sync(job->portal->bus_, nullptr, nullptr);
          job->done->set_value();
          return G_SOURCE_REMOVE;
        },
        new Job{this, scheme, &done}, [](gpointer data) { delete static_cast<Job*>(data); });
    finished.wait();
  }

 private:
  void serve(const std::string& address) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(portalXML, nullptr);
    static const GDBusInterfaceVTable vtable{&StandInPortal::onCall, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<StandInPortal*>(self);
    GVariant* value = g_variant_new_uint32(portal->scheme_);
    if (g_str_equal(method, "ReadOne")) {
      if (!portal->hasReadOne_) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no");
        g_variant_unref(g_variant_ref_sink(value));
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_variant(value)));
    }
  }

  guint32 scheme_;
  bool hasReadOne_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
};

// A private bus for each test, GSettings in memory with the two keys at their defaults, and the
// main actor the reader reports to.
class DesktopAppearanceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address = g_test_dbus_get_bus_address(bus_);
    settings_ = g_settings_new("org.gnome.desktop.interface");
    g_settings_reset(settings_, "color-scheme");
    g_settings_reset(settings_, "enable-animations");
  }
  void TearDown() override {
    g_object_unref(settings_);
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  std::shared_ptr<SystemAppearanceSource> startedReader() {
    auto reader = makeDesktopAppearanceSource({address});
    reader->start([this] { ++changes; });
    return reader;
  }

  // Runs the main actor until the reader has reported `count` changes in all (at most 10 s).
  bool waitForChanges(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (changes < count && std::chrono::steady_clock::now() < deadline) {
      mainActor.runUntilIdle();
      if (changes < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return changes >= count;
  }

  async::ScopedMainActor mainActor;
  std::string address;
  GSettings* settings_ = nullptr;
  int changes = 0;

 private:
  GTestDBus* bus_ = nullptr;
};

TEST_F(DesktopAppearanceTest, ReadsThePortalAndFollowsItsSignal) {
  StandInPortal portal(address, 1);
  g_settings_set_string(settings_, "color-scheme", "prefer-light");  // the portal decides
  const auto reader = startedReader();
  ASSERT_TRUE(waitForChanges(1));
  EXPECT_EQ(reader->prefersDark(), true);
  EXPECT_EQ(reader->animationsEnabled(), true);  // GSettings' default

  portal.set(2);
  ASSERT_TRUE(waitForChanges(2));
  EXPECT_EQ(reader->prefersDark(), false);
  portal.set(1);
  ASSERT_TRUE(waitForChanges(3));
  EXPECT_EQ(reader->prefersDark(), true);
  portal.set(0);  // no preference reads as light
  ASSERT_TRUE(waitForChanges(4));
  EXPECT_EQ(reader->prefersDark(), false);
}

TEST_F(DesktopAppearanceTest, AnOlderPortalAnswersThroughRead) {
  StandInPortal portal(address, 1, /*hasReadOne=*/false);
  const auto reader = startedReader();
  ASSERT_TRUE(waitForChanges(1));
  EXPECT_EQ(reader->prefersDark(), true);
}

TEST_F(DesktopAppearanceTest, WithoutAPortalGSettingsAnswersAndIsFollowed) {
  g_settings_set_string(settings_, "color-scheme", "prefer-dark");
  g_settings_set_boolean(settings_, "enable-animations", FALSE);
  const auto reader = startedReader();
  ASSERT_TRUE(waitForChanges(1));
  EXPECT_EQ(reader->prefersDark(), true);
  EXPECT_EQ(reader->animationsEnabled(), false);

  g_settings_set_boolean(settings_, "enable-animations", TRUE);
  ASSERT_TRUE(waitForChanges(2));
  EXPECT_EQ(reader->animationsEnabled(), true);
  g_settings_set_string(settings_, "color-scheme", "default");
  ASSERT_TRUE(waitForChanges(3));
  EXPECT_EQ(reader->prefersDark(), false);
}

TEST_F(DesktopAppearanceTest, APortalThatStartsLaterTakesOverFromGSettings) {
  g_settings_set_string(settings_, "color-scheme", "prefer-light");
  const auto reader = startedReader();
  ASSERT_TRUE(waitForChanges(1));
  EXPECT_EQ(reader->prefersDark(), false);
  StandInPortal portal(address, 1);
  ASSERT_TRUE(waitForChanges(2)) << "the portal was not asked once it came";
  EXPECT_EQ(reader->prefersDark(), true);
  g_settings_set_string(settings_, "color-scheme", "default");
  g_settings_set_boolean(settings_, "enable-animations", FALSE);  // still GSettings' to say
  ASSERT_TRUE(waitForChanges(3));
  EXPECT_EQ(reader->animationsEnabled(), false);
  EXPECT_EQ(reader->prefersDark(), true) << "the portal decides the scheme now";
  portal.set(2);
  ASSERT_TRUE(waitForChanges(4));
  EXPECT_EQ(reader->prefersDark(), false);
}

TEST_F(DesktopAppearanceTest, AnUnreachableBusNeitherBlocksNorFails) {
  auto reader = makeDesktopAppearanceSource({"unix:path=/nonexistent/kivo-test-bus"});
  EXPECT_EQ(reader->prefersDark(), std::nullopt);
  reader->start([this] { ++changes; });
  reader->start([] { FAIL() << "a second start is ignored"; });
  ASSERT_TRUE(waitForChanges(1));  // GSettings still answers
  EXPECT_EQ(reader->prefersDark(), false);
  EXPECT_EQ(reader->animationsEnabled(), true);
  reader.reset();  // stops its thread
  EXPECT_EQ(changes, 1);
}

// A reader dropped right after its start, while its thread is still connecting, stops all the same.
TEST_F(DesktopAppearanceTest, AReaderDroppedWhileConnectingStops) {
  StandInPortal portal(address, 1);
  for (int round = 0; round < 20; ++round) {
    auto stopped = std::make_shared<std::promise<void>>();
    auto done = stopped->get_future();
    std::thread([reader = startedReader(), stopped]() mutable {
      reader.reset();
      stopped->set_value();
    }).detach();
    // A reader that missed its stop would hold this thread for good; the process ends it.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "round " << round;
  }
}

}  // namespace
}  // namespace kivo::platform::appearance
