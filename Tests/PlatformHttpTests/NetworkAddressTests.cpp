// Which network an address reaches, for every spelling the resolver connects to, and the session
// that connects only to public addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpTestSupport.hpp"
#include "Platform/Http/NetworkAddress.hpp"
#include "PlatformPathsTests/ScopedEnvironment.hpp"

using namespace kivo::platform::http;
using namespace kivo::platform::http::testing;
using kivo::test::FakeHttpServer;
using kivo::test::Reply;

TEST(NetworkAddressTest, NumericHostsAreJudgedByTheAddressTheyConnectTo) {
  struct Case {
    std::string host;
    std::optional<AddressScope> scope;
  };
  const auto pub = AddressScope::publicNetwork;
  const auto loop = AddressScope::loopback;
  const auto priv = AddressScope::privateNetwork;
  const std::vector<Case> cases = {
      {"8.8.8.8", pub},          {"172.32.0.1", pub},          {"100.128.0.1", pub},
      {"127.0.0.1", loop},       {"127.9.8.7", loop},          {"0x7f000001", loop},
      {"10.0.0.2", priv},        {"10.1", priv},               {"0x0a000001", priv},
      {"167772161", priv},       {"0300.0250.1.1", priv},      {"192.168.1.10", priv},
      {"172.20.0.1", priv},      {"100.64.1.1", priv},         {"169.254.169.254", priv},
      {"0.0.0.0", priv},         {"1", priv},                  {"::1", loop},
      {"[::1]", loop},           {"0:0:0:0:0:0:0:1", loop},    {"::", priv},
      {"::ffff:127.0.0.1", loop}, {"::ffff:7f00:1", loop},     {"::ffff:c0a8:101", priv},
      {"::10.0.0.1", priv},      {"fd00::1", priv},            {"fc00::1", priv},
      {"fe80::1", priv},         {"febf::1", priv},            {"fec0::1", pub},
      {"2001:db8::1", pub},      {"[2606:4700::1111]", pub},   {"example.com", std::nullopt},
      {"10.0.0.1.example", std::nullopt}, {"", std::nullopt},  {"1.2.3.4 x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(numericHostScope(c.host), c.scope);
  }
}

TEST(NetworkAddressTest, ResolvedNamesCarryTheScopesOfTheirAddresses) {
  const auto localhost = resolvedAddressScopes("localhost");
  ASSERT_FALSE(localhost.empty());
  for (const auto scope : localhost) EXPECT_EQ(scope, AddressScope::loopback);
  EXPECT_EQ(resolvedAddressScopes("10.0.0.7"), std::vector<AddressScope>{AddressScope::privateNetwork});
  EXPECT_TRUE(resolvedAddressScopes(std::string(64, 'a') + ".invalid").empty());
}

TEST_F(HttpTest, APublicOnlySessionTellsWhyItDidNotConnect) {
  FakeHttpServer server;
  server.setHandler([](const auto&) { return Reply::status(200).body("local"); });
  const URLRequest request{.url = "http://localhost:" + std::to_string(server.port()) + "/v1/models"};

  const auto plain = run(URLSession().data(request));
  EXPECT_EQ(plain.data, "local");

  const URLSession publicOnly(URLSessionConfiguration{.connectsToPublicAddressesOnly = true});
  auto refused = [&]() -> Task<std::string> {
    try {
      co_await publicOnly.data(request);
    } catch (const URLError& error) {
      co_return error.detail();
    }
    co_return "connected";
  };
  EXPECT_EQ(run(refused()), "the host's address is on this machine or on a private network");
}

// With a proxy named, the proxy connects to the host; a no_proxy entry for the host must not let
// the session connect directly, past the address check.
TEST_F(HttpTest, APublicOnlySessionSendsEveryHostThroughANamedProxy) {
  FakeHttpServer target;
  target.setHandler([](const auto&) { return Reply::status(200).body("direct"); });
  FakeHttpServer proxy;
  proxy.setHandler([](const auto&) { return Reply::status(200).body("through the proxy"); });
  const URLRequest request{.url = "http://localhost:" + std::to_string(target.port()) + "/v1/models"};

  kivo::platform::paths::test::ScopedEnvironment variables;
  variables.set("http_proxy", proxy.url(""));
  variables.set("no_proxy", "localhost,127.0.0.1");

  EXPECT_EQ(run(URLSession().data(request)).data, "direct");
  const URLSession publicOnly(URLSessionConfiguration{.connectsToPublicAddressesOnly = true});
  EXPECT_EQ(run(publicOnly.data(request)).data, "through the proxy");
  EXPECT_EQ(target.requestCount(), 1u);
}
