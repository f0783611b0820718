// The provider detail model and the page models over the real manager and store: keys checked by
// reading them back, the refresh guard, selection, removal and the editor; scopes, search, count
// and selection repair.
#include <gtest/gtest.h>

#include <future>

#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginLLMManagerTests/UserDefinedProviderTestSupport.hpp"
#include "PluginLLMProviderSettings/CustomCloudProviderEditor.hpp"
#include "PluginLLMProviderSettings/ProviderDetailViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsPageViewModel.hpp"
#include "KitLLMTests/ScriptedProviders.hpp"
#include "Support/AwaitTask.hpp"

using namespace kivo::plugin_llm_provider_settings;
using namespace scripted_llm;
using kivo::plugin_llm_manager::UserDefinedCloudProviderConfiguration;
using Strings = std::vector<std::string>;

namespace {

class ProviderModelsTest : public user_provider_test::ProviderStoreTest {
 protected:
  ProviderModelsTest() {
    manager->registerProvider(cloud);
    manager->registerProvider(std::make_shared<ScriptedProvider>("zeta", "Zeta Cloud", Strings{"z1"}, false,
                                                                 "fast inference"));
    manager->registerProvider(std::make_shared<DownloadingProvider>("local-1", Strings{"q4"}));
  }
  std::shared_ptr<ProviderDetailViewModel> detail(const std::string& id) {
    return ProviderDetailViewModel::make(capability, id, nullptr);
  }
  UserDefinedCloudProviderConfiguration userProvider() {
    return UserDefinedCloudProviderConfiguration::make("user-" + user_provider_test::freshSlug(), "Mine", "",
                                                       "https://api.mine.example/v1",
                                                       kivo::kit_llm::LLMProviderAPIFormat::openAI, "m",
                                                       {{"m", "m", std::nullopt, false, true}}, std::nullopt);
  }
  static Strings ids(const std::vector<ProviderSettingsCapability::ProviderPtr>& providers) {
    Strings out;
    for (const auto& provider : providers) out.push_back(provider->id());
    return out;
  }

  std::shared_ptr<ScriptedProvider> cloud =
      std::make_shared<ScriptedProvider>("acme", "Acme", Strings{"m1", "m2"}, false, "gateway");
  std::shared_ptr<ProviderSettingsCapabilityAdapter> capability =
      std::make_shared<ProviderSettingsCapabilityAdapter>(manager, store);
};

}  // namespace

