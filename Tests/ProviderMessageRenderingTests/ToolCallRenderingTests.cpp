// The tool-call row renderer registry: renderers keyed by their type's id and ranked by its
// priority, the first that accepts a call, and observers kept until cancelled.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderMessageRendering/DefaultToolCallRenderingProviding.hpp"

using namespace kivo::provider_message_rendering;
using kivo::kit_agent_tool::ToolCall;

namespace {

// A renderer type per id and priority, accepting calls of one tool name (or every call).
template <int Priority>
struct RowRenderer final : ToolCallRowRenderer {
  explicit RowRenderer(std::string rendererID, std::string toolName = "", std::string tag = "")
      : rendererID(std::move(rendererID)), toolName(std::move(toolName)), tag(std::move(tag)) {}
  std::string id() const override { return rendererID; }
  int priority() const override { return Priority; }
  bool canRender(const ToolCall& call) const override { return toolName.empty() || call.name == toolName; }
  kivo::ui_core::AnyView makeView(const ToolCall&, const ToolCallRowMessageContext&) const override { return {}; }
  std::string rendererID, toolName, tag;
};

std::vector<std::string> rowRendererIDs(const ToolCallRenderingProviding& registry) {
  std::vector<std::string> ids;
  for (const auto& renderer : registry.renderers()) ids.push_back(renderer->id());
  return ids;
}

ToolCall callOf(std::string name) {
  ToolCall call;
  call.name = std::move(name);
  return call;
}

struct ToolCallRenderingTest : ::testing::Test {
  kivo::platform::async::ScopedMainActor main;
  DefaultToolCallRenderingProviding registry;
};

}  // namespace

TEST_F(ToolCallRenderingTest, TheHighestPriorityThatAcceptsDrawsTheRow) {
  EXPECT_TRUE(registry.renderers().empty());
  EXPECT_EQ(registry.renderer(callOf("x")), nullptr);

  registry.registerRenderer(std::make_shared<RowRenderer<10>>("ten"));
  registry.registerRenderer(std::make_shared<RowRenderer<130>>("proposal", "add_llm_provider"));
  registry.registerRenderer(std::make_shared<RowRenderer<50>>("fifty", "add_llm_provider"));
  EXPECT_EQ(rowRendererIDs(registry), (std::vector<std::string>{"proposal", "fifty", "ten"}));
  EXPECT_EQ(registry.renderer(callOf("add_llm_provider"))->id(), "proposal");
  EXPECT_EQ(registry.renderer(callOf("read_file"))->id(), "ten");
}

TEST_F(ToolCallRenderingTest, ARendererOfTheSameIDReplacesAndMovesBehindItsEquals) {
  registry.registerRenderer(std::make_shared<RowRenderer<5>>("A", "", "first"));
  registry.registerRenderer(std::make_shared<RowRenderer<5>>("B"));
  EXPECT_EQ(rowRendererIDs(registry), (std::vector<std::string>{"A", "B"}));
  registry.registerRenderer(std::make_shared<RowRenderer<5>>("A", "", "second"));
  EXPECT_EQ(rowRendererIDs(registry), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(std::static_pointer_cast<const RowRenderer<5>>(registry.renderers()[1])->tag, "second");
}

TEST_F(ToolCallRenderingTest, ObserversHearEveryChangeUntilCancelled) {
  int kept = 0;
  int cancelled = 0;
  (void)registry.observe([&](ToolCallRenderingEvent) { ++kept; });
  auto handle = registry.observe([&](ToolCallRenderingEvent) { ++cancelled; });
  registry.unregister("not-registered");
  handle->cancel();
  handle->cancel();
  registry.registerRenderer(std::make_shared<RowRenderer<1>>("a"));
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(cancelled, 1);
}
