// The toast centre on a manual clock: one toast, one loading notice and one error notice, and a
// dismiss timer that only ever clears the toast it was started for.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "PluginToast/ToastAboutView.hpp"
#include "PluginToast/ToastOverlay.hpp"
#include "ProviderDocsView/DefaultDocsViewProviding.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginToast/ToastCenter.hpp"
#include "PluginToast/ToastSuperPlugin.hpp"
#include "ProviderToast/DefaultToastProviding.hpp"

using namespace std::chrono_literals;
using namespace kivo::plugin_toast;
using namespace kivo::provider_toast;
using kivo::platform::async::Duration;

namespace {

KivoToast toast(std::string title, std::optional<double> duration = std::nullopt) {
  return KivoToast{std::move(title), std::nullopt, KivoToastStyle::info, duration};
}

std::optional<std::string> shownTitle(const ToastCenter& center) {
  if (auto current = center.currentToast()) return current->title;
  return std::nullopt;
}

struct ToastCenterTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<ToastCenter> center = std::make_shared<ToastCenter>();

  // Lets a cancelled or pending timer run out so that no task outlives the test.
  void TearDown() override {
    center->dismissAll();
    main.runUntilIdle();
  }
};

}  // namespace

TEST_F(ToastCenterTest, ANewerToastGetsItsFullTimeFromItsOwnShow) {
  center->show(toast("first"));
  main.advance(1s);
  center->show(toast("second"));
  EXPECT_EQ(shownTitle(*center), "second");
  main.advance(2s);  // the first toast's timer would have fired here
  EXPECT_EQ(shownTitle(*center), "second");
  main.advance(999ms);
  EXPECT_EQ(shownTitle(*center), "second");
  main.advance(1ms);
  EXPECT_EQ(shownTitle(*center), std::nullopt);
  EXPECT_EQ(main.executor().pendingTimerCount(), 0u);

  center->show(toast("half", 0.5));
  main.advance(499ms);
  EXPECT_EQ(shownTitle(*center), "half");
  main.advance(1ms);
  EXPECT_EQ(shownTitle(*center), std::nullopt);
}

TEST_F(ToastCenterTest, DisplayTimes) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> duration;
    Duration expected;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 3s},
                                         {0.5, 500ms},
                                         {0, Duration::zero()},
                                         {-2, Duration::zero()},
                                         {-infinity, Duration::zero()},
                                         {std::nan(""), 3s},
                                         {infinity, Duration::max()},
                                         {1e300, Duration::max()}}) {
    EXPECT_EQ(ToastCenter::displayTime(c.duration), c.expected) << c.duration.value_or(-1);
  }
}

TEST_F(ToastCenterTest, NonFiniteDurationsNeitherBreakTheTimerNorLoseTheToast) {
  center->show(toast("forever", std::numeric_limits<double>::infinity()));
  main.advance(std::chrono::hours(24 * 365 * 100));
  EXPECT_EQ(shownTitle(*center), "forever");
  center->show(toast("not a number", std::nan("")));
  main.advance(3s);
  EXPECT_EQ(shownTitle(*center), std::nullopt);
  center->show(toast("at once", 0));
  main.advance(0s);
  EXPECT_EQ(shownTitle(*center), std::nullopt);
}

TEST_F(ToastCenterTest, ToastAndLoadingNoticeDisplaceEachOther) {
  center->show(toast("t"));
  center->showLoading("Loading", "detail");
  EXPECT_EQ(center->currentToast(), std::nullopt);
  EXPECT_EQ(center->currentLoading(), (KivoLoadingNotice{"Loading", "detail"}));
  EXPECT_EQ(main.executor().pendingTimerCount(), 0u);  // the toast's timer went with it
  main.advance(10s);
  EXPECT_EQ(center->currentLoading(), (KivoLoadingNotice{"Loading", "detail"}));

  center->show(toast("t"));
  EXPECT_EQ(center->currentLoading(), std::nullopt);
  center->hideLoading();  // leaves the toast and its timer alone
  EXPECT_EQ(shownTitle(*center), "t");
  main.advance(3s);
  EXPECT_EQ(shownTitle(*center), std::nullopt);

  // Through the contract, the centre's loading side answers.
  ToastProviding& contract = *center;
  contract.showLoading("again", std::nullopt);
  EXPECT_EQ(contract.currentLoading(), (KivoLoadingNotice{"again", std::nullopt}));
}

