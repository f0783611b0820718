// The selector model over the real box: its lists, scopes and title; picking a model with a
// download first when it is not on disk; refreshing and editing model lists, each with its toast.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "KitUserModels/UserModelListProviding.hpp"
#include "Platform/Async/Spawn.hpp"
#include "PluginModelSelector/ModelSelectorViewModel.hpp"
#include "SelectorTestSupport.hpp"
#include "Support/AwaitTask.hpp"

using namespace kivo::plugin_model_selector;
using namespace selector_test;
using kivo::kit_llm::LLMModelDownloadStatus;
using kivo::provider_toast::KivoToastStyle;
using Strings = std::vector<std::string>;

namespace {

// A provider whose user-defined models can be edited; an empty id is refused as its store would.
class EditableProvider final : public scripted_llm::ScriptedProvider, public kivo::kit_user_models::UserModelListProviding {
 public:
  EditableProvider() : ScriptedProvider("editable", "Editable", {"base"}) {}
  std::set<std::string> userModelIDs() const override { return ids; }
  // Stays empty even after a save, so the tests that edit through this provider read the toasts,
  // the notices and `ids`, not a model list.
  std::vector<kivo::kit_llm::LLMModelInfo> userModels() const override { return {}; }
  void saveUserModel(const kivo::kit_llm::LLMModelInfo& model) override {
    // The check comes before the insert, so a refused save leaves `ids` unchanged. The message
    // travels on as the text of the "Edit failed" toast.
    if (model.id.empty()) throw std::runtime_error("模型 ID 不能为空。");
    ids.insert(model.id);
  }
  void removeUserModel(const std::string& id) override { ids.erase(id); }
  void resetUserModels() override { ids.clear(); }
  std::set<std::string> ids;
};

// The model sits on the fixture's manager, usage store and toasts, so a test can drive it through
// its own methods or from below, by registering providers, publishing states or recording uses.
class ModelSelectorViewModelTest : public SelectorTest {
 protected:
  std::shared_ptr<ModelSelectorViewModel> selector() {
    // The box is kept in the fixture as well, so a test can compare the model's browsed provider
    // with the box's selection.
    box = LLMProviderManagerBox::make(manager, adapter(conversations));
    return ModelSelectorViewModel::make(box, usage, toasts);
  }
  static Strings ids(const std::vector<kivo::kit_llm::LLMProviderInfo>& infos) {
    Strings out;
    for (const auto& info : infos) out.push_back(info.id);
    return out;
  }

  std::shared_ptr<ProviderUsageStore> usage = std::make_shared<ProviderUsageStore>(std::nullopt);
  std::shared_ptr<LLMProviderManagerBox> box;
};

}  // namespace

TEST_F(ModelSelectorViewModelTest, ProvidersAreListedByScopeSortedStablyAndSearched) {
  manager->registerProvider(std::make_shared<scripted_llm::ScriptedProvider>("beta", "Beta", Strings{"b"}));
  // In lower case on purpose: a plain byte comparison would sort "acme" after "Beta" and "Whale",
  // while ignoring case makes it tie with "Acme".
  manager->registerProvider(std::make_shared<scripted_llm::ScriptedProvider>("acme-2", "acme", Strings{"a"}));
  // The name and the id differ so that the two uses can be told apart: "Whale" places it between
  // "Beta" and "zeta cloud", and only the id can match the search for "DEEP".
  manager->registerProvider(std::make_shared<scripted_llm::ScriptedProvider>("deepseek", "Whale", Strings{"d"}));
  auto model = selector();
  EXPECT_EQ(model->selectedScope(), ProviderScope::cloud);
  // Equal names ("Acme", "acme") keep their registration order.
  EXPECT_EQ(ids(model->visibleProviders()), (Strings{"acme", "acme-2", "beta", "deepseek", "zeta"}));
  model->setProviderSearchText("DEEP");
  EXPECT_EQ(ids(model->visibleProviders()), Strings{"deepseek"});
  // Two spaces, because the name "zeta cloud" contains a single one. Trimmed, the text would be
  // empty and the whole scope would be listed again.
  model->setProviderSearchText("  ");
  EXPECT_TRUE(model->visibleProviders().empty());  // the search text is used untrimmed
  model->setProviderSearchText("");

  model->setSelectedScope(ProviderScope::frequent);
  EXPECT_TRUE(model->visibleProviders().empty());
  // One instant for all the records, so that the counts and the later time alone decide the order:
  // beta leads with two uses although acme's is later, and acme at now + 5 comes before zeta at
  // now, with one use each.
  const auto now = kivo::platform::foundation::Date::now();
  usage->recordUsage("zeta", now);
  usage->recordUsage("beta", now);
  usage->recordUsage("beta", now);
  usage->recordUsage("acme", now + 5);
  EXPECT_EQ(ids(model->visibleProviders()), (Strings{"beta", "acme", "zeta"}));  // usage copied as it changes

  model->setSelectedScope(ProviderScope::local);
  EXPECT_EQ(ids(model->visibleProviders()), Strings{"local"});
  // Scope names are matched exactly: a capital letter is enough to get no scope.
  EXPECT_EQ(providerScopeFromString("Cloud"), std::nullopt);
  EXPECT_EQ(providerScopeFromString("frequent"), ProviderScope::frequent);
}

