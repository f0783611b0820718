// The plugin's boot and shutdown against the kernel's services, and the chat rows that show a
// proposal card in place of the default tool row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "PluginToolLLMProvider/LLMProviderRowRenderer.hpp"
#include "PluginToolLLMProvider/PluginLLMProviderToolPlugin.hpp"
#include "PluginLLMManagerTests/UserDefinedProviderTestSupport.hpp"
#include "ProviderMessageRendering/DefaultToolCallRenderingProviding.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"

using namespace kivo::plugin_tool_llm_provider;
using namespace user_provider_test;
using kivo::kit_agent_tool::ToolCall;
using kivo::kit_agent_tool::ToolCallResult;

namespace {

// Hands out whatever store a test puts in held, and null until then.
struct StoreService final : kivo::plugin_llm_manager::UserDefinedCloudProviderStoreProviding {
  std::shared_ptr<kivo::plugin_llm_manager::UserDefinedCloudProviderStore> held;
  std::shared_ptr<kivo::plugin_llm_manager::UserDefinedCloudProviderStore> store() const override { return held; }
};

// The kernel starts with none of these services; each test registers the ones it wants the plugin
// to find, and a service the plugin misses shows up as a captured error line. The tool manager and
// rendering registry are the default implementations, so registration is checked by looking things
// up in them.
class ToolPluginTest : public ProviderStoreTest {
 protected:
  std::vector<std::string> errorLines() { return errors.texts(); }
  // An absent result stands for a call that is still running, and isError then has no effect. For
  // example, call("add_llm_provider", std::nullopt) has a name and arguments but no result, while
  // a text plus true makes a failed call.
  static ToolCall call(std::string name, std::optional<std::string> result, bool isError = false) {
    ToolCall made{.id = "c1", .name = std::move(name), .arguments = "{}"};
    if (result) made.result = ToolCallResult{.content = *result, .isError = isError};
    return made;
  }
  // Returns a copy, because the view passed in is often a temporary and a pointer into it would
  // dangle after the call. A view of another type gives nullopt.
  static std::optional<LLMProviderProposalRow> rowOf(const kivo::ui_core::AnyView& view) {
    const auto* row = view.as<LLMProviderProposalRow>();
    return row ? std::optional(*row) : std::nullopt;
  }
  // A heading comes before the fenced JSON, so the renderer has to find the block inside a longer
  // text, as in a tool's reply. Each call makes a new id.
  std::string proposalText() {
    const LLMProviderProposal proposal{.id = "custom-" + freshSlug(),
                                       .displayName = "Acme",
                                       .providerDescription = "",
                                       .baseURL = "https://api.acme.example/v1",
                                       .apiFormatRawValue = "openAI",
                                       .defaultModel = "",
                                       .models = {},
                                       .websiteURLString = std::nullopt};
    return "## Prepared\n\n" + proposal.fencedJSON();
  }

  std::shared_ptr<kivo::kernel_core::KernelCoreContainer> kernel =
      std::make_shared<kivo::kernel_core::KernelCoreContainer>();
  std::shared_ptr<kivo::provider_tool_manager::DefaultToolManagerProviding> tools =
      std::make_shared<kivo::provider_tool_manager::DefaultToolManagerProviding>();
  std::shared_ptr<kivo::provider_message_rendering::DefaultToolCallRenderingProviding> rendering =
      std::make_shared<kivo::provider_message_rendering::DefaultToolCallRenderingProviding>();
  PluginLLMProviderToolPlugin plugin;
  // Collects the plugin's error lines over the whole test, so a count covers everything logged
  // since the fixture was built.
  kivo::test::LogCapture errors{user_provider_test::errorsIn("PluginLLMProviderToolPlugin")};
};

}  // namespace

