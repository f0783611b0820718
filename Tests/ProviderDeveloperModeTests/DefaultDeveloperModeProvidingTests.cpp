#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderDeveloperMode/DefaultDeveloperModeProviding.hpp"

namespace kivo::provider_developer_mode {
namespace {

using platform::async::ScopedMainActor;

TEST(DefaultDeveloperModeProvidingTests, SendsOnlyChangesAndToggleAlways) {
  ScopedMainActor mainActor;
  DefaultDeveloperModeProviding service(false);
  std::vector<bool> events;
  std::vector<bool> seenInCallback;
  auto handle = service.observe([&](const DeveloperModeProvidingEvent& event) {
    events.push_back(event.isEnabled);
    seenInCallback.push_back(service.isEnabled());
  });

  EXPECT_FALSE(service.isEnabled());
  service.setEnabled(false);
  EXPECT_TRUE(events.empty());
  service.setEnabled(true);
  service.setEnabled(true);
  EXPECT_EQ(events, (std::vector<bool>{true}));

  service.toggle();
  service.toggle();
  EXPECT_EQ(events, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(seenInCallback, events);
  EXPECT_TRUE(service.isEnabled());
}

TEST(DefaultDeveloperModeProvidingTests, ReleasedAndCancelledHandlesHearNothingAndOrderIsRegistration) {
  ScopedMainActor mainActor;
  DefaultDeveloperModeProviding service(false);
  std::vector<int> calls;
  auto first = service.observe([&](const DeveloperModeProvidingEvent&) { calls.push_back(1); });
  auto released = service.observe([&](const DeveloperModeProvidingEvent&) { calls.push_back(2); });
  auto cancelled = service.observe([&](const DeveloperModeProvidingEvent&) { calls.push_back(3); });
  auto last = service.observe([&](const DeveloperModeProvidingEvent&) { calls.push_back(4); });

  service.toggle();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4}));

  calls.clear();
  released.reset();
  cancelled->cancel();
  cancelled->cancel();
  service.toggle();
  EXPECT_EQ(calls, (std::vector<int>{1, 4}));
}

TEST(DefaultDeveloperModeProvidingTests, ACallbackCancellingALaterOneSkipsIt) {
  ScopedMainActor mainActor;
  DefaultDeveloperModeProviding service(false);
  std::shared_ptr<DeveloperModeProvidingObserverHandle> second;
  int secondCalls = 0;
  auto first = service.observe([&](const DeveloperModeProvidingEvent&) { second->cancel(); });
  second = service.observe([&](const DeveloperModeProvidingEvent&) { ++secondCalls; });
  service.setEnabled(true);
  EXPECT_EQ(secondCalls, 0);
}

}  // namespace
}  // namespace kivo::provider_developer_mode
