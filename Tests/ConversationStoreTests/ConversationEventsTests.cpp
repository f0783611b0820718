#include <gtest/gtest.h>

#include "KernelCore/KernelCoreEventBus.hpp"
#include "PluginConversationManager/ConversationEvents.hpp"
#include "StoreTestSupport.hpp"

using namespace kivo::plugin_conversation_manager;
using kivo::platform::foundation::UUID;
using kivo::platform::notifications::Notification;
using kivo::platform::notifications::NotificationCenter;
using kivo::test::uuid;

namespace {

template <class Event>
std::optional<Notification> postAndHear(NotificationCenter& center, const Event& event) {
  kivo::kernel_core::KernelCoreEventBus bus(center);
  std::optional<Notification> heard;
  int typed = 0;
  auto subscription = bus.subscribe<Event>([&](const Event&) { ++typed; });
  auto token = center.addObserver(Event::notificationName(), [&](const Notification& n) { heard = n; });
  bus.post(event, Event::notificationName(), event.userInfo());
  EXPECT_EQ(typed, 1);
  return heard;
}

}  // namespace

TEST(ConversationEventsTest, EachEventCarriesItsNameAndTheConversationItselfAsUserInfo) {
  NotificationCenter center;
  auto created = postAndHear(center, ConversationDidCreateEvent(uuid(1)));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->name, "com.vorlane.kivo.conversationDidCreate");
  EXPECT_EQ(created->object, nullptr);
  ASSERT_NE(created->userInfoValue<UUID>("conversationID"), nullptr);
  EXPECT_EQ(*created->userInfoValue<UUID>("conversationID"), uuid(1));

  auto title = postAndHear(center, ConversationTitleDidChangeEvent(uuid(2)));
  EXPECT_EQ(title->name, "com.vorlane.kivo.conversationTitleDidChange");
  EXPECT_EQ(*title->userInfoValue<UUID>("conversationID"), uuid(2));

  auto selected = postAndHear(center, SelectedConversationDidChangeEvent(uuid(3)));
  EXPECT_EQ(selected->name, "com.vorlane.kivo.selectedConversationDidChange");
  EXPECT_EQ(*selected->userInfoValue<UUID>("conversationID"), uuid(3));

  // No selection and a list change carry no user info at all, not an empty one.
  auto cleared = postAndHear(center, SelectedConversationDidChangeEvent(std::nullopt));
  EXPECT_FALSE(cleared->userInfo.has_value());
  auto list = postAndHear(center, ConversationsDidChangeEvent());
  EXPECT_EQ(list->name, "com.vorlane.kivo.conversationsDidChange");
  EXPECT_FALSE(list->userInfo.has_value());
}
