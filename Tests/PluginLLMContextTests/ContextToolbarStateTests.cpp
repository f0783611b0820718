// The context button's shared state: which changes it sends, and that a send reaches everyone who
// subscribed before it, also one that another subscriber cancels on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PluginLLMContext/ContextToolbarState.hpp"

namespace {

using kivo::platform::foundation::UUID;
using kivo::plugin_llm_context::ContextToolbarState;
using Event = ContextToolbarState::Event;
using Kind = ContextToolbarState::Event::Kind;

TEST(ContextToolbarStateTest, SendsASelectionOnlyWhenItChangesAndMessagesOnlyOfTheSelection) {
  auto state = std::make_shared<ContextToolbarState>();
  std::vector<Event> events;
  auto handle = state->observe([&](const Event& event) { events.push_back(event); });
  const auto a = UUID::random(), b = UUID::random();

  state->updateSelectedConversation(std::nullopt);  // none after none
  state->messagesDidChange(a);                      // nothing selected
  state->updateSelectedConversation(a);
  state->updateSelectedConversation(a);
  state->messagesDidChange(b);
  state->messagesDidChange(a);
  state->llmDidChange();
  state->updateSelectedConversation(std::nullopt);
  EXPECT_EQ(events, (std::vector<Event>{{Kind::selectedConversationChanged, a},
                                        {Kind::messagesChanged, a},
                                        {Kind::llmChanged, std::nullopt},
                                        {Kind::selectedConversationChanged, std::nullopt}}));
  EXPECT_EQ(state->selectedConversationID(), std::nullopt);
  handle->cancel();
}

TEST(ContextToolbarStateTest, ASendReachesEveryoneSubscribedWhenItStarts) {
  auto state = std::make_shared<ContextToolbarState>();
  std::vector<std::string> calls;
  using Handle = std::shared_ptr<kivo::platform::observation::ObservationHandle>;
  Handle a, b, self, added;
  // a and b cancel each other, self cancels itself and a subscription made during a send waits for
  // the next one: whoever was subscribed at the start hears that event once and nothing after.
  a = state->observe([&](const Event&) {
    calls.push_back("a");
    b->cancel();
    if (!added) added = state->observe([&](const Event&) { calls.push_back("added"); });
  });
  b = state->observe([&](const Event&) {
    calls.push_back("b");
    a->cancel();
  });
  self = state->observe([&](const Event&) {
    calls.push_back("self");
    self->cancel();
  });
  state->llmDidChange();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "self"}));

  calls.clear();
  state->llmDidChange();
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, std::vector<std::string>{"added"});

  // Cancelling twice, and after the state is gone, does nothing.
  added->cancel();
  added->cancel();
  state.reset();
  self->cancel();
}

}  // namespace
