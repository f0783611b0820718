// The message renderer registry: its order, replacement by id, the preferred renderer and its
// fallback, and observers that stay until cancelled.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderMessageRendering/DefaultMessageRenderingProviding.hpp"

using namespace kivo::provider_message_rendering;
using kivo::provider_message::Message;

namespace {

MessageRendererItem messageRenderer(std::string id, std::int64_t order, bool accepts = true) {
  return MessageRendererItem{std::move(id), order, [accepts](const Message&) { return accepts; }, {}};
}

std::vector<std::string> messageRendererIDs(const MessageRenderingProviding& registry) {
  std::vector<std::string> ids;
  for (const auto& item : registry.renderers()) ids.push_back(item.id);
  return ids;
}

Message messagePreferring(std::optional<std::string> rendererID) {
  Message message;
  message.preferredRendererID = std::move(rendererID);
  return message;
}

struct MessageRenderingTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  DefaultMessageRenderingProviding registry;
};

}  // namespace

TEST_F(MessageRenderingTest, EntriesRankByDescendingOrderWithTheLatestRegistrationLastAmongEquals) {
  EXPECT_TRUE(registry.renderers().empty());
  EXPECT_EQ(registry.renderer(Message{}), std::nullopt);

  registry.registerRenderer(messageRenderer("ten", 10));
  registry.registerRenderer(messageRenderer("thirty", 30));
  registry.registerRenderer(messageRenderer("twenty", 20));
  EXPECT_EQ(messageRendererIDs(registry), (std::vector<std::string>{"thirty", "twenty", "ten"}));

  DefaultMessageRenderingProviding ties;
  ties.registerRenderer(messageRenderer("A", 5));
  ties.registerRenderer(messageRenderer("B", 5));
  EXPECT_EQ(messageRendererIDs(ties), (std::vector<std::string>{"A", "B"}));
  ties.registerRenderer(messageRenderer("A", 5, false));
  EXPECT_EQ(messageRendererIDs(ties), (std::vector<std::string>{"B", "A"}));
  EXPECT_FALSE(ties.renderers()[1].canRender(Message{}));  // the new functions replaced the old
}

TEST_F(MessageRenderingTest, APreferredRendererWinsOnlyWhenItAccepts) {
  registry.registerRenderer(messageRenderer("high", 350));
  registry.registerRenderer(messageRenderer("low", 10));
  registry.registerRenderer(messageRenderer("declining", 500, false));

  EXPECT_EQ(registry.renderer(messagePreferring("low"))->id, "low");
  EXPECT_EQ(registry.renderer(messagePreferring("declining"))->id, "high");
  EXPECT_EQ(registry.renderer(messagePreferring("unregistered"))->id, "high");
  EXPECT_EQ(registry.renderer(messagePreferring(std::nullopt))->id, "high");

  registry.unregister("high");
  registry.unregister("low");
  EXPECT_EQ(registry.renderer(Message{}), std::nullopt);
}

TEST_F(MessageRenderingTest, ObserversHearEveryChangeUntilCancelled) {
  int kept = 0;
  int cancelled = 0;
  (void)registry.observe([&](MessageRenderingEvent) { ++kept; });  // released at once, still registered
  auto handle = registry.observe([&](MessageRenderingEvent event) {
    EXPECT_EQ(event, MessageRenderingEvent::renderersChanged);
    ++cancelled;
  });

  registry.registerRenderer(messageRenderer("a", 1));
  registry.unregister("not-registered");
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(cancelled, 2);

  handle->cancel();
  handle->cancel();
  registry.unregister("a");
  EXPECT_EQ(kept, 3);
  EXPECT_EQ(cancelled, 2);
  makeNoopMessageRenderingObserverHandle()->cancel();
}
