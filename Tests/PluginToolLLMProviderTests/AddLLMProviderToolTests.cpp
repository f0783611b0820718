// add_llm_provider: what it tells the model, how it reads the model's arguments, the report it
// answers with, and the order of its failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginLLMManagerTests/UserDefinedProviderTestSupport.hpp"
#include "PluginToolLLMProvider/AddLLMProviderTool.hpp"
#include "Support/AgentToolCalls.hpp"
#include "Support/AwaitTask.hpp"

using namespace kivo::plugin_tool_llm_provider;
using kivo::kit_agent_tool::ToolExecutionError;
using kivo::platform::json::Json;
using kivo::test::toolArguments;

namespace {

class AddLLMProviderToolTest : public ::testing::Test {
 protected:
  std::string run(const Json& object) { return kivo::test::await(main, tool.execute(toolArguments(object))); }
  std::string failure(const Json& object) {
    try {
      run(object);
    } catch (const ToolExecutionError& error) {
      return error.what();
    }
    return "succeeded";
  }
  std::vector<std::string> errorLines() { return errors.texts(); }

  kivo::platform::async::ScopedMainActor main;
  AddLLMProviderTool tool;
  kivo::test::LogCapture errors{user_provider_test::errorsIn("AddLLMProviderTool")};
};

}  // namespace

TEST_F(AddLLMProviderToolTest, DescribesItselfToTheModel) {
  EXPECT_EQ(tool.name(), "add_llm_provider");
  EXPECT_EQ(tool.riskLevel({}), kivo::kit_agent_tool::CommandRiskLevel::medium);
  EXPECT_FALSE(tool.requiresApproval({}));
  EXPECT_EQ(tool.executionCapability(), kivo::kit_agent_tool::ToolExecutionCapability::serialSideEffect);
  const auto description = tool.SuperAgentTool::description();
  EXPECT_EQ(std::count(description.begin(), description.end(), '\n'), 12);
  EXPECT_TRUE(description.starts_with("Prepare a proposal for adding a new LLM provider"));
  EXPECT_TRUE(description.ends_with("\n- At most one call per turn."));
  EXPECT_NE(description.find("for example \"https://api.example.com/v1\"."), std::string::npos);

  const auto schema = tool.SuperAgentTool::inputSchema();
  EXPECT_EQ(schema["required"], Json::array({"displayName", "baseURL"}));
  EXPECT_EQ(schema["properties"]["apiFormat"]["enum"], Json::array({"openAI", "anthropic", "responses"}));
  const auto& model = schema["properties"]["models"]["items"];
  EXPECT_EQ(model["required"], Json::array({"id"}));
  EXPECT_EQ(model["properties"]["contextWindowSize"]["minimum"], 1);
  EXPECT_EQ(tool.displaySummary(toolArguments({{"displayName", " Acme "}})), "Add LLM Provider: Acme");
  EXPECT_EQ(tool.displaySummary(toolArguments({{"displayName", 3}})), "Add LLM Provider");
}

TEST_F(AddLLMProviderToolTest, AMinimalProposalReportsWhatWasProposed) {
  const auto text = run({{"displayName", "  Acme Gateway "}, {"baseURL", " https://api.acme.example/v1\n"}});
  const std::string report =
      "## LLM Provider Proposal Prepared 📝\n\n"
      "A proposal for **Acme Gateway** is waiting for the user's confirmation in this chat.\n\n"
      "- **Endpoint**: https://api.acme.example/v1\n"
      "- **Protocol**: openAI\n"
      "- **Models**: -\n\n"
      "Nothing has been saved yet. The user still has to review the details, type the API key into\n"
      "the card and confirm it. Tell the user that the card is waiting, and do not use this\n"
      "provider until they confirm.\n\n";
  ASSERT_TRUE(text.starts_with(report)) << text;
  const auto proposal = LLMProviderProposal::fromToolResultText(text);
  ASSERT_TRUE(proposal);
  EXPECT_EQ(text.substr(report.size()), proposal->fencedJSON());
  EXPECT_EQ(*proposal, (LLMProviderProposal{.id = "custom-acme-gateway",
                                            .displayName = "Acme Gateway",
                                            .providerDescription = "",
                                            .baseURL = "https://api.acme.example/v1",
                                            .apiFormatRawValue = "openAI",
                                            .defaultModel = "",
                                            .models = {},
                                            .websiteURLString = std::nullopt}));
}

