#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Log/LogSink.hpp"
#include "PluginLLMProviders/CloudProviderCatalogue.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using namespace kivo::plugin_llm_providers;

TEST(ProviderHostSettings, AcceptsHttpsOriginsAndPlainHttpOnlyToLoopback) {
  const struct {
    const char* text;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"HTTPS://API.Example.com:8443/", "https://api.example.com:8443"},
      {"http://127.0.0.1:4010", "http://127.0.0.1:4010"},
      {"http://127.9.9.9", "http://127.9.9.9"},
      {"http://localhost:80/", "http://localhost:80"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://api.example.com", std::nullopt},
      {"http://10.0.0.1", std::nullopt},
      {"http://localhost.example.com", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"https://api.example.com/v1", std::nullopt},
      {"https://user:secret@api.example.com", std::nullopt},
      {"https://api.example.com?x=1", std::nullopt},
      {"https://api.example.com#top", std::nullopt},
      {"https://api.example.com\r\nX-Injected: 1", std::nullopt},
      {"https://", std::nullopt},
      {"api.example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ProviderHostSettings::origin(c.text), c.origin) << c.text;
  EXPECT_EQ(ProviderHostSettings::origin(std::string("https://a.example.com\0x", 23)), std::nullopt);
}

TEST(ProviderHostSettings, TheFileOverridesPerProviderAndABadEntryKeepsTheBuiltInHost) {
  const auto& anthropic = cloudProviderCatalogue()[2].providers[0];
  const auto& deepSeek = cloudProviderCatalogue()[3].providers[0];
  const auto& flyMux = cloudProviderCatalogue()[5].providers[0];
  ASSERT_EQ(anthropic.id, "anthropic");
  ASSERT_EQ(deepSeek.id, "deepseek");
  ASSERT_EQ(flyMux.id, "flymux");
  const std::vector<CloudProviderRecord> providers{anthropic, deepSeek, flyMux};
  const kivo::platform::log::Logger logger("com.vorlane.kivo.tests.provider-hosts", "hosts");
  std::vector<std::string> lines;
  auto sink = kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) {
    if (record.subsystem == logger.subsystem()) lines.push_back(record.text);
  });
  const auto directory = kivo::test::makeTempDirectory("hosts");
  auto load = [&](const std::string& text) {
    std::ofstream(directory / "provider-hosts.json", std::ios::trunc) << text;
    return ProviderHostSettings::load(directory / "provider-hosts.json", providers, logger, "P | ");
  };

  const auto none = ProviderHostSettings::load(directory / "missing.json", providers, logger, "P | ");
  EXPECT_EQ(none.apiHost(anthropic), "https://api.anthropic.com");
  EXPECT_EQ(none.apiHost(flyMux), std::nullopt);
  EXPECT_TRUE(lines.empty());

  const auto mixed = load(R"({"flymux": "https://gw.flymux.test/", "anthropic": "http://api.example.com",
                              "deepseek": 7, "megallm": "ftp://elsewhere"})");
  EXPECT_EQ(mixed.apiHost(flyMux), "https://gw.flymux.test");
  EXPECT_EQ(mixed.apiHost(anthropic), "https://api.anthropic.com");
  EXPECT_EQ(mixed.apiHost(deepSeek), "https://api.deepseek.com");
  ASSERT_EQ(lines.size(), 2u);  // another plugin's provider is left to that plugin
  EXPECT_EQ(lines[0], "P | Ignoring the host of provider anthropic: not an https origin (plain http only to loopback)");

  lines.clear();
  const auto broken = load(R"(["https://gw.flymux.test"])");
  EXPECT_EQ(broken.apiHost(flyMux), std::nullopt);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("P | Provider hosts file is not a JSON object")) << lines[0];
}

}  // namespace
