// The selector plugin's boot with and without its services, its bar item, and its shutdown.
#include <gtest/gtest.h>

#include <algorithm>

#include "KernelCore/KernelCoreContainer.hpp"
#include "PluginLLMManagerTests/UserDefinedProviderTestSupport.hpp"
#include "PluginModelSelector/ModelSelectorPlugin.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "SelectorTestSupport.hpp"

using namespace kivo::plugin_model_selector;
using namespace selector_test;
using kivo::provider_chat_section::ChatSectionProviding;

namespace {

// Supplies the three services the selector cannot do without, but no storage, so a test that wants
// a usage file must register that before booting. The plugin is not booted here. It is declared
// last and therefore destroyed first, while the kernel and the chat section still exist.
class ModelSelectorPluginTest : public SelectorTest {
 protected:
  ModelSelectorPluginTest() {
    kernel->registerProvider<ChatSectionProviding>(chatSection);
    kernel->registerProvider<kivo::provider_llm_manager::LLMManaging>(manager);
    kernel->registerProvider<kivo::provider_conversation::ConversationManaging>(conversations);
  }
  std::vector<kivo::provider_chat_section::ChatSectionBarItem> barItems() const { return chatSection->barItems(); }

  std::shared_ptr<kivo::kernel_core::KernelCoreContainer> kernel =
      std::make_shared<kivo::kernel_core::KernelCoreContainer>();
  std::shared_ptr<kivo::provider_chat_section::DefaultChatSectionProviding> chatSection =
      std::make_shared<kivo::provider_chat_section::DefaultChatSectionProviding>();
  ModelSelectorPlugin plugin;
};

}  // namespace

TEST_F(ModelSelectorPluginTest, BootsTheSelectorAndItsButtonAndShutdownTakesThemAway) {
  // Has to come before onBoot for the usage store to get a file. The path is the storage root,
  // then a folder named after the plugin's id, then the file name.
  kernel->registerProvider<kivo::provider_storage::StorageProviding>(
      std::make_shared<kivo::provider_storage::DefaultStorageProvider>(directory / "root"));
  plugin.onBoot(*kernel);
  ASSERT_TRUE(plugin.viewModel());
  EXPECT_EQ(plugin.usageStore()->fileURL(),
            directory / "root" / "com.vorlane.kivo.plugin.model-selector" / "provider-usage.json");
  const auto items = barItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "com.vorlane.kivo.plugin.model-selector.action-bar-button");
  EXPECT_EQ(items[0].order, 200);
  EXPECT_EQ(items[0].placement, kivo::provider_chat_section::ChatSectionBarPlacement::actionLeading);
  EXPECT_EQ(items[0].scope, kivo::provider_chat_section::ChatSectionScope::global());
  // makeView returns a type-erased view; as() gives the button back only if that is the type
  // inside, so the ASSERT guards the dereference below.
  const auto made = items[0].makeView();
  const auto button = made.as<ActionBarButton>();
  ASSERT_TRUE(button);
  EXPECT_EQ(button->viewModel, plugin.viewModel());

  // The selector follows the managers; nothing is written until the user switches.
  manager->select("zeta", "z1", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  EXPECT_EQ(plugin.viewModel()->currentSelectionTitle(), "zeta cloud · z1");
  EXPECT_FALSE(std::filesystem::exists(*plugin.usageStore()->fileURL()));

  // Kept from before shutdown for comparison afterwards: shutdown drops the view model and the
  // selection box but keeps the same usage store object.
  const auto usage = plugin.usageStore();
  plugin.onShutdown(*kernel);
  EXPECT_TRUE(barItems().empty());
  EXPECT_FALSE(plugin.viewModel());
  EXPECT_FALSE(plugin.selectionBox());
  EXPECT_EQ(plugin.usageStore(), usage);
  // A second boot after shutdown must work and yield one bar item, not a second copy beside an old
  // one.
  plugin.onBoot(*kernel);
  EXPECT_EQ(barItems().size(), 1u);
}

