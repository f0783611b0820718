/*
 * Builds the three context tools on one shared FakeSource and compares what each reports about
 * itself with a table: name, risk, approval, scheduling capability, input schema and descriptions.
 * No tool is executed here, so the source stays empty and no main actor is set up. The table is
 * checked in one loop, and the display summaries of two tools are checked after it.
 */
#include "ContextToolsTestSupport.hpp"
#include "LLMContextTools/ContextStatusTool.hpp"
#include "LLMContextTools/DecompressContextTool.hpp"
#include "LLMContextTools/SearchContextTool.hpp"

namespace kivo::llm_context_tools::testing {
namespace {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::LanguagePreference;
using kit_agent_tool::ToolExecutionCapability;

TEST(ContextToolDefinitions, DescribeTheToolsToTheModelAndTheScheduler) {
  const auto source = std::make_shared<FakeSource>();
  const ContextStatusTool status("context_status", source);
  const SearchContextTool search("search_context", source);
  const DecompressContextTool decompress("decompress_context", source, std::nullopt);
  // Holds the tool by reference, so the tools must be declared before the table and outlive it; a
  // copy would also slice the abstract type.
  struct Case {
    const kit_agent_tool::SuperAgentTool& tool;
    const char* name;
    CommandRiskLevel risk;
    ToolExecutionCapability capability;
    Json schema;
  };
  const std::vector<Case> cases = {
      {status, "context_status", CommandRiskLevel::safe, ToolExecutionCapability::parallelReadOnly,
       Json::parse(R"({"type":"object","properties":{}})")},
      {search, "search_context", CommandRiskLevel::safe, ToolExecutionCapability::parallelReadOnly,
       Json::parse(R"({"type":"object","required":["query"],"properties":{
         "query":{"type":"string","description":"Keyword or phrase to search for (case-insensitive)."},
         "scope":{"type":"string","enum":["all","summaries","messages"],
                  "description":"Where to search. Defaults to 'all'."},
         "limit":{"type":"integer","minimum":1,"maximum":50,
                  "description":"Maximum number of matches to return. Defaults to 20."}}})")},
      {decompress, "decompress_context", CommandRiskLevel::low, ToolExecutionCapability::serialSideEffect,
       Json::parse(R"({"type":"object","required":["blockID"],"properties":{"blockID":{"type":"string",
         "description":"UUID of the compression block to restore (from context_status or search_context)."}}})")},
  };
  // One dictionary carries both a blockID and a query, so the same call fits each tool in the
  // table.
  const auto anyArguments = arguments(Json{{"blockID", "x"}, {"query", "q"}});
  for (const auto& c : cases) {
    EXPECT_EQ(c.tool.name(), c.name);
    EXPECT_EQ(c.tool.riskLevel(anyArguments), c.risk) << c.name;
    EXPECT_FALSE(c.tool.requiresApproval(anyArguments)) << c.name;
    EXPECT_EQ(c.tool.executionCapability(), c.capability) << c.name;
    EXPECT_TRUE(c.tool.modelContextOmittedArgumentKeys().empty()) << c.name;
    // Both sides are parsed Json values, so line breaks and indentation in the raw strings do not
    // count, while a changed word in a parameter description does fail.
    EXPECT_EQ(c.tool.inputSchema(LanguagePreference::chinese), c.schema) << c.name;
    // The description asked for in Chinese must equal the one returned by default, so the tools do
    // not vary it between these two calls.
    EXPECT_EQ(c.tool.description(LanguagePreference::chinese), c.tool.description()) << c.name;
  }
  EXPECT_EQ(status.displaySummary(anyArguments), "Show context composition");
  EXPECT_EQ(decompress.displaySummary(anyArguments), "Decompress context block");
}

}  // namespace
}  // namespace kivo::llm_context_tools::testing