// The model learns only that a key is stored, never its text: the field starts empty, an empty or
// blank field saves nothing (the stored key stays), and a typed key saves trimmed and leaves the
// field empty again.
TEST_F(ProviderModelsTest, KeysAreKeptOnlyWhenTheyReadBack) {
  cloud->key = "sk-old";
  auto model = detail("acme");
  EXPECT_EQ(model->keyState(), ProviderDetailViewModel::KeyState::reading) << "read off the main actor";
  EXPECT_FALSE(model->hasStoredAPIKey());
  main.runUntilIdle();
  EXPECT_EQ(model->keyState(), ProviderDetailViewModel::KeyState::read);
  EXPECT_EQ(model->apiKey(), "") << "the stored key's text never reaches the field";
  EXPECT_TRUE(model->hasStoredAPIKey());

  for (const char* blank : {"", " \n "}) {
    model->setAPIKey(blank);
    model->saveAPIKey();  // nothing written
    main.runUntilIdle();
    EXPECT_EQ(cloud->key, "sk-old");
    EXPECT_TRUE(model->hasStoredAPIKey());
  }
  model->setAPIKey("  sk-new \n");
  model->setAPIKeyRevealed(true);
  model->saveAPIKey();
  EXPECT_TRUE(model->isChangingKey());
  model->saveAPIKey();  // while one runs: nothing more
  main.runUntilIdle();
  EXPECT_FALSE(model->isChangingKey());
  EXPECT_EQ(cloud->key, "sk-new");
  EXPECT_EQ(model->apiKey(), "");
  EXPECT_FALSE(model->isAPIKeyRevealed()) << "the next key typed starts masked";
  EXPECT_TRUE(model->hasStoredAPIKey());

  cloud->refusesWrites = true;
  model->setAPIKey("sk-refused");
  model->saveAPIKey();
  main.runUntilIdle();
  EXPECT_EQ(model->apiKeySaveError(), "API Key 保存失败：无法写入密钥环，请检查权限后重试。");
  EXPECT_EQ(model->apiKey(), "sk-refused");
  EXPECT_TRUE(model->hasStoredAPIKey());

  cloud->keepsKeyOnDelete = true;
  model->deleteAPIKey();
  main.runUntilIdle();
  EXPECT_EQ(model->apiKeySaveError(), "API Key 删除失败：密钥环中仍保留原值。");
  EXPECT_TRUE(model->hasStoredAPIKey());
  cloud->keepsKeyOnDelete = false;
  model->deleteAPIKey();
  main.runUntilIdle();
  EXPECT_EQ(model->apiKeySaveError(), std::nullopt);
  EXPECT_EQ(model->apiKey(), "");
  EXPECT_FALSE(model->hasStoredAPIKey());

  // A delete that cannot be read back is not taken for done.
  cloud->key = "sk-kept";
  cloud->refusesReads = true;
  model->deleteAPIKey();
  main.runUntilIdle();
  EXPECT_EQ(model->apiKeySaveError(), "API Key 删除失败：密钥环中仍保留原值。");

  auto missing = detail("nobody");
  main.runUntilIdle();
  EXPECT_EQ(missing->displayName(), "nobody");
  missing->setAPIKey("sk");
  missing->saveAPIKey();
  main.runUntilIdle();
  EXPECT_TRUE(missing->apiKeySaveError());
  missing->deleteAPIKey();
  main.runUntilIdle();
  EXPECT_EQ(missing->apiKeySaveError(), std::nullopt);
  EXPECT_EQ(missing->apiKey(), "");
}

// The key queue is held up (a keychain that answers slowly) while a pane is made and leaves the
// screen: its read is left out, and made when the pane comes back; what was typed meanwhile stays.
// A keychain that fails the read leaves the pane saying so.
TEST_F(ProviderModelsTest, AKeyReadWaitsForItsPaneAndAFailedOneSaysSo) {
  cloud->key = "sk-stored";
  std::promise<void> release;
  kivo::kit_llm::VendorAPIKeyTools::userKeyQueue()->post([held = release.get_future().share()] { held.wait(); });
  auto model = detail("acme");
  model->keyHidden();
  model->setAPIKey("sk-typed");
  release.set_value();
  main.runUntilIdle();
  EXPECT_EQ(cloud->keyReads, 0);
  EXPECT_EQ(model->keyState(), ProviderDetailViewModel::KeyState::reading);
  model->keyShown();
  main.runUntilIdle();
  EXPECT_EQ(cloud->keyReads, 1);
  EXPECT_EQ(model->keyState(), ProviderDetailViewModel::KeyState::read);
  EXPECT_TRUE(model->hasStoredAPIKey());
  EXPECT_EQ(model->apiKey(), "sk-typed");
  model->keyHidden();
  model->keyShown();
  main.runUntilIdle();
  EXPECT_EQ(cloud->keyReads, 1) << "a key read is not read again";

  cloud->refusesReads = true;
  auto unreadable = detail("acme");
  main.runUntilIdle();
  EXPECT_EQ(unreadable->keyState(), ProviderDetailViewModel::KeyState::unreadable);
  EXPECT_FALSE(unreadable->hasStoredAPIKey());
  // A save then tries the keychain again.
  cloud->refusesReads = false;
  unreadable->setAPIKey("sk-new");
  unreadable->saveAPIKey();
  main.runUntilIdle();
  EXPECT_EQ(unreadable->keyState(), ProviderDetailViewModel::KeyState::read);
  EXPECT_TRUE(unreadable->hasStoredAPIKey());
  EXPECT_EQ(cloud->key, "sk-new");
}