TEST_F(ToolPluginTest, BootRegistersTheToolAndTheCardAndShutdownTakesBothAway) {
  auto service = std::make_shared<StoreService>();
  service->held = store;
  kernel->registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
  kernel->registerProvider<kivo::provider_message_rendering::ToolCallRenderingProviding>(rendering);
  // ConversationManaging is the one service left out, so boot must log a single line about it and
  // still register both the tool and the card.
  kernel->registerProvider<kivo::plugin_llm_manager::UserDefinedCloudProviderStoreProviding>(service);
  kernel->registerProvider<kivo::provider_llm_manager::LLMManaging>(manager);
  plugin.onBoot(*kernel);

  EXPECT_TRUE(tools->tool("add_llm_provider"));
  const auto card = call("add_llm_provider", proposalText());
  // The lookup takes the whole call, not just its name, since the result's content also decides
  // whether the renderer accepts it.
  const auto renderer = rendering->renderer(card);
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->id(), "llm-provider-proposal-row");
  EXPECT_EQ(renderer->priority(), 130);
  const auto drawn = rowOf(renderer->makeView(card, {}));
  ASSERT_TRUE(drawn->viewModel);
  // The name has travelled from the proposal through its fenced JSON and back into a view model,
  // so this checks the parsing as well as the view type.
  EXPECT_EQ(drawn->viewModel->displayName(), "Acme");
  ASSERT_EQ(errorLines().size(), 1u);  // only the conversation service is missing
  EXPECT_TRUE(errorLines()[0].ends_with("ConversationManaging is unavailable; the proposal card cannot switch the "
                                        "current conversation"));

  // Rows without a readable proposal keep the default tool row.
  const struct {
    // Each row fails for its own reason: no result yet, an error result, a valid proposal under
    // another tool's name, and a block whose id is a number instead of a string. The web_fetch row
    // carries readable proposal text, so only the name can turn it down.
    const char* label;
    ToolCall call;
  } declined[] = {
      {"running", call("add_llm_provider", std::nullopt)},
      {"failed", call("add_llm_provider", "Failed to execute 'add_llm_provider': Missing 'baseURL' argument", true)},
      {"other tool", call("web_fetch", proposalText())},
      {"broken block", call("add_llm_provider", "```json\n{\"id\": 3}\n```")},
  };
  for (const auto& c : declined) EXPECT_FALSE(rendering->renderer(c.call)) << c.label;

  plugin.onShutdown(*kernel);
  EXPECT_FALSE(tools->tool("add_llm_provider"));
  // The plugin's renderer was the only one registered, so an empty list means that shutdown
  // removed it.
  EXPECT_TRUE(rendering->renderers().empty());
  plugin.onShutdown(*kernel);  // a second shutdown finds nothing to remove
}

TEST_F(ToolPluginTest, WithoutTheRenderingRegistryOnlyTheToolIsRegistered) {
  // The store, LLM manager and conversation services are missing too, yet the single error line
  // below names only the rendering registry: without it there is no card for the others to serve.
  kernel->registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
  plugin.onBoot(*kernel);
  EXPECT_TRUE(tools->tool("add_llm_provider"));
  ASSERT_EQ(errorLines().size(), 1u);
  EXPECT_TRUE(errorLines()[0].ends_with("Failed to resolve ToolCallRenderingProviding; the proposal card will fall "
                                        "back to the default tool row"));

  // A renderer built without a store still shows the card, whose save says why it cannot.
  const LLMProviderRowRenderer renderer(nullptr, nullptr, nullptr);
  const auto card = call("add_llm_provider", proposalText());
  const auto drawn = rowOf(renderer.makeView(card, {}));
  ASSERT_TRUE(drawn->viewModel);
  // The phase is read straight after save() with no executor run in between, so a missing store
  // has to be reported synchronously.
  drawn->viewModel->save();
  EXPECT_EQ(drawn->viewModel->phase().kind, LLMProviderProposalViewModel::Phase::Kind::failed);
  // makeView is called directly here, past the registry lookup that would have declined a call
  // without a result. The row then has no view model and falls back to its plain text.
  const auto row = rowOf(renderer.makeView(call("add_llm_provider", std::nullopt), {}));
  EXPECT_FALSE(row->viewModel);
  EXPECT_EQ(row->text, "Add LLM Provider");
}