TEST_F(ToastCenterTest, ErrorNoticesStayUntilDismissed) {
  center->show(toast("t"));
  center->showErrorNotice("First", "one", "window-1");
  const auto first = *center->currentError();
  center->showErrorNotice("Second", "two");
  const auto second = *center->currentError();
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(first.sourceWindowID, "window-1");
  EXPECT_EQ(second.title, "Second");
  EXPECT_EQ(second.sourceWindowID, std::nullopt);
  EXPECT_EQ(shownTitle(*center), "t");
  main.advance(std::chrono::hours(1));
  EXPECT_EQ(center->currentError(), second);
  center->dismissErrorNotice();
  EXPECT_EQ(center->currentError(), std::nullopt);
}

TEST_F(ToastCenterTest, DismissAllEmptiesEverySlotAndTheOldTimerChangesNothing) {
  center->show(toast("old"));
  center->showErrorNotice("e", "m");
  main.advance(1s);
  center->dismissAll();
  EXPECT_EQ(center->currentToast(), std::nullopt);
  EXPECT_EQ(center->currentError(), std::nullopt);
  EXPECT_EQ(center->currentLoading(), std::nullopt);

  int changes = 0;
  auto observation = center->observeWillChange([&] { ++changes; });
  main.advance(5s);
  EXPECT_EQ(changes, 0);
}

TEST_F(ToastCenterTest, WillChangeComesBeforeEachChange) {
  std::vector<std::string> seen;
  auto observation = center->observeWillChange(
      [&] { seen.push_back(shownTitle(*center).value_or("-") + "/" + (center->currentLoading() ? "loading" : "-")); });
  center->showLoading("l", std::nullopt);
  center->show(toast("t"));
  main.advance(3s);
  EXPECT_EQ(seen, (std::vector<std::string>{"-/-", "-/loading", "-/-", "t/-"}));

  EXPECT_FALSE(observation->isCancelled());
  observation->cancel();
  EXPECT_TRUE(observation->isCancelled());
  center->show(toast("u"));
  EXPECT_EQ(seen.size(), 4u);
  auto released = center->observeWillChange([&] { seen.push_back("released"); });
  released.reset();
  center->dismissAll();
  EXPECT_EQ(seen.size(), 4u);

  // observe() keeps nothing: its callback is never called and its handle does nothing.
  int events = 0;
  auto handle = center->observe([&](const ToastProvidingEvent&) { ++events; });
  center->show(toast("v"));
  handle->cancel();
  handle->cancel();
  EXPECT_EQ(events, 0);
}

TEST_F(ToastCenterTest, ATimerWhoseCentreIsGoneDoesNothing) {
  std::weak_ptr<ToastCenter> weak = center;
  center->show(toast("t"));
  center = std::make_shared<ToastCenter>();
  EXPECT_TRUE(weak.expired());
  main.advance(3s);
  EXPECT_EQ(main.executor().pendingTimerCount(), 0u);
}