TEST_F(AddLLMProviderToolTest, ReadsTheModelsArgumentsLeniently) {
  const auto text = run({{"displayName", "Acme"},
                         {"baseURL", "http://localhost:8080/v1"},
                         {"apiFormat", "Anthropic"},
                         {"description", " mine "},
                         {"websiteURL", "https://acme.example"},
                         {"models",
                          Json::array({"plain-string",
                                       {{"id", " m1 "}},
                                       {{"id", "  "}},
                                       {{"id", 7}},
                                       {{"id", "m2"}, {"displayName", " Two "}, {"contextWindowSize", 128000.0},
                                        {"supportsVision", 1}, {"supportsTools", false}},
                                       {{"id", "m3"}, {"contextWindowSize", " 128000 "}, {"supportsTools", "yes"}},
                                       {{"id", "m4"}, {"contextWindowSize", 1.5}},
                                       {{"id", "m5"}, {"contextWindowSize", 0}},
                                       {{"id", "m6"}, {"contextWindowSize", -5}},
                                       {{"id", "m7"}, {"contextWindowSize", "lots"}}})}});
  const auto proposal = LLMProviderProposal::fromToolResultText(text);
  ASSERT_TRUE(proposal);
  EXPECT_EQ(proposal->apiFormatRawValue, "anthropic");
  EXPECT_EQ(proposal->providerDescription, "mine");
  EXPECT_EQ(proposal->websiteURLString, "https://acme.example");
  EXPECT_EQ(proposal->defaultModel, "m1");
  using Model = kivo::plugin_llm_manager::UserDefinedCloudModel;
  EXPECT_EQ(proposal->models,
            (std::vector<Model>{{"m1", "m1", std::nullopt, false, true},
                                {"m2", "Two", 128000, true, false},
                                {"m3", "m3", 128000, false, true},
                                {"m4", "m4", std::nullopt, false, true},
                                {"m5", "m5", std::nullopt, false, true},
                                {"m6", "m6", std::nullopt, false, true},
                                {"m7", "m7", std::nullopt, false, true}}));
  EXPECT_NE(text.find("- **Protocol**: anthropic\n- **Models**: m1, m2, m3, m4, m5, m6, m7\n"), std::string::npos);

  const auto format = [&](const Json& value) {
    return LLMProviderProposal::fromToolResultText(
               run({{"displayName", "A"}, {"baseURL", "https://a.example"}, {"apiFormat", value}}))
        ->apiFormatRawValue;
  };
  EXPECT_EQ(format("RESPONSES"), "responses");
  EXPECT_EQ(format("openai"), "openAI");
  EXPECT_EQ(format("claude"), "openAI");
  EXPECT_EQ(format(3), "openAI");
  const auto named = LLMProviderProposal::fromToolResultText(run({{"displayName", "A"},
                                                                  {"baseURL", "https://a.example"},
                                                                  {"defaultModel", "elsewhere"},
                                                                  {"models", Json::array({{{"id", "m1"}}})}}));
  EXPECT_EQ(named->defaultModel, "elsewhere");
}

TEST_F(AddLLMProviderToolTest, ProposalIDsAreSlugsOfTheName) {
  const struct {
    std::string name;
    std::string id;
  } cases[] = {
      {"Acme  Gateway (EU)", "custom-acme-gateway-eu"},
      {"!!!", "custom-provider"},
      {"", "custom-provider"},
      {"深度 求索", "custom-深度-求索"},
      {"Café Ünïcode 2", "custom-café-ünïcode-2"},
      {"--Mixed__CASE--", "custom-mixed-case"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddLLMProviderTool::proposalID(c.name), c.id) << c.name;
}

TEST_F(AddLLMProviderToolTest, FailsInOrderAndLogsRefusedEndpoints) {
  EXPECT_EQ(failure({{"displayName", "  "}}), "Failed to execute 'add_llm_provider': Missing 'displayName' argument");
  EXPECT_EQ(failure({{"displayName", 3}, {"baseURL", "https://a.example"}}),
            "Failed to execute 'add_llm_provider': Missing 'displayName' argument");
  EXPECT_EQ(failure({{"displayName", "A"}, {"baseURL", " "}}),
            "Failed to execute 'add_llm_provider': Missing 'baseURL' argument");
  EXPECT_TRUE(errorLines().empty());
  EXPECT_EQ(failure({{"displayName", "A"}, {"baseURL", "http://example.com"}}),
            "Failed to execute 'add_llm_provider': The endpoint 'example.com' must use https.");
  EXPECT_EQ(failure({{"displayName", "A"}, {"baseURL", "https://10.1/v1"}}),
            "Failed to execute 'add_llm_provider': The endpoint '10.1' points to a private or local network address.");
  const auto logged = errorLines();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_TRUE(logged[0].ends_with("rejected provider endpoint: The endpoint 'example.com' must use https."));
}
