/*
 * Checks how a server entry passes between JSON and its struct, which entries are refused, and how
 * entries compare and hash. Most of these tests start from one complete entry and change a single
 * field, so a failure points at that field. The rest covers the built-in templates and the texts
 * shown for errors.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_set>

#include "KitMCP/MCPServerConfig.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_mcp {
namespace {

using nlohmann::json;

// A complete stdio entry without "url", the one field that may be missing. Each call parses anew,
// so a test can change its copy freely.
json entryObject() {
  return json::parse(R"({"id":"s1","name":"Files","command":"npx","arguments":["-y","server"],
    "environment":{"A":"1"},"transport":"stdio","autoStart":true,"enabled":false})");
}

TEST(MCPServerConfigTests, ReadsAndWritesTheEntryForm) {
  auto config = entryObject().get<MCPServerConfig>();
  EXPECT_EQ(config.id, "s1");
  EXPECT_EQ(config.arguments, (std::vector<std::string>{"-y", "server"}));
  EXPECT_FALSE(config.url.has_value());
  EXPECT_EQ(json(config), entryObject());  // no "url" key written

  // A null url reads like an absent one, and a key the struct does not know is passed over, so
  // both forms give equal configs.
  auto withNullURL = entryObject();
  withNullURL["url"] = nullptr;
  withNullURL["description"] = "ignored";
  EXPECT_EQ(withNullURL.get<MCPServerConfig>(), config);

  // With the url set, the value has to survive writing and reading back.
  config.url = "http://127.0.0.1:1/mcp";
  config.transport = MCPTransport::streamableHTTP;
  EXPECT_EQ(json(config).get<MCPServerConfig>(), config);
}

TEST(MCPServerConfigTests, RefusesIncompleteOrMistypedEntries) {
  for (const char* key : {"id", "name", "command", "arguments", "environment", "transport", "autoStart", "enabled"}) {
    auto object = entryObject();
    object.erase(key);
    EXPECT_THROW(object.get<MCPServerConfig>(), std::exception) << key;
    // The assignment puts the erased key back with a null value, so each field is tried both
    // missing and null.
    object[key] = nullptr;
    EXPECT_THROW(object.get<MCPServerConfig>(), std::exception) << key;
  }
  // Here the keys are present but the values do not fit: an unknown transport name, a number among
  // the arguments, a number as an environment value, and 1 where a boolean is needed.
  const std::vector<std::pair<const char*, json>> wrong = {
      {"transport", "http"}, {"arguments", json::array({1})}, {"environment", json{{"A", 1}}}, {"enabled", 1}};
  for (const auto& [key, value] : wrong) {
    auto object = entryObject();
    object[key] = value;
    EXPECT_THROW(object.get<MCPServerConfig>(), std::exception) << key;
  }
}

TEST(MCPServerConfigTests, EqualityAndHashFollowTheFields) {
  const auto base = entryObject().get<MCPServerConfig>();
  auto reorderedEnvironment = base;
  // The same pairs in another order must compare equal and therefore hash alike, or a hash set
  // would hold the entry twice.
  reorderedEnvironment.environment = {{"B", "2"}, {"A", "1"}};
  auto other = base;
  other.environment = {{"A", "1"}, {"B", "2"}};
  EXPECT_EQ(reorderedEnvironment, other);
  EXPECT_EQ(std::hash<MCPServerConfig>{}(reorderedEnvironment), std::hash<MCPServerConfig>{}(other));

  auto swappedArguments = base;
  // Arguments are positional, so their order counts, unlike that of the environment.
  swappedArguments.arguments = {"server", "-y"};
  EXPECT_NE(swappedArguments, base);
  auto emptyURL = base;
  // An empty url is a value of its own and differs from an absent one.
  emptyURL.url = "";
  EXPECT_NE(emptyURL, base);
  EXPECT_TRUE(swappedArguments.offersSameServer(swappedArguments));
  EXPECT_FALSE(swappedArguments.offersSameServer(base));
}

TEST(MCPServerConfigTests, TemplatesAreMadeOncePerProcess) {
  const auto first = MCPServerTemplate::github();
  // An id made anew on each call would make this second template unequal to the first.
  EXPECT_EQ(MCPServerTemplate::github(), first);
  EXPECT_EQ(first.id.size(), 36U);
  // Parsing and writing the id back must give the same text, which shows that it already has the
  // form uuidString() writes.
  EXPECT_EQ(first.id, platform::foundation::UUID::parse(first.id)->uuidString());
  EXPECT_EQ(first.environment.at("GITHUB_PERSONAL_ACCESS_TOKEN"), "");
  EXPECT_EQ(first.arguments[4], "GITHUB_PERSONAL_ACCESS_TOKEN");
  const auto xcode = MCPServerTemplate::xcode();
  EXPECT_EQ(xcode.command, "xcrun");
  EXPECT_EQ(xcode.arguments, std::vector<std::string>{"mcpbridge"});
  EXPECT_TRUE(xcode.enabled);
  EXPECT_FALSE(xcode.autoStart);
}

TEST(MCPServerConfigTests, DescribesErrors) {
  const std::vector<std::pair<MCPClientError, std::string>> cases = {
      {MCPClientError::invalidConfiguration(""), "配置无效："},
      {MCPClientError::processSpawnFailed("npx: No such file"), "进程启动失败：npx: No such file"},
      {MCPClientError::serverTerminated(1), "服务器进程已退出（码 1）"},
      {MCPClientError::serverTerminated(-15), "服务器进程已退出（码 -15）"},
      {MCPClientError::transport("closed"), "传输错误：closed"},
      {MCPClientError::notConnected(), "服务器未连接"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(describeMCPError(std::make_exception_ptr(error)), text);
  // An exception of another type is described by its own what() text, without a prefix.
  EXPECT_EQ(describeMCPError(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
  // Equality looks at the carried status too, not just at the kind of error.
  EXPECT_EQ(MCPClientError::serverTerminated(3), MCPClientError::serverTerminated(3));
  EXPECT_FALSE(MCPClientError::serverTerminated(3) == MCPClientError::serverTerminated(4));
}

}  // namespace
}  // namespace kivo::kit_mcp
