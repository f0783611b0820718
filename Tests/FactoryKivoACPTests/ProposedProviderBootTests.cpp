// The agent's provider proposal through the real headless kernel, in-process: the tool registered at
// boot answers with a proposal, the chat's card for that call saves it with a key, and the next boot
// on the same data root has the provider in the LLM manager and its key in the keychain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FactoryKivoACP/KernelFactory.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KitKeychainTests/FakeKeychainBackend.hpp"
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KivoFactory/KernelAssembler.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "PluginToolLLMProvider/LLMProviderRowRenderer.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessageRendering/ToolCallRenderingProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::factory_kivo_acp;
using kivo::kernel_core::KernelCoreContainer;
using kivo::kit_agent_tool::ToolArgument;
using kivo::kit_agent_tool::ToolCall;
using kivo::kit_agent_tool::ToolCallResult;
using kivo::platform::json::Json;
using kivo::plugin_tool_llm_provider::LLMProviderProposalRow;
using kivo::plugin_tool_llm_provider::LLMProviderProposalViewModel;

namespace {

std::shared_ptr<KernelCoreContainer> bootHeadless(kivo::platform::async::ScopedMainActor& main) {
  auto manifest =
      KernelFactory::makeManifest(std::make_shared<DefaultProviderFactory>(), std::make_shared<ACPPluginFactory>());
  auto assembling = kivo::platform::async::spawn(kivo::kivo_factory::KernelAssembler::assemble(std::move(manifest)));
  main.runUntilIdle();
  if (!assembling.isFinished()) return nullptr;
  return assembling.result();
}

void stop(kivo::platform::async::ScopedMainActor& main, KernelCoreContainer& kernel) {
  auto stopping = kivo::platform::async::spawn(kernel.stopPluginsAsync(std::nullopt));
  main.runUntilIdle();
  ASSERT_TRUE(stopping.isFinished());
  stopping.result();
}

}  // namespace

TEST(KernelFactory, AProviderSavedFromTheAgentsProposalIsServedAtTheNextBoot) {
  kivo::platform::async::ScopedMainActor main;
  kivo::test::writeLoopbackProviderHosts(std::getenv("XDG_CONFIG_HOME"));
  auto keychain = std::make_shared<kivo::test::FakeKeychainBackend>();
  kivo::kit_llm::VendorAPIKeyTools::ScopedEnvironment keys{{
      [keychain](bool) -> std::shared_ptr<kivo::kit_keychain::KeychainBackend> { return keychain; },
      std::make_shared<kivo::platform::defaults::UserDefaults>(
          "proposal-boot", kivo::test::makeTempDirectory("proposal-boot") / "defaults.plist"),
      [](std::uint64_t) {},
      [] { return kivo::platform::foundation::Date::now(); },
  }};
  const std::string providerID = "custom-loopback-gateway";

  auto kernel = bootHeadless(main);
  ASSERT_TRUE(kernel);
  const auto tool = kernel->resolveProvider<kivo::provider_tool_manager::ToolManagerProviding>()->tool("add_llm_provider");
  ASSERT_TRUE(tool);
  kivo::kit_agent_tool::ToolArgumentDictionary arguments;
  arguments.emplace("displayName", ToolArgument(Json("Loopback Gateway")));
  arguments.emplace("baseURL", ToolArgument(Json("http://127.0.0.1:9/v1")));
  arguments.emplace("models", ToolArgument(Json::array({Json{{"id", "gw-model"}, {"contextWindowSize", 32000}}})));
  auto executing = kivo::platform::async::spawn(tool->execute(std::move(arguments)));
  main.runUntilIdle();
  ASSERT_TRUE(executing.isFinished());
  const ToolCall call{.id = "call-1",
                      .name = "add_llm_provider",
                      .arguments = "{}",
                      .result = ToolCallResult{.content = executing.result()}};

  const auto renderer =
      kernel->resolveProvider<kivo::provider_message_rendering::ToolCallRenderingProviding>()->renderer(call);
  ASSERT_TRUE(renderer);
  const auto made = renderer->makeView(call, {});
  const auto row = made.as<LLMProviderProposalRow>();
  ASSERT_TRUE(row->viewModel);
  EXPECT_FALSE(kernel->resolveProvider<kivo::provider_llm_manager::LLMManaging>()->provider(providerID));
  row->viewModel->setAPIKey("sk-loopback");
  row->viewModel->save();
  main.runUntilIdle();  // the key is stored off the main actor
  EXPECT_EQ(row->viewModel->phase(), LLMProviderProposalViewModel::Phase::saved()) << row->viewModel->phase().message;
  stop(main, *kernel);
  kernel.reset();

  kernel = bootHeadless(main);
  ASSERT_TRUE(kernel);
  const auto provider = kernel->resolveProvider<kivo::provider_llm_manager::LLMManaging>()->provider(providerID);
  ASSERT_TRUE(provider);
  const auto info = provider->providerInfo();
  EXPECT_EQ(info.displayName, "Loopback Gateway");
  EXPECT_EQ(info.defaultModel, "gw-model");
  ASSERT_EQ(info.models.size(), 1u);
  EXPECT_EQ(info.models[0].contextWindowSize, 32000);
  EXPECT_EQ(kivo::kit_llm::VendorAPIKeyTools::apiKey(info.apiKeyStorageKey), "sk-loopback");
  const auto store =
      kernel->resolveProvider<kivo::plugin_llm_manager::UserDefinedCloudProviderStoreProviding>()->store();
  ASSERT_EQ(store->configurations().size(), 1u);
  EXPECT_EQ(store->configurations()[0].baseURL, "http://127.0.0.1:9/v1");
  stop(main, *kernel);
}
