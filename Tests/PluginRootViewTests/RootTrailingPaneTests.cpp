// The trailing pane of the chat column: its width mirrored into the pane's bounds, and its
// visibility and width following the chat section service.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "PluginRootView/RootTrailingPane.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"

using namespace kivo::plugin_root_view;
using kivo::provider_chat_section::ChatSectionWidth;
using kivo::provider_chat_section::DefaultChatSectionProviding;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Turns an event into a short string so that whole sequences compare as vectors. Only the ideal
// width is kept, cut to an int, so it must be finite: 300/400/800 reads "width:400".
std::string describe(const RootTrailingPaneEvent& event) {
  if (const auto* visibility = std::get_if<trailing_pane_event::VisibilityChanged>(&event))
    return visibility->isVisible ? "shown" : "hidden";
  return "width:" +
         std::to_string(static_cast<int>(std::get<trailing_pane_event::WidthChanged>(event).width.idealWidth()));
}

// Members are destroyed in reverse order: the handle goes before the vector its callback writes
// to, and the main actor outlives them all.
struct TrailingPaneTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<RootTrailingPane> pane =
      std::make_shared<RootTrailingPane>("chat", std::nullopt, true, nullptr, 280, 320, inf);
  std::vector<std::string> events;
  std::shared_ptr<RootTrailingPaneObserverHandle> handle =
      pane->observe([this](const RootTrailingPaneEvent& event) { events.push_back(describe(event)); });
};

}  // namespace

TEST(RootTrailingPaneConstructionTest, AGivenWidthWinsOverTheArgumentsAndOtherwiseTheyAreNormalised) {
  // The arguments 1, 2 and 3 differ from the given width in all three places, so one leaking
  // through would show.
  RootTrailingPane given("chat", ChatSectionWidth(280, 320, inf), true, nullptr, 1, 2, 3);
  EXPECT_EQ(given.minWidth(), 280);
  EXPECT_EQ(given.idealWidth(), 320);
  EXPECT_EQ(given.maxWidth(), inf);

  // The negative minimum and the infinite ideal both become 0, while the maximum of 200 is kept.
  RootTrailingPane built("chat", std::nullopt, false, nullptr, -10, inf, 200);
  EXPECT_EQ(built.width(), ChatSectionWidth(0, 0, 200));
  EXPECT_EQ(built.minWidth(), 0);
  EXPECT_EQ(built.idealWidth(), 0);
  EXPECT_EQ(built.maxWidth(), 200);
  EXPECT_FALSE(built.isVisible());
}

TEST_F(TrailingPaneTest, AnEqualWidthChangesNothingAndANewOneIsMirroredThenAnnounced) {
  int announcements = 0;
  auto willChange = pane->observeWillChange([&] { ++announcements; });
  // These are the values the fixture built the pane with, so neither the announcement nor the
  // event may fire.
  pane->setWidth(ChatSectionWidth(280, 320, inf));
  EXPECT_EQ(announcements, 0);
  EXPECT_TRUE(events.empty());

  pane->setWidth(ChatSectionWidth(300, 400, 800));
  EXPECT_EQ(pane->minWidth(), 300);
  EXPECT_EQ(pane->idealWidth(), 400);
  EXPECT_EQ(pane->maxWidth(), 800);
  EXPECT_EQ(announcements, 4) << "the width and the three bounds";
  EXPECT_EQ(events, std::vector<std::string>{"width:400"});
}

TEST_F(TrailingPaneTest, VisibilityFollowsTheChatSection) {
  auto chat = std::make_shared<DefaultChatSectionProviding>();
  // The section is hidden before the binding, so the "hidden" event shows that binding takes over
  // the present state and does not wait for the next change.
  chat->setVisible(false);
  pane->bindVisibility(chat);
  EXPECT_FALSE(pane->isVisible());
  EXPECT_EQ(events, std::vector<std::string>{"hidden"});

  chat->setVisible(false);
  chat->setHeaderVisible(!chat->isHeaderVisible());
  EXPECT_EQ(events.size(), 1u) << "the same visibility and other events change nothing";
  chat->setVisible(true);
  EXPECT_TRUE(pane->isVisible());
  EXPECT_EQ(events.back(), "shown");

  // Binding the same section again finds the pane already shown, so the count stays at the two
  // events "hidden" and "shown".
  pane->bindVisibility(chat);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(TrailingPaneTest, WidthFollowsTheChatSectionAndResizeRequestsGoToTheHandler) {
  auto chat = std::make_shared<DefaultChatSectionProviding>();
  std::vector<double> requested;
  // Binding copies the section's current width into the pane at once; the handler is only for
  // requests going the other way.
  pane->bindWidth(chat, [&](double width) { requested.push_back(width); });
  EXPECT_EQ(pane->width(), chat->chatSectionWidth());

  // A resize is just a request: 500 reaches the handler, which here changes no width, so the pane
  // keeps the section's ideal width.
  pane->resize(500);
  EXPECT_EQ(requested, std::vector<double>{500});
  EXPECT_EQ(pane->idealWidth(), chat->chatSectionWidth().idealWidth()) << "the pane waits for the section";

  // The width now changes on the section's side, and the pane follows without a further bind call.
  chat->activateWidthOwner("column", ChatSectionWidth(300, 450, 900));
  EXPECT_EQ(pane->width(), ChatSectionWidth(300, 450, 900));
  EXPECT_EQ(pane->idealWidth(), 450);

  RootTrailingPane unbound("x", std::nullopt, true, nullptr, 1, 2, 3);
  unbound.resize(10);  // no handler: ignored
  EXPECT_EQ(unbound.idealWidth(), 2);
}