TEST(ToastSuperPlugin, BootRegistersTheCentreAndShutdownClearsIt) {
  kivo::platform::async::ScopedMainActor main;
  kivo::kernel_core::KernelCoreContainer kernel;
  kernel.registerProvider<ToastProviding>(std::make_shared<DefaultToastProviding>());
  std::vector<std::string> calls;
  auto plugin = std::make_shared<ToastSuperPlugin>(
      ToastSuperPlugin::pluginID,
      [&](kivo::kernel_core::KernelCoreContainer& k, const std::shared_ptr<ToastCenter>& center) {
        calls.push_back(std::string("install ") + (k.resolveProvider<ToastProviding>() == center ? "registered" : "-"));
      },
      [&](kivo::kernel_core::KernelCoreContainer&) { calls.push_back("uninstall"); });
  EXPECT_EQ(plugin->order(), 10);
  EXPECT_EQ(plugin->metadata(), kivo::kernel_core::PluginMetadata("com.vorlane.kivo.plugin.toast", "Toast",
                                                                  "Shared toast and persistent error notifications",
                                                                  "1.0.0", kivo::kernel_core::PluginCategory::core,
                                                                  kivo::kernel_core::PluginStage::stable,
                                                                  kivo::kernel_core::PluginEnablePolicy::required, {}));

  kernel.start({plugin});
  auto service = kernel.resolveProvider<ToastProviding>();
  EXPECT_EQ(service, plugin->center());
  EXPECT_EQ(std::dynamic_pointer_cast<ToastLoadingProviding>(service), plugin->center());
  EXPECT_EQ(kernel.providerOwner<ToastProviding>(), std::optional<std::string>(ToastSuperPlugin::pluginID));
  EXPECT_EQ(calls, std::vector<std::string>{"install registered"});

  service->show("t", std::nullopt, KivoToastStyle::success, std::nullopt);
  service->showErrorNotice("e", "m");
  plugin->center()->showLoading("l", std::nullopt);
  plugin->center()->show(toast("t"));
  plugin->onShutdown(kernel);
  EXPECT_EQ(plugin->center()->currentToast(), std::nullopt);
  EXPECT_EQ(plugin->center()->currentError(), std::nullopt);
  EXPECT_EQ(plugin->center()->currentLoading(), std::nullopt);
  EXPECT_EQ(calls, (std::vector<std::string>{"install registered", "uninstall"}));
  EXPECT_EQ(kernel.resolveProvider<ToastProviding>(), plugin->center());
  main.runUntilIdle();
}

TEST(ToastSuperPlugin, ItsAboutPageIsInTheDocsRegistryFromRegistrationToUnregistration) {
  kivo::platform::async::ScopedMainActor main;
  kivo::kernel_core::KernelCoreContainer kernel;
  auto docs = std::make_shared<kivo::provider_docs_view::DefaultDocsViewProviding>();
  kernel.registerProvider<kivo::provider_docs_view::DocsViewProviding>(docs);
  auto plugin = std::make_shared<ToastSuperPlugin>(ToastSuperPlugin::pluginID, nullptr, nullptr);
  kernel.start({plugin});
  ASSERT_EQ(docs->aboutEntries().size(), 1u);
  EXPECT_EQ(docs->aboutEntries()[0].id, ToastSuperPlugin::pluginID);
  EXPECT_EQ(docs->aboutEntries()[0].name, "Toast");
  EXPECT_TRUE(docs->aboutEntries()[0].makeView().as<kivo::plugin_toast::ToastAboutView>());
  plugin->onUnregister(kernel);
  EXPECT_TRUE(docs->aboutEntries().empty());
}

// A window whose whole content is one button, under a toast overlay of a fresh centre.
struct OverlaidWindow {
  std::shared_ptr<ToastCenter> center = std::make_shared<ToastCenter>();
  int clicks = 0;
  kivo::ui_core::testing::GraphHarness harness{
      kivo::ui_core::AnyView(kivo::plugin_toast::ToastOverlay{
          kivo::ui_core::Button(kivo::ui_core::Rectangle(kivo::ui_core::whiteColor), [this] { ++clicks; }), center}),
      {800, 600}};
  OverlaidWindow() { harness.refresh(); }
};

TEST(ToastOverlay, ShowsTheToastOverTheLoadingNoticeAtTheTopAndLetsClicksThrough) {
  using namespace kivo::ui_core;
  OverlaidWindow overlaid;
  auto& center = overlaid.center;
  auto& harness = overlaid.harness;
  const int& clicks = overlaid.clicks;
  EXPECT_FALSE(kivo::ui_core::testing::showsText(harness.graph.root(), "Saved"));

  center->showLoading("Loading models", std::nullopt);
  harness.refresh();
  EXPECT_TRUE(kivo::ui_core::testing::showsText(harness.graph.root(), "Loading models"));
  center->show(toast("Saved"));
  harness.refresh();
  harness.clock->advance(1);  // the loading banner's removal fades out
  harness.graph.tick();
  EXPECT_TRUE(kivo::ui_core::testing::showsText(harness.graph.root(), "Saved"));
  EXPECT_FALSE(kivo::ui_core::testing::showsText(harness.graph.root(), "Loading models"));

  // The banner sits at the top, at most 380 wide past its 16-point margins; a click on it reaches
  // the window's content.
  const Point onBanner{100, 30};
  harness.graph.pointerPressed(onBanner);
  harness.graph.pointerReleased(onBanner);
  EXPECT_EQ(clicks, 1);
  center->dismissAll();
}