namespace {

// Registers its providers and selects one of them at boot, after the selector in the start order.
class RegisteringPlugin final : public kivo::kernel_core::SuperPlugin {
 public:
  // The list must not be empty, as onBoot selects from its last provider, and that provider needs
  // a model called "n1".
  RegisteringPlugin(std::shared_ptr<kivo::plugin_llm_manager::CustomLLMManager> manager,
                    std::vector<std::shared_ptr<scripted_llm::ScriptedProvider>> providers)
      : manager_(std::move(manager)), providers_(std::move(providers)) {}
  std::string id() const override { return "test.registering"; }
  // Has to stay above the selector's order, or the providers would already be there when the
  // selector first reads them and the test would prove nothing.
  int order() const override { return 90; }
  kivo::kernel_core::PluginMetadata metadata() const override {
    return kivo::kernel_core::PluginMetadata(id(), "Registering", "", "1.0.0", kivo::kernel_core::PluginCategory::core,
                                             kivo::kernel_core::PluginStage::stable,
                                             kivo::kernel_core::PluginEnablePolicy::alwaysOn, {});
  }
  void onBoot(kivo::kernel_core::KernelCoreContainer&) override {
    for (const auto& provider : providers_) manager_->registerProvider(provider);
    manager_->select(providers_.back()->id(), "n1", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  }

 private:
  std::shared_ptr<kivo::plugin_llm_manager::CustomLLMManager> manager_;
  std::vector<std::shared_ptr<scripted_llm::ScriptedProvider>> providers_;
};

}  // namespace

// Boot makes four changes, three registrations and one selection, and the selector must take them
// in as a single revision.
TEST_F(ModelSelectorPluginTest, AKernelStartHandsTheProvidersBootedAfterItToTheSelectorAsOneChange) {
  std::vector<std::shared_ptr<scripted_llm::ScriptedProvider>> later;
  for (const char* id : {"north", "south", "west"}) {
    later.push_back(std::make_shared<scripted_llm::ScriptedProvider>(id, id, std::vector<std::string>{"n1"}));
  }
  auto selector = std::make_shared<ModelSelectorPlugin>();
  kernel->start({selector, std::make_shared<RegisteringPlugin>(manager, later)});
  const auto& model = selector->viewModel();
  ASSERT_TRUE(model);
  std::vector<std::string> ids;
  for (const auto& info : model->providerInfos()) ids.push_back(info.id);
  // The first three come from the base fixture, the others from the plugin that booted later. Only
  // presence is checked, so the order of the list is free.
  for (const char* id : {"acme", "zeta", "local", "north", "south", "west"}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  }
  // The registering plugin selects from the last provider in its list, here "west".
  EXPECT_EQ(model->selectedModelID(), idOf("west", "n1"));
  // Read once when made and once when the start was over, not once per provider and selection.
  EXPECT_EQ(model->revision(), 2);

  // Once started, the selector follows every change as it comes.
  manager->unregisterProvider("south");
  // Checked right after the call with no queue run in between, so the change has to arrive
  // synchronously.
  EXPECT_EQ(model->revision(), 3);
  ids.clear();
  for (const auto& info : model->providerInfos()) ids.push_back(info.id);
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "south"), ids.end());
  kernel->stop();
}

TEST_F(ModelSelectorPluginTest, MissingServicesLeaveItInertOrInMemory) {
  // Must exist before the first boot, since it can only collect errors logged while it is alive.
  const kivo::test::LogCapture errors{user_provider_test::errorsIn("ModelSelector")};
  plugin.onBoot(*kernel);  // no storage
  ASSERT_TRUE(plugin.usageStore());
  EXPECT_FALSE(plugin.usageStore()->fileURL());
  // This choice goes through the view model, so it counts as use: the record for "acme" reaches 1
  // in memory even with no file behind it.
  plugin.viewModel()->selectModel("acme", "m2");
  EXPECT_EQ(plugin.usageStore()->records().at("acme").count, 1);
  plugin.onShutdown(*kernel);

  ModelSelectorPlugin inert;
  // Taking away one of the three required services is enough to stop the boot. The error names all
  // three, whichever is missing.
  kernel->unregisterProvider<kivo::provider_conversation::ConversationManaging>();
  inert.onBoot(*kernel);
  // Not even the usage store is made, so the required services are checked before anything is
  // built. Shutting down a plugin in this state must also work.
  EXPECT_FALSE(inert.usageStore());
  EXPECT_FALSE(inert.selectionCapability());
  EXPECT_FALSE(inert.viewModel());
  EXPECT_TRUE(barItems().empty());
  inert.onShutdown(*kernel);

  const auto lines = errors.texts();
  // Exactly two errors, one for each boot and in that order; neither shutdown may log another.
  // Only the line endings are compared, so whatever the logger puts in front does not matter.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("StorageProviding unavailable; provider usage will not be persisted")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("Failed to resolve ChatSectionProviding, LLMManaging, ConversationManaging from kernel"))
      << lines[1];
}
