/*
 * Checks how an MCP tool descriptor becomes an agent tool: the risk level and execution capability
 * it gets, the texts it shows, and how a call goes through a server session and comes back as a
 * result or a failure. The adapter helper builds the objects under test with one fixed server id
 * and display name, which is why expected names start with "s1." and descriptions with "[Files]".
 * The call tests script a fake session through callResult or callError before awaiting the
 * adapter's task on a scoped main actor, then read the calls the session recorded.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "FakeServerSession.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginMCP/MCPToolAdapter.hpp"
#include "Support/AwaitTask.hpp"

namespace kivo::plugin_mcp {
namespace {

namespace async = platform::async;
using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionCapability;
using test_support::FakeServerSession;
using test_support::tool;
using R = CommandRiskLevel;

// A null session is enough for tests that only look at classification or texts. The unknown
// default is set here explicitly, so the "ping" row below depends on this value and not on the
// policy's built-in one.
MCPToolAdapter adapter(kit_mcp::MCPToolDescriptor descriptor, std::shared_ptr<FakeServerSession> session = nullptr,
                       std::optional<R> riskOverride = std::nullopt, bool xcode = false) {
  MCPPermissionPolicy policy;
  policy.unknownDefault = R::medium;
  return MCPToolAdapter("s1", "Files", std::move(descriptor), std::move(session), policy, riskOverride, xcode);
}

TEST(MCPPermissionPolicyTests, ClassifiesByTableHintsKeywordsAndDefault) {
  struct Case {
    kit_mcp::MCPToolDescriptor descriptor;
    std::optional<R> riskOverride;
    bool xcode;
    R level;
    ToolExecutionCapability capability;
  };
  const auto serial = ToolExecutionCapability::serialSideEffect;
  const auto parallel = ToolExecutionCapability::parallelReadOnly;
  // The two flags after a tool name act as read-only and destructive hints. A destructive hint
  // wins over a read-only one, and either wins over the name: "delete_all" is safe when marked
  // read-only but high when marked both. "list_updates" comes out high despite its "list".
  // Parallel needs the read-only hint and a level of at most low, so "read" raised to medium by
  // the override turns serial, and "read_file", safe by name alone, is serial too. "RenderPreview"
  // is low for an Xcode server but safe elsewhere.
  const std::vector<Case> cases = {
      {tool("read_file"), std::nullopt, false, R::safe, serial},
      {tool("write_file"), std::nullopt, false, R::high, serial},
      {tool("list_updates"), std::nullopt, false, R::high, serial},
      {tool("reset_cache"), std::nullopt, false, R::medium, serial},
      {tool("ping"), std::nullopt, false, R::medium, serial},  // the policy's default
      {tool("get_status", std::nullopt, true), std::nullopt, false, R::high, serial},
      {tool("delete_all", true), std::nullopt, false, R::safe, parallel},
      {tool("delete_all", true, true), std::nullopt, false, R::high, serial},
      {tool("delete_all", true), R::low, false, R::low, parallel},
      {tool("read", true), R::medium, false, R::medium, serial},
      {tool("XcodeWrite"), std::nullopt, true, R::high, serial},
      {tool("RenderPreview", true), std::nullopt, true, R::low, parallel},
      {tool("XcodeWrite"), std::nullopt, false, R::high, serial},
      {tool("RenderPreview"), std::nullopt, false, R::safe, serial},
  };
  for (const auto& c : cases) {
    const auto made = adapter(c.descriptor, nullptr, c.riskOverride, c.xcode);
    EXPECT_EQ(made.riskLevel({}), c.level) << c.descriptor.name();
    EXPECT_EQ(made.executionCapability(), c.capability) << c.descriptor.name();
    // Holds for the high rows as well: the risk level alone does not make the adapter ask for
    // approval.
    EXPECT_FALSE(made.requiresApproval({}));
  }
  // The match ignores letter case and the leading folders. The bridge may be the command itself or
  // an argument of xcrun, but xcrun with another tool does not count.
  EXPECT_TRUE(MCPPermissionPolicy::isXcodeNativeServer("/usr/bin/xcrun", {"MCPBridge"}));
  EXPECT_TRUE(MCPPermissionPolicy::isXcodeNativeServer("/opt/mcpbridge", {}));
  EXPECT_FALSE(MCPPermissionPolicy::isXcodeNativeServer("xcrun", {"simctl"}));
  // These sizes pin the tables, so adding or removing an entry has to change the count here too.
  EXPECT_EQ(MCPPermissionPolicy::xcodeToolRiskLevels().size(), 54U);
  EXPECT_EQ(MCPPermissionPolicy::highRiskKeywords().size(), 30U);
  EXPECT_EQ(MCPPermissionPolicy::mediumRiskKeywords().size(), 14U);
  EXPECT_EQ(MCPPermissionPolicy::safeKeywords().size(), 28U);
}

TEST(MCPToolAdapterTests, DescribesItselfForTheModelAndTheUser) {
  const auto plain = adapter(tool("read_file", std::nullopt, std::nullopt, std::string(" \n Reads a file.\n")));
  EXPECT_EQ(plain.name(), "s1.read_file");
  EXPECT_EQ(plain.SuperAgentTool::description(), "[Files] Reads a file.");
  // A description that is blank after trimming falls back to a sentence built from the server
  // name.
  EXPECT_EQ(adapter(tool("x", std::nullopt, std::nullopt, std::string(" \n "))).SuperAgentTool::description(),
            "[Files] MCP tool from server Files");
  EXPECT_EQ(plain.normalizedInputSchemaJSON(), R"({"properties":{"path":{"type":"string"}},"type":"object"})");
  EXPECT_EQ(plain.SuperAgentTool::inputSchema()["type"], "object");

  // Four keys go in and three are shown, in alphabetical order: content, encoding, mode. The
  // fourth, path, is dropped.
  const ToolArgumentDictionary arguments = {{"path", ToolArgument(1)},
                                            {"content", ToolArgument(1)},
                                            {"mode", ToolArgument(1)},
                                            {"encoding", ToolArgument(1)}};
  EXPECT_EQ(plain.displaySummary(arguments), "调用 MCP 工具 read_file（Files，参数 content, encoding, mode）");
  EXPECT_EQ(plain.displaySummary({}), "调用 MCP 工具 read_file（Files）");
}

class MCPToolCallTests : public ::testing::Test {
 protected:
  async::ScopedMainActor actor;
  std::shared_ptr<FakeServerSession> session = std::make_shared<FakeServerSession>(kit_mcp::MCPServerConfig{});
};

TEST_F(MCPToolCallTests, ForwardsArgumentsAndKeepsErrorResultsAndImages) {
  const auto made = adapter(tool("read_file"), session);
  // The result mixes error text, one decodable image and one that is not base64, so a single call
  // covers the handling of all three.
  session->callResult =
      kit_mcp::MCPCallResult{"No workspace open", {{"iVBORw==", "image/png"}, {"not base64!", "image/png"}}, true};
  const ToolArgumentDictionary arguments = {{"path", ToolArgument("a/b")}, {"n", ToolArgument(2.0)}};
  // Both entry points must treat the same scripted result alike, so the checks run once for each.
  for (auto run : {0, 1}) {
    auto result = run == 0 ? test::await(actor, made.executeResult(arguments))
                           : test::await(actor, made.executeWithContext({}, arguments));
    EXPECT_TRUE(result.isError);
    // The error text matches a known Xcode problem, so a hint follows it after a blank line.
    EXPECT_EQ(result.content,
              "No workspace open\n\n💡 当前没有打开的 Xcode 工作区。请先用工具打开工程（XcodeOpenWorkspace），或手动在 "
              "Xcode 中打开工程后重试。");
    ASSERT_EQ(result.images.size(), 1U);  // the undecodable one is left out
    EXPECT_EQ(result.images[0].mimeType, "image/png");
  }
  EXPECT_EQ(test::await(actor, made.execute(arguments)).substr(0, 17), "No workspace open");
  ASSERT_FALSE(session->calls.empty());
  EXPECT_EQ(session->calls[0].first, "read_file");
  // The argument was given as the double 2.0. Having no fraction, it reaches the server as the
  // integer 2.
  EXPECT_EQ(session->calls[0].second.at("n"), kit_mcp::MCPJSONValue::integer(2));

  // The same text in a successful result gets no hint: the hint depends on the error flag as well
  // as on the words.
  session->callResult.isError = false;
  EXPECT_EQ(test::await(actor, made.executeResult(arguments)).content, "No workspace open");
}

TEST_F(MCPToolCallTests, RefusesArgumentsThatAreNoJSONAndMapsSessionFailures) {
  const auto made = adapter(tool("read_file"), session);
  // Returns the failure's reason, or a marker text when the call succeeds. Other exception types
  // pass through to the test.
  const auto reasonOf = [&](ToolArgumentDictionary arguments) -> std::string {
    try {
      test::await(actor, made.executeResult(std::move(arguments)));
    } catch (const kit_agent_tool::ToolExecutionError& error) {
      EXPECT_EQ(error.toolName(), "s1.read_file");
      return error.reason();
    }
    return "(no failure)";
  };
  // A binary value fits in the argument type but has no counterpart in JSON text. The call is
  // refused before the session is reached, hence no recorded calls.
  EXPECT_EQ(reasonOf({{"blob", ToolArgument(nlohmann::json::binary({1, 2}))}}),
            "参数包含无法 JSON 序列化的值，已拒绝调用以保护参数完整性。");
  EXPECT_TRUE(session->calls.empty());
  session->callError = std::make_exception_ptr(kit_mcp::MCPClientError::notConnected());
  EXPECT_EQ(reasonOf({}), "MCP 调用失败：服务器未连接");
  session->callError = std::make_exception_ptr(std::runtime_error("MCP error -32602: bad"));
  EXPECT_EQ(reasonOf({}), "MCP 调用失败：MCP error -32602: bad");
  // Cancellation keeps its own type instead of being wrapped as a tool failure, so callers can
  // still tell a stopped call from a failed one.
  session->callError = std::make_exception_ptr(async::CancellationError());
  EXPECT_THROW(test::await(actor, made.executeResult({})), async::CancellationError);
}

TEST(MCPToolAdapterTests, XcodeHints) {
  EXPECT_TRUE(MCPToolAdapter::xcodeHint("This agent isn't approved")->starts_with("尚未获得 Xcode 授权。"));
  // The upper-case input shows that matching ignores letter case.
  EXPECT_TRUE(MCPToolAdapter::xcodeHint("2 PENDING APPROVALS")->starts_with("Xcode 正在等待你批准"));
  EXPECT_FALSE(MCPToolAdapter::xcodeHint("fine").has_value());
}

}  // namespace
}  // namespace kivo::plugin_mcp
