#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/LogSink.hpp"
#include "PluginLLMManager/CustomLLMManager.hpp"
#include "PluginLLMManager/LLMManagerCapability.hpp"
#include "PluginLLMManager/PluginLLMManager.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "ProviderLLMManager/LLMProviderManagerError.hpp"
#include "ProviderMessageRendering/DefaultMessageRenderingProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using kivo::kernel_core::KernelCoreContainer;
using kivo::kit_llm::LLMModelID;
using kivo::kit_llm::LLMModelInfo;
using kivo::kit_llm::LLMProviderInfo;
using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::LLMResponse;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::defaults::UserDefaults;
using namespace kivo::plugin_llm_manager;
using namespace kivo::provider_llm_manager;

class FakeProvider final : public kivo::kit_llm::SuperLLMProvider {
 public:
  FakeProvider(std::string id, std::string model) : id_(std::move(id)), model_(std::move(model)) {}
  std::string id() const override { return id_; }
  LLMProviderInfo providerInfo() const override {
    const LLMModelInfo listed(model_, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false, true, false,
                              std::nullopt);
    return LLMProviderInfo(id_, "Fake " + id_, "", model_, {listed}, false, std::nullopt, std::nullopt,
                           kivo::kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
  }
  Task<LLMResponse> send(LLMRequest) override { co_return LLMResponse{}; }

 private:
  std::string id_;
  std::string model_;
};

class PluginLLMManagerTest : public ::testing::Test {
 protected:
  ScopedMainActor mainActor;
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>("llm-manager-plugin-test", kivo::test::makeTempDirectory("defaults") / "d.plist");
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<PluginLLMManager> plugin = std::make_shared<PluginLLMManager>();

  PluginLLMManagerTest() { LLMManagerUserDefaults::setStore(defaults); }
  ~PluginLLMManagerTest() override {
    mainActor.runUntilIdle();
    LLMManagerUserDefaults::setStore(nullptr);
  }
};

TEST_F(PluginLLMManagerTest, DescribesItself) {
  EXPECT_EQ(plugin->id(), "com.vorlane.kivo.plugin.llm-manager");
  EXPECT_EQ(plugin->order(), 5);
  EXPECT_TRUE(plugin->dependencies().empty());
  const auto metadata = plugin->metadata();
  EXPECT_EQ(metadata.name, "Plugin LLM Manager");
  EXPECT_EQ(metadata.version, "1.0.0");
  EXPECT_EQ(metadata.category, kivo::kernel_core::PluginCategory::core);
  EXPECT_EQ(metadata.stage, kivo::kernel_core::PluginStage::stable);
  EXPECT_EQ(metadata.policy, kivo::kernel_core::PluginEnablePolicy::alwaysOn);
}

TEST_F(PluginLLMManagerTest, BootPutsItsManagerInPlaceOfTheDefaultWithTheSelectionAlone) {
  auto previous = std::make_shared<DefaultLLMManager>();
  previous->registerProvider(std::make_shared<FakeProvider>("A", "a1"));
  previous->registerProvider(std::make_shared<FakeProvider>("B", "b1"));
  previous->select("B", std::nullopt, ModelSelectionReason::userSelected);
  kernel->registerProvider<LLMManaging>(previous);

  kernel->start({plugin});
  const auto live = kernel->resolveProvider<LLMManaging>();
  ASSERT_TRUE(plugin->manager());
  EXPECT_EQ(live, std::static_pointer_cast<LLMManaging>(plugin->manager()));
  EXPECT_EQ(live->providerCount(), 0) << "providers stay with the replaced manager";
  EXPECT_EQ(live->selectedModelID(), LLMModelID::make("B", "b1"));

  std::vector<LLMManagerEvent> events;
  auto handle = live->observe([&](const LLMManagerEvent& event) { events.push_back(event); });
  live->registerProvider(std::make_shared<FakeProvider>("B", "b1"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1],
            (LLMManagerEvent{LLMManagerEvent::SelectionChanged{"B", "b1", ModelSelectionReason::appRestore}}));
  EXPECT_EQ(plugin->capability()->provider("B"), live->provider("B"));

  kernel->stop();
  EXPECT_FALSE(plugin->manager());
  EXPECT_FALSE(plugin->capability());
}

TEST_F(PluginLLMManagerTest, BootsWithoutAManagerToReplace) {
  kernel->start({plugin});
  EXPECT_TRUE(std::dynamic_pointer_cast<CustomLLMManager>(kernel->resolveProvider<LLMManaging>()));
}

TEST_F(PluginLLMManagerTest, TheCustomManagerLogsUnderThePluginsLogger) {
  std::vector<kivo::platform::log::Record> records;
  auto sink = kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) {
    if (record.subsystem == "com.vorlane.kivo.plugin.llm-manager") records.push_back(record);
  });
  auto manager = std::make_shared<CustomLLMManager>();
  EXPECT_THROW(manager->registerProvider(std::make_shared<FakeProvider>("", "m")), LLMProviderManagerError);
  LLMRequest request;
  request.providerID = "nobody";
  auto handle = kivo::platform::async::spawn(manager->send(request));
  mainActor.runUntilIdle();
  EXPECT_THROW(handle.result(), LLMProviderManagerError);

  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.category, "CustomLLMManager");
    EXPECT_EQ(record.level, kivo::platform::log::Level::error);
    EXPECT_NE(record.text.find("🧭 CustomLLMManager"), std::string::npos) << record.text;
  }
  EXPECT_TRUE(records[0].text.ends_with("register failed: empty provider id ➡️ ignored")) << records[0].text;
  EXPECT_TRUE(records[1].text.ends_with("requested provider not found: nobody")) << records[1].text;
}

