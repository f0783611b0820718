// The application delegate, the window opener, the application events and the window bridges over
// a fake application object and the manual clock: launch suppression and its explicit ends, surplus
// main windows, reopen, URLs held until the kernel is ready, settings requests, termination, the
// notifications' filters and the minimum-size and titlebar rules.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostAppDelegate.hpp"
#include "KivoDesktopShell/HostAppEvents.hpp"
#include "KivoDesktopShell/HostWindowBridges.hpp"
#include "KivoDesktopShell/HostWindowOpener.hpp"
#include "KivoDesktopShell/HostWindowSystem.hpp"
#include "ProviderToast/ToastProviding.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"

namespace kivo::kivo_desktop {
namespace {

using namespace std::chrono_literals;
using kivo_factory::Size;
namespace notifications = platform::notifications;

class NoopHandle final : public platform::observation::ObservationHandle {
 public:
  explicit NoopHandle(std::function<void()> cancel) : onCancel_(std::move(cancel)) {}
  void cancel() override {
    if (!cancelled_ && onCancel_) onCancel_();
    cancelled_ = true;
  }
  bool isCancelled() const override { return cancelled_; }

 private:
  std::function<void()> onCancel_;
  bool cancelled_ = false;
};

// A window of the fake application. Its content rectangle is its frame (a transparent titlebar
// over the content), of which `overlap` points at the top are covered.
class FakeWindow final : public HostWindow {
 public:
  FakeWindow(std::optional<std::string> id, std::string title = {}) : id_(std::move(id)), title_(std::move(title)) {}

  std::optional<std::string> id_;
  std::string title_;
  bool visible = true;
  bool miniaturized = false;
  bool canBeMain = true;
  int windowLevel = normalLevel;
  double alpha = 1;
  int closes = 0;
  int raises = 0;
  HostRect frameRect{0, 0, 1000, 700};
  double overlap = 0;
  std::optional<Size> contentMin, frameMin;
  int minimumWrites = 0;
  bool transparent = false, titleVisible = false, separator = true;
  std::optional<std::string> accessibilityTitle_;
  std::vector<std::function<void()>> resizeObservers;

  std::optional<std::string> identifier() const override { return id_; }
  std::string title() const override { return title_; }
  void setTitle(const std::string& title) override { title_ = title; }
  bool isVisible() const override { return visible && !miniaturized; }
  bool isMiniaturized() const override { return miniaturized; }
  bool canBecomeMain() const override { return canBeMain; }
  int level() const override { return windowLevel; }
  double alphaValue() const override { return alpha; }
  void setAlphaValue(double a) override { alpha = a; }
  void close() override {
    ++closes;
    visible = false;
  }
  void deminiaturize() override { miniaturized = false; }
  void makeKeyAndOrderFront() override {
    ++raises;
    visible = true;
  }
  HostRect frame() const override { return frameRect; }
  HostRect contentRectForFrameRect(const HostRect& f) const override { return f; }
  HostRect frameRectForContentRect(const HostRect& c) const override { return c; }
  HostRect contentLayoutRect() const override { return {0, overlap, frameRect.width, frameRect.height - overlap}; }
  void setContentMinSize(Size size) override {
    contentMin = size;
    ++minimumWrites;
  }
  void setMinSize(Size size) override { frameMin = size; }
  void setContentSize(Size size) override {
    frameRect.width = size.width;
    frameRect.height = size.height;
    // The window says it was resized while the size is being applied.
    for (const auto& observer : std::vector(resizeObservers))
      if (observer) observer();
  }
  std::shared_ptr<platform::observation::ObservationHandle> observeResize(std::function<void()> onResize) override {
    resizeObservers.push_back(std::move(onResize));
    const std::size_t index = resizeObservers.size() - 1;
    return std::make_shared<NoopHandle>([this, index] { resizeObservers[index] = nullptr; });
  }
  std::size_t liveResizeObservers() const {
    return std::count_if(resizeObservers.begin(), resizeObservers.end(), [](const auto& f) { return bool(f); });
  }
  void resizeByUser(double width, double height) { setContentSize({width, height}); }
  bool supportsTransparentTitlebar() const override { return true; }
  bool isTitleVisible() const override { return titleVisible; }
  void setTitleVisible(bool v) override { titleVisible = v; }
  bool titlebarAppearsTransparent() const override { return transparent; }
  void setTitlebarAppearsTransparent(bool t) override { transparent = t; }
  bool hasTitlebarSeparator() const override { return separator; }
  void setHasTitlebarSeparator(bool s) override { separator = s; }
  std::optional<std::string> accessibilityTitle() const override { return accessibilityTitle_; }
  void setAccessibilityTitle(const std::string& t) override { accessibilityTitle_ = t; }
};

class FakeApplication final : public HostApplication {
 public:
  std::vector<std::shared_ptr<FakeWindow>> list;
  std::vector<std::string> arguments;
  int activations = 0;