TEST_F(ModelSelectorViewModelTest, ScopeAndBrowsedProviderFollowEachOther) {
  auto model = selector();
  EXPECT_EQ(model->selectedProviderID(), box->selectedProviderID());
  model->setSelectedProviderID("local");
  model->applyDefaultScope();  // nothing used: the browsed provider's kind
  EXPECT_EQ(model->selectedScope(), ProviderScope::local);
  model->setSelectedProviderID("acme");
  model->alignScopeWithBrowsedProvider();
  EXPECT_EQ(model->selectedScope(), ProviderScope::cloud);
  // An id without a provider has no kind to follow, so the scope stays at cloud, where acme put
  // it.
  model->setSelectedProviderID("unknown");
  model->alignScopeWithBrowsedProvider();
  EXPECT_EQ(model->selectedScope(), ProviderScope::cloud);

  model->setSelectedScope(ProviderScope::local);
  // The browsed id "unknown" is not listed in the local scope, so the scope's first provider takes
  // its place. In the frequent scope below, which is still empty, there is none to take and the
  // browsed provider becomes empty.
  model->ensureBrowsedProviderVisible();
  EXPECT_EQ(model->selectedProviderID(), "local");
  model->setSelectedScope(ProviderScope::frequent);
  model->ensureBrowsedProviderVisible();
  EXPECT_EQ(model->selectedProviderID(), std::nullopt);

  usage->recordUsage("zeta", kivo::platform::foundation::Date::now());
  usage->recordUsage("acme", kivo::platform::foundation::Date::now());
  model->ensureBrowsedProviderVisible();
  EXPECT_EQ(model->selectedProviderID(), "acme");  // the first registered, not the most used
  // Moved away from frequent first, so that the next call has something to change. Once uses are
  // recorded they win over the browsed provider's kind, which is cloud for acme.
  model->setSelectedScope(ProviderScope::cloud);
  model->applyDefaultScope();
  EXPECT_EQ(model->selectedScope(), ProviderScope::frequent);
}

TEST_F(ModelSelectorViewModelTest, ModelsAreFilteredByCategorySortedByNameAndSearchedOnlyInLongLists) {
  Strings many;
  // Added from 8 down to 1, so that finding "model-1" in front proves a sort. With the speech
  // model the list has nine entries, long enough for the search to apply.
  for (int i = 8; i >= 1; --i) many.push_back("model-" + std::to_string(i));
  many.push_back("whisper-tts");
  auto provider = std::make_shared<scripted_llm::ScriptedProvider>("many", "Many", many);
  manager->registerProvider(provider);
  auto model = selector();
  model->setSelectedProviderID("many");
  model->setModelSearchText("MODEL-3");
  EXPECT_EQ(model->visibleModelIDs("many"), Strings{"model-3"});
  // The text "MODEL-3" still applies here, because "many" is being browsed, and it matches neither
  // of acme's two models.
  EXPECT_EQ(model->visibleModelIDs("acme"), Strings{});  // the threshold is the browsed provider's
  model->setSelectedProviderID("acme");
  // The typed text is kept but has no effect while a short list is browsed. That is why "many"
  // shows all nine models again, and why the counts per category below are not cut down by the
  // search.
  EXPECT_EQ(model->effectiveModelSearchText(), "");
  EXPECT_EQ(model->visibleModelIDs("many").front(), "model-1");
  EXPECT_EQ(model->visibleModelIDs("many").size(), 9u);

  // Audio and language split the nine models into one and eight: "whisper-tts" counts as audio and
  // not as language.
  const struct {
    ModelCategory category;
    std::size_t count;
  } categories[] = {{ModelCategory::all, 9}, {ModelCategory::audio, 1}, {ModelCategory::language, 8},
                    {ModelCategory::tools, 9}, {ModelCategory::vision, 0}};
  for (const auto& c : categories) {
    model->setSelectedCategory(c.category);
    EXPECT_EQ(model->visibleModelIDs("many").size(), c.count) << toString(c.category);
  }
  // The map ignores the category: the loop ended on vision, which shows no row, and all nine
  // models are still in it. Unknown models and providers give an empty result, not an exception.
  EXPECT_EQ(model->modelInfoMap("many").size(), 9u);
  EXPECT_FALSE(model->modelInfo("many", "absent"));
  EXPECT_TRUE(model->modelInfoMap("nobody").empty());
}