TEST(ErrorNotice, TheCardsContentWidthAndTheWindowThatShowsIt) {
  struct Width {
    double window, ideal, expected;
  };
  for (const Width& c : {Width{1200, 120, 300}, Width{1200, 900, 620}, Width{1200, 450, 450}, Width{400, 120, 300},
                         Width{400, 900, 352}, Width{300, 120, 252}, Width{300, 900, 252}}) {
    SCOPED_TRACE(::testing::Message() << c.window << " / " << c.ideal);
    EXPECT_EQ(kivo::plugin_toast::errorNoticeContentWidth(c.window, c.ideal), c.expected);
  }
  KivoErrorNotice named{kivo::platform::foundation::UUID::random(), "t", "m", std::string("w1")};
  KivoErrorNotice unnamed{kivo::platform::foundation::UUID::random(), "t", "m", std::nullopt};
  using kivo::plugin_toast::showsErrorNotice;
  EXPECT_TRUE(showsErrorNotice(named, std::string("w1"), false)) << "its own window, key or not";
  EXPECT_FALSE(showsErrorNotice(named, std::string("w2"), true));
  EXPECT_FALSE(showsErrorNotice(named, std::nullopt, true)) << "a window without an id";
  EXPECT_TRUE(showsErrorNotice(unnamed, std::nullopt, true));
  EXPECT_FALSE(showsErrorNotice(unnamed, std::string("w1"), false)) << "only the key window";
}

// The card's title takes two lines at most and shrinks to 80 % of its size before it is cut.
TEST(ErrorNotice, TheTitleShrinksTo80PercentBeforeItIsCut) {
  using namespace kivo::ui_core;
  const struct {
    std::string title;
    double lowest, highest;
  } cases[] = {{"Upload failed", 1, 1},
               {"The upload of the attachment failed because the server closed the connection early, so the message "
                "was kept as a draft to send again later today", 0.8, 1 - 1e-9},
               {std::string(400, 'x'), 0.8, 0.8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.size());
    kivo::ui_core::testing::GraphHarness harness(
        AnyView(ErrorNoticePanel{.error = {kivo::platform::foundation::UUID::random(), c.title, "m", std::nullopt}}), {800, 600});
    const Node* title = nullptr;
    kivo::ui_core::testing::collectNodes(harness.graph.root(), [&](const Node& node) {
      if (const auto* text = node.payloadAs<TextSpec>(); text && text->text == c.title) title = &node;
    });
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->payloadAs<TextSpec>()->lineLimit, 2);
    EXPECT_GE(title->textScale, c.lowest);
    EXPECT_LE(title->textScale, c.highest);
  }
}

TEST(ErrorNotice, TheOverlayDimsTheWindowTakesItsClicksAndClosesTheNotice) {
  using namespace kivo::ui_core;
  OverlaidWindow overlaid;
  auto& center = overlaid.center;
  auto& harness = overlaid.harness;
  const int& clicks = overlaid.clicks;
  center->showErrorNotice("Upload failed", "line one\nline two");
  harness.refresh();
  EXPECT_TRUE(kivo::ui_core::testing::showsText(harness.graph.root(), "Upload failed"));
  EXPECT_TRUE(kivo::ui_core::testing::showsText(harness.graph.root(), "Error details"));
  harness.graph.pointerPressed({10, 10});
  harness.graph.pointerReleased({10, 10});
  EXPECT_EQ(clicks, 0) << "the backdrop takes the click and does nothing";
  EXPECT_TRUE(center->currentError());
  const auto tree = harness.graph.accessibilityTree();
  std::function<const AccessibilityElement*(const AccessibilityElement&)> close = [&](const AccessibilityElement& e) -> const AccessibilityElement* {
    if (e.canPress && e.label == "Close") return &e;
    for (const auto& child : e.children)
      if (const auto* found = close(child)) return found;
    return nullptr;
  };
  const auto* button = close(tree);
  ASSERT_TRUE(button) << tree.dump();
  EXPECT_TRUE(harness.graph.activate(button->node));
  EXPECT_FALSE(center->currentError());
}