  std::shared_ptr<FakeWindow> add(std::optional<std::string> id, std::string title = {}) {
    list.push_back(std::make_shared<FakeWindow>(std::move(id), std::move(title)));
    return list.back();
  }
  std::vector<std::shared_ptr<HostWindow>> windows() const override { return {list.begin(), list.end()}; }
  void activate() override { ++activations; }
  std::vector<std::string> launchArguments() const override { return arguments; }
};

// The log lines of the delegate's category, in order.
struct DelegateLog {
  std::vector<std::string> lines;
  platform::log::SinkToken sink = platform::log::addSink([this](const platform::log::Record& record) {
    if (record.category == "delegate" && record.subsystem == "test.shell") lines.push_back(record.text);
  });
  bool has(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

class StatusBar final : public HostStatusBarControlling {
 public:
  explicit StatusBar(std::vector<std::string>& calls) : calls_(calls) {}
  void install(kernel_core::KernelCoreContainer&) override { calls_.push_back("install"); }
  void uninstall() override { calls_.push_back("uninstall"); }

 private:
  std::vector<std::string>& calls_;
};

// One test's world: the manual main actor, a fake application object, the shared opener with an
// action that records what it was asked to open, and a delegate over a bootstrapper of `features`.
class RecordingToasts final : public provider_toast::ToastProviding {
 public:
  using ToastProviding::show;
  void show(const provider_toast::KivoToast& toast) override { shown.push_back(toast); }
  void showErrorNotice(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  void dismissErrorNotice() override {}
  std::vector<provider_toast::KivoToast> shown;
};

struct Shell {
  explicit Shell(kivo_factory::HostFeatures features = {}, bool recordOpens = true) {
    ::setenv("KIVO_MIN_FREE_DISK_BYTES", "0", 1);
    HostApplication::install(application);
    HostWindowOpener::shared().reset();
    if (recordOpens) HostWindowOpener::shared().installOpenAction([this](const std::string& id) { opened.push_back(id); });
    kivo_factory::HostManifest manifest;
    manifest.identity.appName = "Test";
    manifest.identity.loggerSubsystem = "test.shell";
    manifest.identity.mainWindowID = "kivo.main";
    manifest.identity.settingsWindowID = "kivo.settings";
    manifest.storage.dataRootDirectoryOverride = [] { return std::optional(std::filesystem::temp_directory_path()); };
    manifest.features = std::move(features);
    bootstrapper = std::make_shared<kivo_factory::KernelBootstrapper>(std::move(manifest));
    HostAppDelegate::Hooks hooks;
    hooks.makeStatusBarController = [this](const kivo_factory::HostManifest&) { return std::make_unique<StatusBar>(statusCalls); };
    delegate = HostAppDelegate::make(std::move(hooks));
    delegate->setBootstrapper(bootstrapper);
  }
  ~Shell() {
    if (bootstrapper->kernel()) {
      platform::async::spawn([b = bootstrapper]() -> platform::async::Task<void> { co_await b->shutdown(); });
      main.runUntilIdle();
    }
    delegate.reset();
    main.advance(5s);  // lets the launch tasks see the delegate gone
    HostWindowOpener::shared().reset();
    HostApplication::install(nullptr);
    ::unsetenv("KIVO_MIN_FREE_DISK_BYTES");
  }
  void boot() {
    platform::async::spawn([b = bootstrapper]() -> platform::async::Task<void> { co_await b->boot(); });
    main.runUntilIdle();
    ASSERT_TRUE(bootstrapper->kernel()) << "the kernel did not boot";
  }

  platform::async::ScopedMainActor main;
  DelegateLog log;
  std::shared_ptr<FakeApplication> application = std::make_shared<FakeApplication>();
  std::vector<std::string> opened;
  std::vector<std::string> statusCalls;
  std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper;
  std::shared_ptr<HostAppDelegate> delegate;
};

// MARK: Window opener

TEST(HostWindowOpener, QueuesEachIdOnceUntilAnActionIsInstalledAndTellsTheHookAtRequestTimeOnly) {
  Shell shell({}, /*recordOpens=*/false);
  auto& opener = HostWindowOpener::shared();
  std::vector<std::string> explicitOpens;
  opener.onExplicitOpen = [&](const std::string& id) { explicitOpens.push_back(id); };
  // An identifier with a suffix is not the window asked for; an exact one is brought back.
  const auto suffixed = shell.application->add("kivo.settings-1");
  const auto exact = shell.application->add("kivo.main");
  exact->miniaturized = true;
  opener.openWindow("kivo.settings");
  opener.openWindow("kivo.settings");
  opener.openWindow("kivo.main");
  EXPECT_EQ(suffixed->raises, 0);
  EXPECT_EQ(exact->raises, 1);
  EXPECT_FALSE(exact->miniaturized);
  EXPECT_EQ(shell.application->activations, 1);
  EXPECT_EQ(opener.pendingIDs(), std::vector<std::string>{"kivo.settings"});

  std::vector<std::string> first, second;
  opener.installOpenAction([&](const std::string& id) { first.push_back(id); });
  EXPECT_EQ(first, std::vector<std::string>{"kivo.settings"});
  EXPECT_TRUE(opener.pendingIDs().empty());
  EXPECT_EQ(explicitOpens, (std::vector<std::string>{"kivo.settings", "kivo.settings", "kivo.main"})) << "not again on replay";
  // The last installation is the one in force; nothing is queued while an action exists.
  opener.installOpenAction([&](const std::string& id) { second.push_back(id); });
  opener.openWindow("kivo.main");
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(second, std::vector<std::string>{"kivo.main"});
  EXPECT_EQ(exact->raises, 1);
}

// MARK: Launch suppression

TEST(HostAppDelegate, LaunchSuppressionHidesTheIdAndItsHyphenSuffixesUntilAnExplicitOpenOrTheFinalPass) {
  kivo_factory::HostFeatures features;
  features.suppressSettingsWindowOnLaunch = true;
  features.suppressesMainWindowOnLaunch = true;
  Shell shell(features);
  const auto settings = shell.application->add("kivo.settings");
  const auto settingsCopy = shell.application->add("kivo.settings-2");
  const auto lookalike = shell.application->add("kivo.settingsX");
  const auto mainWindow = shell.application->add("kivo.main");
  const auto unnamed = shell.application->add(std::nullopt);
  shell.delegate->applicationDidFinishLaunching();
  for (const auto& w : {settings, settingsCopy, mainWindow}) {
    EXPECT_EQ(w->alpha, 0);
    EXPECT_FALSE(w->visible);
  }
  EXPECT_EQ(lookalike->alpha, 1);
  EXPECT_TRUE(lookalike->visible);
  EXPECT_TRUE(unnamed->visible);

  // An explicit open ends one id's suppression at once; one of an id not suppressed changes nothing.
  HostWindowOpener::shared().openWindow("kivo.settings");
  EXPECT_EQ(settings->alpha, 1);
  EXPECT_EQ(settingsCopy->alpha, 0) << "only the exact identifier is shown again";
  EXPECT_TRUE(shell.log.has("Launch suppression cancelled by explicit open: kivo.settings"));
  const auto lines = shell.log.lines.size();
  HostWindowOpener::shared().openWindow("kivo.other");
  HostWindowOpener::shared().openWindow("kivo.settings");
  EXPECT_EQ(shell.log.lines.size(), lines);
  EXPECT_EQ(shell.delegate->suppressedWindowIDs(), std::set<std::string>{"kivo.main"});

  // A main window that turns up during the two seconds is hidden by the next pass.
  shell.main.advance(500ms);
  const auto lateMain = shell.application->add("kivo.main-3");
  shell.main.advance(50ms);
  EXPECT_FALSE(lateMain->visible);
  EXPECT_FALSE(shell.log.has("Launch window suppression finished"));
  // The final pass closes what is suppressed and shows it again (alpha 1) for a later open.
  lateMain->visible = true;
  shell.main.advance(2s);
  EXPECT_TRUE(shell.log.has("Launch window suppression finished"));
  EXPECT_FALSE(lateMain->visible);
  EXPECT_EQ(lateMain->alpha, 1);
  EXPECT_EQ(mainWindow->alpha, 1);
  EXPECT_TRUE(shell.delegate->suppressedWindowIDs().empty());
}

TEST(HostAppDelegate, TheDelegatesOwnOpenEndsTheMainWindowsSuppressionAndTheTaskThenEndsWithoutItsFinalPass) {
  kivo_factory::HostFeatures features;
  features.suppressesMainWindowOnLaunch = true;
  features.opensMainWindowOnLaunch = true;
  Shell shell(features);
  shell.delegate->applicationDidFinishLaunching();
  EXPECT_EQ(shell.opened, std::vector<std::string>{"kivo.main"});
  EXPECT_TRUE(shell.log.has("Launch suppression cancelled by explicit open: kivo.main"));
  EXPECT_EQ(shell.application->activations, 1);
  const auto opened = shell.application->add("kivo.main");
  shell.main.advance(3s);
  EXPECT_TRUE(opened->visible);
  EXPECT_FALSE(shell.log.has("Launch window suppression finished"));
}

TEST(HostAppDelegate, ASettingsLaunchArgumentLiftsTheSettingsSuppressionAndOpensIt) {
  kivo_factory::HostFeatures features;
  features.suppressSettingsWindowOnLaunch = true;
  features.settingsWindowOpenArgument = "--settings";
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "argument given" : "argument missing");
    Shell shell(features);
    shell.application->arguments = given ? std::vector<std::string>{"--settings"} : std::vector<std::string>{"--settingsx"};
    const auto settings = shell.application->add("kivo.settings");
    shell.delegate->applicationDidFinishLaunching();
    EXPECT_EQ(settings->visible, given);
    EXPECT_EQ(shell.opened, given ? std::vector<std::string>{"kivo.settings"} : std::vector<std::string>{});
  }
}

TEST(HostAppDelegate, SurplusMainWindowsAreClosedDuringTheFirstTwoSecondsKeepingTheFirst) {
  kivo_factory::HostFeatures features;
  features.opensMainWindowOnLaunch = true;
  Shell shell(features);
  const auto first = shell.application->add("kivo.main-1");
  const auto second = shell.application->add("kivo.main-2");
  const auto settings = shell.application->add("kivo.settings");
  shell.delegate->applicationDidFinishLaunching();
  EXPECT_TRUE(shell.opened.empty()) << "a main window exists already";
  shell.main.runUntilIdle();
  EXPECT_TRUE(first->visible);
  EXPECT_EQ(second->closes, 1);
  EXPECT_TRUE(settings->visible);
  const auto third = shell.application->add("kivo.main-3");
  shell.main.advance(50ms);
  EXPECT_EQ(third->closes, 1);
  // After forty passes the task is over: a further one stays.
  shell.main.advance(3s);
  const auto late = shell.application->add("kivo.main-4");
  shell.main.advance(1s);
  EXPECT_EQ(late->closes, 0);
}

TEST(HostWindowGroup, AWindowTakesTheGroupsIdWhileItIsFreeElseANumberNotGivenBeforeAndEveryOneIsAMainWindow) {
  FakeApplication application;
  HostWindowGroupIDs ids("kivo.main");
  auto open = [&] { return application.add(ids.next(application.windows())); };
  const auto first = open();
  const auto second = open();
  const auto third = open();
  EXPECT_EQ(first->id_, "kivo.main");
  EXPECT_EQ(second->id_, "kivo.main-2");
  EXPECT_EQ(third->id_, "kivo.main-3");
  // A closed window's number is not given again (a toast or a request may still name it).
  std::erase(application.list, second);
  EXPECT_EQ(open()->id_, "kivo.main-4");
  // Nor is a number some other window holds.
  application.add(std::string("kivo.main-5"));
  EXPECT_EQ(open()->id_, "kivo.main-6");
  // The group's own id is free again once its window is gone.
  std::erase(application.list, first);
  EXPECT_EQ(open()->id_, "kivo.main");
  // The delegate's rules see each of them as a main window of the group's scene, and no other.
  for (const auto& window : application.list) {
    EXPECT_TRUE(HostWindowMatch::mainWindow(*window, "kivo.main")) << *window->id_;
    EXPECT_TRUE(HostWindowMatch::sceneID(*window, "kivo.main")) << *window->id_;
    EXPECT_FALSE(HostWindowMatch::sceneID(*window, "kivo.settings")) << *window->id_;
  }
}

// MARK: Reopen, URLs, settings, termination

TEST(HostAppDelegate, ReopenBringsBackOnlyANormalLevelMainWindowByIdentifierOrTitle) {
  struct Case {
    const char* name;
    bool flag;
    bool hasVisibleWindows;
    std::optional<std::string> id;
    std::string title;
    int level;
    bool expectedAnswer;
  };
  const std::vector<Case> cases = {
      {"by identifier", true, false, "kivo.main", "", 0, false},
      {"by the app name", true, false, "other", "Test", 0, false},
      {"status level", true, false, "kivo.main", "Test", 25, true},
      {"another window", true, false, "kivo.main-2", "Other", 0, true},
      {"visible windows", true, true, "kivo.main", "Test", 0, true},
      {"flag off", false, false, "kivo.main", "Test", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kivo_factory::HostFeatures features;
    features.reopensMainWindowOnActivate = c.flag;
    Shell shell(features);
    const auto window = shell.application->add(c.id, c.title);
    window->miniaturized = true;
    window->windowLevel = c.level;
    EXPECT_EQ(shell.delegate->applicationShouldHandleReopen(c.hasVisibleWindows), c.expectedAnswer);
    EXPECT_EQ(window->miniaturized, c.expectedAnswer);
    EXPECT_EQ(window->raises, c.expectedAnswer ? 0 : 1);
  }
  // Without a bootstrapper: the application's default, nothing else.
  platform::async::ScopedMainActor main;
  EXPECT_TRUE(HostAppDelegate::make()->applicationShouldHandleReopen(false));
  EXPECT_FALSE(HostAppDelegate::make()->applicationShouldTerminateAfterLastWindowClosed());
}

TEST(HostAppDelegate, URLsWaitForTheReadyKernelInArrivalOrderAndEachOpenFocusesTheMainWindowLater) {
  std::vector<std::filesystem::path> handed;
  kivo_factory::HostFeatures features;
  features.openExternalPath = [&](kernel_core::KernelCoreContainer&, const std::filesystem::path& path) { handed.push_back(path); };
  Shell shell(features);
  const auto mainWindow = shell.application->add("kivo.main");
  const std::string open = "kivo://finder/open-project?path=";
  shell.delegate->applicationOpenURLs({open + "%2Ftmp%2F..%2Fetc", open + std::string("%2F") + "etc"});
  shell.delegate->applicationOpenURLs({open + "%2Fusr"});
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(shell.delegate->pendingExternalURLCount(), 2u) << "the unsafe one is refused";
  shell.main.advance(100ms);
  EXPECT_EQ(mainWindow->raises, 2);
  shell.boot();
  EXPECT_EQ(handed, (std::vector<std::filesystem::path>{"/etc", "/usr"}));
  EXPECT_EQ(shell.delegate->pendingExternalURLCount(), 0u);
  shell.delegate->applicationOpenURLs({open + "%2Fetc"});
  EXPECT_EQ(handed.size(), 3u) << "once ready, at once";
}

TEST(HostAppDelegate, WithoutAnExternalPathHandlerAnOpenedFileIsDroppedButTheMainWindowStillComesForward) {
  Shell shell;
  const auto mainWindow = shell.application->add("kivo.main");
  mainWindow->visible = false;
  EXPECT_TRUE(shell.delegate->applicationOpenFile("/etc"));
  EXPECT_EQ(shell.delegate->pendingExternalURLCount(), 0u);
  shell.main.advance(99ms);
  EXPECT_EQ(mainWindow->raises, 0);
  shell.main.advance(1ms);
  EXPECT_EQ(mainWindow->raises, 1);
  EXPECT_EQ(shell.application->activations, 1);
}

TEST(HostAppDelegate, AFolderOpenedAsAFileIsAnOpenProjectRequestForTheFolderItLeadsToAndAnythingElseIsRefused) {
  const auto root = std::filesystem::canonical(std::filesystem::temp_directory_path()) / ("kivo-open-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "project");
  std::filesystem::create_directory_symlink(root / "project", root / "link");
  std::ofstream(root / "notes.txt") << "x";
  std::vector<std::filesystem::path> handed;
  kivo_factory::HostFeatures features;
  features.openExternalPath = [&](kernel_core::KernelCoreContainer&, const std::filesystem::path& path) { handed.push_back(path); };
  Shell shell(features);
  const auto mainWindow = shell.application->add("kivo.main");
  struct Case {
    std::string path;
    bool taken;
  };
  for (const auto& c : std::vector<Case>{{(root / "link").string(), true},
                                         {(root / "project").string() + "/", true},
                                         {(root / "notes.txt").string(), false},
                                         {(root / "project" / "..").string(), false},
                                         {"project", false},
                                         {(root / "missing").string(), false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(shell.delegate->applicationOpenFile(c.path), c.taken);
  }
  EXPECT_EQ(shell.delegate->pendingExternalURLCount(), 2u) << "held until the kernel is ready";
  shell.main.advance(100ms);
  EXPECT_EQ(mainWindow->raises, 6) << "each open brings the main window forward";
  shell.boot();
  EXPECT_EQ(handed, (std::vector<std::filesystem::path>{root / "project", root / "project"}));

  // Each refusal on the ready kernel tells the user why in a warning (the program's test sees the
  // ones from before it was ready shown then).
  const auto kernel = shell.bootstrapper->kernel();
  const auto toasts = std::make_shared<RecordingToasts>();
  kernel->unregisterProvider<provider_toast::ToastProviding>();
  kernel->registerHostProvider<provider_toast::ToastProviding>(toasts);
  for (const auto& [path, title, detail] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {(root / "notes.txt").string(), "Cannot open “notes.txt”", "It is not a folder: only a folder opens as a project."},
           {(root / "missing").string(), "Cannot open “missing”", "There is nothing at that path."},
           {(root / "project" / "..").string(), "Cannot open “..”",
            "Only a folder given by its full path, without “.” or “..”, opens as a project."},
           {"project", "Cannot open “project”", "Only a folder given by its full path, without “.” or “..”, opens as a project."}}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(shell.delegate->applicationOpenFile(path));
    ASSERT_FALSE(toasts->shown.empty());
    EXPECT_EQ(toasts->shown.back(), (provider_toast::KivoToast{title, detail, provider_toast::KivoToastStyle::warning,
                                                              HostAppDelegate::refusedPathToastSeconds}));
  }
  EXPECT_EQ(toasts->shown.size(), 4u);
  std::filesystem::remove_all(root);
}

TEST(HostAppDelegate, SettingsRequestsOpenTheWindowAndSelectTheEntryOnlyOnAReadyKernel) {
  Shell shell;
  shell.delegate->applicationDidFinishLaunching();
  auto& center = notifications::NotificationCenter::defaultCenter();
  const std::string name = provider_setting_view::SettingViewNavigation::openSettingsNotification;
  const std::string key = provider_setting_view::SettingViewNavigation::entryIDUserInfoKey;
  center.post(name, nullptr, notifications::UserInfo{{key, std::string("early")}});
  shell.main.runUntilIdle();
  EXPECT_EQ(shell.opened, std::vector<std::string>{"kivo.settings"});
  shell.boot();
  const auto settings = shell.bootstrapper->kernel()->resolveProvider<provider_setting_view::SettingViewProviding>();
  ASSERT_TRUE(settings);
  EXPECT_NE(settings->selectedEntryID(), std::optional<std::string>("early"));
  center.post(name, nullptr, notifications::UserInfo{{key, std::string("providers")}});
  center.post(name, nullptr, notifications::UserInfo{{key, 42}});
  center.post(name);
  shell.main.runUntilIdle();
  EXPECT_EQ(settings->selectedEntryID(), std::optional<std::string>("providers"));
  EXPECT_EQ(shell.opened.size(), 4u) << "a missing or non-text entry id still opens the window";
}

TEST(HostAppDelegate, TheStatusItemGoesUpWhenTheKernelIsReadyAndTerminationCleansUp) {
  kivo_factory::HostFeatures features;
  features.statusBar = kivo_factory::HostStatusBarConfiguration{};
  features.quitsWhenLastWindowClosed = true;
  Shell shell(features);
  std::vector<std::string> events;
  const auto launched = HostAppEvents::observe(HostAppEvents::applicationDidFinishLaunching, [&] { events.push_back("launched"); });
  const auto ended = HostAppEvents::observe(HostAppEvents::applicationWillTerminate, [&] { events.push_back("terminate"); });
  const auto active = HostAppEvents::observe(HostAppEvents::applicationDidBecomeActive, [&] { events.push_back("active"); });
  shell.delegate->applicationDidFinishLaunching();
  EXPECT_TRUE(shell.statusCalls.empty());
  shell.boot();
  EXPECT_EQ(shell.statusCalls, std::vector<std::string>{"install"});
  EXPECT_TRUE(shell.delegate->applicationShouldTerminateAfterLastWindowClosed());
  shell.delegate->applicationDidBecomeActive();
  shell.delegate->applicationWillTerminate();
  EXPECT_EQ(shell.statusCalls, (std::vector<std::string>{"install", "uninstall"}));
  EXPECT_EQ(events, (std::vector<std::string>{"launched", "active", "terminate"}));
  notifications::NotificationCenter::defaultCenter().post(provider_setting_view::SettingViewNavigation::openSettingsNotification);
  shell.main.runUntilIdle();
  EXPECT_TRUE(shell.opened.empty()) << "the settings observer is gone";
}

TEST(HostAppDelegate, WithoutABootstrapperTheLaunchDoesNothingButLogAndActivationStillPosts) {
  platform::async::ScopedMainActor main;
  HostWindowOpener::shared().reset();
  std::vector<std::string> lines;
  const auto sink = platform::log::addSink([&](const platform::log::Record& r) {
    if (r.category == "delegate") lines.push_back(r.text);
  });
  int launched = 0, resigned = 0;
  const auto a = HostAppEvents::observe(HostAppEvents::applicationDidFinishLaunching, [&] { ++launched; });
  const auto b = HostAppEvents::observe(HostAppEvents::applicationDidResignActive, [&] { ++resigned; });
  const auto delegate = HostAppDelegate::make();
  delegate->applicationDidFinishLaunching();
  delegate->applicationDidResignActive();
  delegate->applicationOpenURLs({"kivo://finder/show-hidden?value=true"});
  EXPECT_EQ(launched, 0);
  EXPECT_EQ(resigned, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"Bootstrapper not injected before launch; shell features disabled"});
  EXPECT_FALSE(HostWindowOpener::shared().onExplicitOpen);
  EXPECT_EQ(main.executor().pendingTimerCount(), 0u) << "no focus is scheduled";
}

// MARK: Application events

TEST(HostAppEvents, ObserversTakeOnlyWellFormedUpdatesAndABackgroundPostReachesThemOnTheMainActor) {
  platform::async::ScopedMainActor main;
  std::vector<std::pair<bool, std::string>> appearances;
  std::vector<std::pair<double, double>> speeds;
  std::vector<std::pair<bool, std::optional<std::string>>> reminders;
  const auto a = HostAppEvents::observeStatusBarAppearanceUpdate(
      [&](bool active, const std::string& source) { appearances.emplace_back(active, source); });
  const auto s = HostAppEvents::observeStatusBarSpeedUpdate([&](double up, double down) { speeds.emplace_back(up, down); });
  const auto r = HostAppEvents::observeBreakReminderStatusUpdate(
      [&](bool active, std::optional<std::string> type) { reminders.emplace_back(active, std::move(type)); });
  auto& center = notifications::NotificationCenter::defaultCenter();
  HostAppEvents::postStatusBarAppearanceUpdate(true, "download");
  center.post(HostAppEvents::requestStatusBarAppearanceUpdate);
  center.post(HostAppEvents::requestStatusBarAppearanceUpdate, nullptr, notifications::UserInfo{{"source", std::string("a")}});
  center.post(HostAppEvents::requestStatusBarAppearanceUpdate, nullptr,
              notifications::UserInfo{{"isActive", std::string("true")}, {"source", std::string("a")}});
  center.post(HostAppEvents::requestStatusBarAppearanceUpdate, nullptr, notifications::UserInfo{{"isActive", true}, {"source", 7}});
  HostAppEvents::postStatusBarSpeedUpdate(1.5, 2.5, "net");
  center.post(HostAppEvents::requestStatusBarSpeedUpdate, nullptr, notifications::UserInfo{{"uploadSpeed", 1.0}});
  center.post(HostAppEvents::requestStatusBarSpeedUpdate, nullptr,
              notifications::UserInfo{{"uploadSpeed", 1.0}, {"downloadSpeed", std::string("2")}});
  HostAppEvents::postBreakReminderStatusUpdate(true);
  HostAppEvents::postBreakReminderStatusUpdate(false, "eyes");
  center.post(HostAppEvents::requestBreakReminderStatusUpdate, nullptr, notifications::UserInfo{{"isActive", 1}});
  center.post(HostAppEvents::requestBreakReminderStatusUpdate, nullptr, notifications::UserInfo{{"isActive", true}, {"type", 3}});
  EXPECT_EQ(appearances, (std::vector<std::pair<bool, std::string>>{{true, "download"}}));
  EXPECT_EQ(speeds, (std::vector<std::pair<double, double>>{{1.5, 2.5}}));
  EXPECT_EQ(reminders, (std::vector<std::pair<bool, std::optional<std::string>>>{
                           {true, std::nullopt}, {false, "eyes"}, {true, std::nullopt}}));

  // The lifecycle names carry the poster's object; a post from a worker thread waits for the main actor.
  const void* seenObject = nullptr;
  const auto raw = center.addObserver(std::string(HostAppEvents::applicationWillTerminate),
                                      [&](const notifications::Notification& n) { seenObject = n.object; });
  int ends = 0;
  const auto end = HostAppEvents::observe(HostAppEvents::applicationWillTerminate, [&] { ++ends; });
  const int sender = 0;
  std::thread([&] { HostAppEvents::postApplicationWillTerminate(&sender); }).join();
  EXPECT_EQ(seenObject, &sender);
  EXPECT_EQ(ends, 0);
  main.runUntilIdle();
  EXPECT_EQ(ends, 1);
}

TEST(HostAppEvents, AViewObservesWhileItIsInTheTreeWithTheActionOfItsLatestEvaluation) {
  platform::async::ScopedMainActor main;
  std::vector<std::string> seen;
  auto observing = [&](std::string label) {
    return HostAppEvents::onApplicationDidBecomeActive(ui_core::EmptyView(), [&seen, label] { seen.push_back(label); });
  };
  ui_core::ViewGraph graph(observing("first"));
  graph.layout({100, 100});
  HostAppEvents::postApplicationDidBecomeActive();
  graph.setRoot(observing("second"));
  graph.layout({100, 100});
  HostAppEvents::postApplicationDidBecomeActive();
  graph.setRoot(ui_core::EmptyView());
  graph.layout({100, 100});
  HostAppEvents::postApplicationDidBecomeActive();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

// MARK: Window bridges

TEST(HostWindowBridges, TheMinimumContentSizeCountsTheCoveredTitlebarAndGrowsOnlyASmallerWindow) {
  struct Case {
    const char* name;
    HostRect frame;
    double overlap;
    Size expectedContentMin;
    Size expectedSize;
  };
  const std::vector<Case> cases = {
      {"smaller window grows", {0, 0, 700, 500}, 28, {800, 628}, {800, 628}},
      {"larger window keeps its size", {0, 0, 1200, 900}, 28, {800, 628}, {1200, 900}},
      {"only too short", {0, 0, 900, 600}, 28, {800, 628}, {900, 628}},
      {"negative overlap counts as none", {0, 0, 700, 500}, -10, {800, 600}, {800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window("w");
    window.frameRect = c.frame;
    window.overlap = c.overlap;
    applyMinimumContentSize({800, 600}, window);
    EXPECT_EQ(window.contentMin, c.expectedContentMin);
    EXPECT_EQ(window.frameMin, c.expectedContentMin);
    EXPECT_EQ(window.frameRect.size(), c.expectedSize);
  }
  FakeWindow untouched("w");
  for (const Size bad : {Size{std::numeric_limits<double>::infinity(), 600}, Size{800, std::nan("")}})
    applyMinimumContentSize(bad, untouched);
  EXPECT_FALSE(untouched.contentMin);
}

TEST(HostWindowBridges, TheMinimumSizeViewFollowsItsWindowsResizesWithoutReenteringAndMovesWithTheView) {
  const auto first = std::make_shared<FakeWindow>("a");
  const auto second = std::make_shared<FakeWindow>("b");
  first->frameRect = {0, 0, 700, 500};
  const auto view = std::make_shared<HostMinimumSizeView>(Size{800, 600});
  view->moveToWindow(first);
  // The grow sends a resize notification while the size is applied: applied once.
  EXPECT_EQ(first->minimumWrites, 1);
  EXPECT_EQ(first->frameRect.size(), (Size{800, 600}));
  first->resizeByUser(900, 700);
  EXPECT_EQ(first->minimumWrites, 2);
  view->moveToWindow(second);
  EXPECT_EQ(first->liveResizeObservers(), 0u);
  first->resizeByUser(1000, 800);
  EXPECT_EQ(first->minimumWrites, 2) << "the first window is no longer observed";
  EXPECT_EQ(second->minimumWrites, 1);
  view->moveToWindow(nullptr);
  EXPECT_EQ(second->liveResizeObservers(), 0u);
}

TEST(HostWindowBridges, TheToolbarPlacementMakesTheTitlebarTransparentAndUntitledAndSetsOnlyAGivenAccessibilityTitle) {
  for (const std::optional<std::string>& title : {std::optional<std::string>("Kivo"), std::optional<std::string>()}) {
    SCOPED_TRACE(title.value_or("none"));
    const auto window = std::make_shared<FakeWindow>("kivo.main", "Kivo");
    window->accessibilityTitle_ = "before";
    HostToolbarPlacementHostView view;
    view.setTitleForAccessibility(title);
    view.moveToWindow(window);
    EXPECT_TRUE(window->titleVisible);
    EXPECT_TRUE(window->transparent);
    EXPECT_FALSE(window->separator);
    EXPECT_EQ(window->title_, "");
    EXPECT_EQ(window->accessibilityTitle_, title.value_or("before"));
  }
  // The title guard writes only a different title.
  FakeWindow settings("kivo.settings", "kivo.settings");
  applyWindowTitle(settings, "Settings");
  EXPECT_EQ(settings.title_, "Settings");
}

}  // namespace
}  // namespace kivo::kivo_desktop