TEST_F(ModelSelectorViewModelTest, ASwitchThatTakesEffectCountsAUseAndSaysSo) {
  auto model = selector();
  const auto revision = model->revision();
  model->selectModel("zeta", "z1");
  EXPECT_EQ(model->selectedModelID(), idOf("zeta", "z1"));
  EXPECT_TRUE(model->isSelected("zeta", "z1"));
  EXPECT_GT(model->revision(), revision);
  EXPECT_EQ(model->currentSelectionTitle(), "zeta cloud · z1");
  EXPECT_EQ(usage->records().at("zeta").count, 1);
  ASSERT_EQ(toasts->shown.size(), 1u);
  EXPECT_EQ(toasts->shown[0], (RecordedToast{"Switched to", "zeta cloud · z1", KivoToastStyle::success}));

  // Three requests that cannot take effect: a model the provider does not offer, a provider that
  // does not exist, and no model. The use count and the number of toasts both stay at one.
  model->switchModel("zeta", "not-offered");
  model->switchModel("nobody", "x");
  model->switchModel("zeta", std::nullopt);
  EXPECT_EQ(usage->records().at("zeta").count, 1);
  EXPECT_EQ(toasts->shown.size(), 1u);

  // With the selected provider and then the others gone, the title falls back to the prompt
  // instead of keeping the old names.
  manager->unregisterProvider("zeta");
  manager->unregisterProvider("acme");
  manager->unregisterProvider("local");
  EXPECT_EQ(model->currentSelectionTitle(), "Select Provider");
}