TEST_F(PluginLLMManagerTest, BootRegistersTheTwoKeyCardsAndShutdownTakesThemBack) {
  const auto rendering = std::make_shared<kivo::provider_message_rendering::DefaultMessageRenderingProviding>();
  kernel->registerProvider<kivo::provider_message_rendering::MessageRenderingProviding>(rendering);
  const auto ids = [&] {
    std::vector<std::string> found;
    for (const auto& item : rendering->renderers()) found.push_back(item.id + "@" + std::to_string(item.order));
    return found;
  };
  const std::vector<std::string> both{"llm-provider-api-key-missing@350", "llm-provider-api-key-access-failed@340"};
  // An unreadable key whose detail also says it is missing goes to the missing-key card.
  kivo::provider_message::Message unreadable;
  unreadable.role = kivo::provider_message::MessageRole::error;
  unreadable.renderKind = "llm-provider-api-key-access-failed";
  unreadable.rawErrorDetail = "Keychain locked";
  kivo::provider_message::Message missing = unreadable;
  missing.rawErrorDetail = "Missing API key for: Aliyun";

  plugin->onBoot(*kernel);
  EXPECT_EQ(ids(), both);
  ASSERT_TRUE(rendering->renderer(unreadable));
  EXPECT_EQ(rendering->renderer(unreadable)->id, "llm-provider-api-key-access-failed");
  ASSERT_TRUE(rendering->renderer(missing));
  EXPECT_EQ(rendering->renderer(missing)->id, "llm-provider-api-key-missing");
  plugin->onShutdown(*kernel);
  EXPECT_TRUE(ids().empty());
  plugin->onBoot(*kernel);
  EXPECT_EQ(ids(), both);
}

TEST_F(PluginLLMManagerTest, TheCapabilityFindsNothingOnceTheManagerIsGone) {
  auto manager = std::make_shared<CustomLLMManager>();
  manager->registerProvider(std::make_shared<FakeProvider>("A", "a1"));
  const LLMManagerCapabilityAdapter capability(manager);
  EXPECT_EQ(capability.allProviders().size(), 1u);
  EXPECT_TRUE(capability.provider("A"));
  manager.reset();
  EXPECT_FALSE(capability.manager());
  EXPECT_FALSE(capability.provider("A"));
  EXPECT_TRUE(capability.allProviders().empty());
}

}  // namespace