TEST_F(ProviderModelsTest, RefreshRunsOnceAtATimeAndTheEventReloadsTheModels) {
  auto model = detail("acme");
  kivo::test::await(main, model->refreshModels());
  EXPECT_EQ(cloud->refreshes, 0);  // the provider cannot refresh

  cloud->refreshable = true;
  cloud->refreshedModels = {"m3"};
  auto other = detail("zeta");
  kivo::test::await(main, model->refreshModels());
  EXPECT_EQ(cloud->refreshes, 1);
  EXPECT_EQ(model->models().size(), 3u);
  EXPECT_EQ(other->models().size(), 1u);
  EXPECT_FALSE(model->isRefreshingModels());

  cloud->refreshFailure = "offline";
  kivo::test::await(main, model->refreshModels());
  EXPECT_EQ(model->modelRefreshError(), "offline");
  EXPECT_EQ(model->models().size(), 3u);
  EXPECT_FALSE(model->isRefreshingModels());
}

TEST_F(ProviderModelsTest, SelectionFollowsTheManagerAndAnUnresolvedModelIsNeverSelected) {
  // With nothing selected, a model that does not resolve is not shown as the selection.
  kivo::provider_llm_manager::LLMManagerUserDefaults::setStore(
      std::make_shared<kivo::platform::defaults::UserDefaults>("no-selection", directory / "empty.plist"));
  const auto alone = ProviderDetailViewModel::make(
      std::make_shared<ProviderSettingsCapabilityAdapter>(
          std::make_shared<kivo::plugin_llm_manager::CustomLLMManager>(), nullptr),
      "acme", nullptr);
  kivo::provider_llm_manager::LLMManagerUserDefaults::setStore(defaults);
  EXPECT_FALSE(alone->selectedModelID());
  EXPECT_FALSE(alone->isModelSelected("m1"));

  auto model = detail("acme");
  const auto before = model->selectedModelID();
  model->selectModel("not-listed");
  EXPECT_EQ(model->selectedModelID(), before);
  EXPECT_FALSE(model->isModelSelected("not-listed"));
  model->selectModel("m2");
  EXPECT_TRUE(model->isModelSelected("m2"));
  EXPECT_FALSE(model->isModelSelected("m1"));
  manager->select("zeta", "z1", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  EXPECT_FALSE(model->isModelSelected("m2"));
  EXPECT_EQ(model->selectedModelID(), kivo::kit_llm::LLMModelID::make("zeta", "z1")->rawValue());
}

TEST_F(ProviderModelsTest, AUserDefinedProviderCanBeEditedAndRemoved) {
  const auto entry = userProvider();
  store->save(entry);
  auto model = detail(entry.id);
  EXPECT_TRUE(model->isCustomProvider());
  EXPECT_EQ(model->displayName(), "Mine");
  const auto editor = model->makeEditor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->title(), "编辑云端供应商");
  auto form = editor->form();
  form.displayName = "Mine Renamed";
  form.modelIDsText = "m\nm2";
  editor->setForm(form);
  EXPECT_TRUE(editor->save());
  EXPECT_EQ(store->configurations().size(), 1u);
  EXPECT_EQ(model->displayName(), "Mine Renamed");  // through the store's new list
  EXPECT_EQ(model->models().size(), 2u);

  // A built-in provider opens an empty editor; a store that cannot write keeps the provider.
  const auto blank = detail("acme")->makeEditor();
  EXPECT_EQ(blank->title(), "添加云端供应商");
  EXPECT_EQ(blank->form(), CustomCloudProviderForm());
  EXPECT_FALSE(blank->canSave());
  auto named = blank->form();
  named.displayName = " x ";
  blank->setForm(named);
  EXPECT_TRUE(blank->canSave());
  EXPECT_FALSE(blank->save());
  EXPECT_EQ(blank->errorMessage(), "请输入有效的 HTTP/HTTPS API 地址。");
  named.baseURL = "https://x.example";
  blank->setForm(named);
  EXPECT_FALSE(blank->save());
  EXPECT_EQ(blank->errorMessage(), "请至少添加一个模型。");
  EXPECT_EQ(CustomCloudProviderEditor::apiFormatLabel(kivo::kit_llm::LLMProviderAPIFormat::responses),
            "OpenAI Responses");

  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "blocked");  // the file cannot be replaced
  model->removeCustomProvider();
  std::filesystem::remove_all(file);
  EXPECT_EQ(model->customProviderRemoveError(), "供应商配置保存失败。");
  EXPECT_TRUE(manager->provider(entry.id));
  model->removeCustomProvider();
  EXPECT_EQ(model->customProviderRemoveError(), std::nullopt);
  EXPECT_FALSE(model->isCustomProvider());
  EXPECT_EQ(model->displayName(), entry.id);
  EXPECT_FALSE(manager->provider(entry.id));
  detail("acme")->removeCustomProvider();  // not stored: nothing happens
  EXPECT_FALSE(ProviderDetailViewModel::make(std::make_shared<ProviderSettingsCapabilityAdapter>(manager, nullptr),
                                             "acme", nullptr)
                   ->makeEditor());
}