TEST_F(ModelSelectorViewModelTest, ALocalModelNotOnDiskWaitsForTheDownloadToBeConfirmed) {
  local->state.downloadedModelIDs = {"q8"};
  local->holds = true;
  auto model = selector();
  ASSERT_EQ(model->downloadStates().count("local"), 1u);
  // A provider without download states reports "unavailable", which is different from a model that
  // is missing on disk.
  EXPECT_EQ(model->downloadStatus("acme", "m1").kind, ModelDownloadStatus::Kind::unavailable);

  model->selectModel("local", "q8");  // on disk: at once
  EXPECT_EQ(model->selectedModelID(), idOf("local", "q8"));
  // "q4" is not among the downloaded ids, so the choice is parked as pending and the selection
  // stays on "q8".
  model->selectModel("local", "q4");
  ASSERT_TRUE(model->pendingDownloadSelection());
  EXPECT_EQ(model->pendingDownloadSelection()->confirmationMessage(), "q4 isn't downloaded yet.");
  EXPECT_EQ(model->selectedModelID(), idOf("local", "q8"));
  // Built by hand to reach the wording with a name and a size: 4,000,000,000 bytes are shown as 4
  // GB, in decimal units. Without a size the part in parentheses is left out.
  const ModelSelectorViewModel::PendingDownloadSelection sized{"local", "q4", "Q4", 4'000'000'000};
  EXPECT_EQ(sized.confirmationMessage(), "Q4 isn't downloaded yet (about 4 GB).");

  model->confirmPendingDownload();
  EXPECT_FALSE(model->pendingDownloadSelection());
  EXPECT_EQ(model->selectedModelID(), idOf("local", "q4"));  // switched before the download ran
  // The download is started from the main queue, so the provider's calls can be checked only after
  // the queue has run.
  main.runUntilIdle();
  EXPECT_EQ(local->calls.back(), "download q4");
  model->confirmPendingDownload();  // nothing pending
  EXPECT_EQ(local->calls.size(), 1u);

  // The states the provider publishes reach the rows.
  auto downloading = scripted_llm::stateOf(LLMModelDownloadStatus::downloading(), "q4");
  // A fraction above one is cut to 1.0 before it reaches the row.
  downloading.progress.fractionCompleted = 1.7;
  downloading.downloadedModelIDs = {"q8"};
  local->publish(downloading);
  EXPECT_EQ(model->downloadStatus("local", "q4"), (ModelDownloadStatus{ModelDownloadStatus::Kind::downloading, 1.0}));
  // Moves the selection away from "q4", so that choosing it again below is a real switch.
  model->selectModel("local", "q8");
  model->selectModel("local", "q4");  // downloading: at once
  EXPECT_FALSE(model->pendingDownloadSelection());
  local->publish(scripted_llm::stateOf(LLMModelDownloadStatus::failed("disk full"), "q4"));
  model->selectModel("local", "q4");
  EXPECT_TRUE(model->pendingDownloadSelection());  // a failed download asks again
  model->dismissPendingDownload();

  // Dropping the provider must also end the subscription to its download states, not just remove
  // its entry.
  manager->unregisterProvider("local");
  EXPECT_EQ(model->downloadStates().count("local"), 0u);
  EXPECT_TRUE(local->subscribers.empty());
}

TEST_F(ModelSelectorViewModelTest, RefreshesAndUserModelEditsEndInAToast) {
  auto model = selector();
  model->tearDown();  // the model no longer follows the box: "editable" never enters its lists
  auto editable = std::make_shared<EditableProvider>();
  manager->registerProvider(editable);
  std::vector<std::string> refreshed;
  auto watch = manager->observe([&](const auto& event) {
    if (const auto* models = event.template as<kivo::provider_llm_manager::LLMManagerEvent::ModelsRefreshed>()) {
      refreshed.push_back(models->providerID);
    }
  });

  // An unknown provider ends quietly, with neither a toast nor a notice.
  kivo::test::await(main, model->refreshModels("nobody"));
  acme->refreshFailure = "offline";
  kivo::test::await(main, model->refreshModels("acme"));
  acme->refreshFailure.reset();
  kivo::test::await(main, model->refreshModels("acme"));
  model->saveUserModel("editable", scripted_llm::modelInfo(""));
  model->saveUserModel("editable", scripted_llm::modelInfo("custom"));
  model->removeUserModel("editable", "custom");
  model->saveUserModel("acme", scripted_llm::modelInfo("x"));  // not editable: nothing
  // The toast for this names the provider by its id, "editable", and not by its name, "Editable":
  // the model was torn down before the provider was registered and cannot look the name up. Acme
  // was known before, so its toast has the name.
  model->resetUserModels("editable");

  EXPECT_EQ(toasts->shown, (std::vector<RecordedToast>{
                               {"Refresh failed", "offline", KivoToastStyle::error},
                               {"Models refreshed", "Acme", KivoToastStyle::success},
                               {"Edit failed", "模型 ID 不能为空。", KivoToastStyle::error},
                               {"Model added", "custom", KivoToastStyle::success},
                               {"Model removed", "custom", KivoToastStyle::success},
                               {"Models reset", "editable", KivoToastStyle::success},
                           }));
  // One notice for each change that worked: acme's second refresh, then the save, the removal and
  // the reset. The failed refresh and the refused save send none.
  EXPECT_EQ(refreshed, (Strings{"acme", "editable", "editable", "editable"}));
  // The observer writes into a local vector by reference, so it is ended while the vector still
  // exists and before the next notice is sent.
  watch->cancel();

  // Torn down, nothing reaches the model.
  const auto revision = model->revision();
  // A notice and a recorded use are sent again because the model listens to both the manager and
  // the store, and tearing it down has to end both.
  manager->notifyModelsRefreshed("acme");
  usage->recordUsage("acme", kivo::platform::foundation::Date::now());
  EXPECT_EQ(model->revision(), revision);
  EXPECT_TRUE(model->usageRecords().empty());
}
