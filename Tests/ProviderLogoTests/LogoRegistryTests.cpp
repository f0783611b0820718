/*
 * Checks the order, the events and the observer handles of the logo registry. The fixture observes
 * the registry from the start and collects each event, so tests compare both the resulting list
 * and what was announced.
 */
#include <gtest/gtest.h>

#include "ProviderLogo/DefaultLogoProviding.hpp"

namespace kivo::provider_logo {
namespace {

// The view builder returns an empty view, since these tests look only at IDs and order.
LogoItem item(const std::string& id, std::int64_t order) {
  return {id, order, [](LogoScene) { return ui_core::AnyView(); }};
}

class LogoRegistryTests : public ::testing::Test {
 protected:
  std::vector<std::string> ids() const {
    std::vector<std::string> result;
    for (const auto& logo : registry->allLogoItems()) result.push_back(logo.id);
    return result;
  }

  std::shared_ptr<DefaultLogoProviding> registry = std::make_shared<DefaultLogoProviding>();
  std::vector<LogoProvidingEvent> events;
  // Declared last because its initialiser needs the registry and its callback writes to events.
  std::shared_ptr<LogoObserverHandle> handle =
      registry->observe([this](const LogoProvidingEvent& event) { events.push_back(event); });
};

TEST_F(LogoRegistryTests, EqualOrdersKeepTheFirstRegistrationPlace) {
  EXPECT_FALSE(registry->isLogoHighlighted());
  EXPECT_EQ(registry->highestOrderLogoItem(), std::nullopt);

  registry->registerItem(item("a", 10));
  registry->registerItem(item("b", 5));
  registry->registerItem(item("c", 10));
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a", "c"}));
  // "a" and "c" share the highest order 10, and the earlier registration wins.
  EXPECT_EQ(registry->highestOrderLogoItem()->id, "a");

  registry->registerItem(item("a", 20));
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c", "a"}));
  // Replacing an item keeps its original place among equals, so back at order 10 "a" stands before
  // "c" again.
  registry->registerItem(item("a", 10));
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a", "c"}));

  // Unregistering forgets that place, so the next "a" comes after "c".
  registry->unregisterItem("a");
  registry->registerItem(item("a", 10));
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c", "a"}));
  // Six registrations, replacements included, and one removal.
  EXPECT_EQ(events.size(), 7u);
}

TEST_F(LogoRegistryTests, RemovalsAnnounceEvenWhenNothingChanged) {
  registry->unregisterItem("never");
  registry->removeAll();
  EXPECT_EQ(events,
            (std::vector<LogoProvidingEvent>{LogoProvidingEvent::itemsChanged(), LogoProvidingEvent::itemsChanged()}));
}

TEST_F(LogoRegistryTests, HighlightAnnouncesOnlyChanges) {
  registry->setLogoHighlighted(true);
  // The value is already true, so no event follows.
  registry->setLogoHighlighted(true);
  registry->setLogoHighlighted(false);
  EXPECT_EQ(events, (std::vector<LogoProvidingEvent>{LogoProvidingEvent::highlightChanged(true),
                                                     LogoProvidingEvent::highlightChanged(false)}));
}

TEST_F(LogoRegistryTests, HighestOrderIsTheFirstOfItsOrder) {
  registry->registerItem(item("one", 1));
  registry->registerItem(item("x", 3));
  registry->registerItem(item("y", 3));
  // The list ends with "y", so taking its last element would give the wrong item.
  EXPECT_EQ(registry->highestOrderLogoItem()->id, "x");
}

TEST_F(LogoRegistryTests, CancelEndsAnObservationAndReleaseDoesNot) {
  int released = 0;
  // The handle is dropped at once, yet the callback still hears removeAll below.
  registry->observe([&](const LogoProvidingEvent&) { ++released; }).reset();
  handle->cancel();
  handle->cancel();
  registry->removeAll();
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(events.empty());
  makeNoopLogoObserverHandle()->cancel();
}

TEST(LogoSceneTests, RawValuesAreTheCaseNames) {
  for (const auto scene : allLogoScenes) EXPECT_EQ(logoSceneFromString(toString(scene)), scene);
  EXPECT_EQ(toString(LogoScene::statusBarHighlighted), "statusBarHighlighted");
  // Parsing is case-sensitive.
  EXPECT_EQ(logoSceneFromString("StatusBar"), std::nullopt);
}

}  // namespace
}  // namespace kivo::provider_logo