TEST_F(ProviderModelsTest, PagesListTheirScopeSearchAndRepairTheSelection) {
  auto cloudPage = ProviderSettingsPageViewModel::make(capability, false, {});
  auto localPage = ProviderSettingsPageViewModel::make(capability, true, {});
  EXPECT_EQ(ids(cloudPage->providersInScope()), (Strings{"acme", "zeta"}));
  EXPECT_EQ(ids(localPage->providersInScope()), (Strings{"local-1"}));
  EXPECT_EQ(cloudPage->selectedProviderID(), "acme");
  EXPECT_EQ(cloudPage->customProviderRevision(), 1);

  const struct {
    const char* search;
    Strings found;
  } searches[] = {
      {"  ", {"acme", "zeta"}}, {"ZETA", {"zeta"}}, {"GATEWAY", {"acme"}}, {"Inference", {"zeta"}},
      {"ACM", {"acme"}},        {"m1", {}},
  };
  for (const auto& c : searches) {
    cloudPage->setSearchText(c.search);
    EXPECT_EQ(ids(cloudPage->filteredProviders()), c.found) << c.search;
    EXPECT_EQ(cloudPage->providerCountText(), std::to_string(c.found.size()) + " 个云端供应商") << c.search;
  }
  cloudPage->setSearchText("zeta");
  EXPECT_EQ(cloudPage->selectedProvider()->id(), "acme");  // hidden by the search, still selected

  // Removing the selected user-defined provider selects the first of the scope.
  const auto entry = userProvider();
  store->save(entry);
  cloudPage->setSelectedProviderID(entry.id);
  store->deleteConfiguration(entry.id);
  EXPECT_EQ(cloudPage->selectedProviderID(), "acme");
  EXPECT_EQ(cloudPage->customProviderRevision(), 3);
  manager->notifyModelsRefreshed("anyone");
  EXPECT_EQ(cloudPage->modelsRevision(), 1);
  EXPECT_EQ(cloudPage->detailViewModel("acme"), cloudPage->detailViewModel("acme"));

  ProviderSettingsScopeViewModel scopes(cloudPage, localPage);
  int changes = 0;
  auto watch = scopes.observeWillChange([&] { ++changes; });
  scopes.setScope(ProviderSettingsScope::cloud);
  EXPECT_EQ(changes, 0);
  manager->unregisterProvider("local-1");
  scopes.setScope(ProviderSettingsScope::local);
  EXPECT_EQ(localPage->selectedProviderID(), std::nullopt);
  EXPECT_EQ(localPage->providerCountText(), "0 个本地供应商");
  EXPECT_EQ(providerSettingsScope("Cloud"), std::nullopt);
  EXPECT_EQ(providerSettingsScope("local"), ProviderSettingsScope::local);
  EXPECT_EQ(title(ProviderSettingsScope::cloud), "云端");
}
