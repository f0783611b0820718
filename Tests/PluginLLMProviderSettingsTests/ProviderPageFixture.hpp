#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KitLLMTests/ScriptedProviders.hpp"
#include "PluginLLMManagerTests/UserDefinedProviderTestSupport.hpp"
#include "PluginLLMProviderSettings/ProviderModelDownloadViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsPageViewModel.hpp"

namespace provider_page_test {

// The provider settings page's models over the real manager, store and key chain: two cloud
// providers ("acme" with a description, "zeta" without) and a local one that downloads its models
// ("q8" on disk), with the scope model over both page models.
class ProviderPageTest : public user_provider_test::ProviderStoreTest {
 protected:
  using Strings = std::vector<std::string>;

  ProviderPageTest() {
    using namespace kivo::plugin_llm_provider_settings;
    manager->registerProvider(cloud);
    manager->registerProvider(std::make_shared<scripted_llm::ScriptedProvider>("zeta", "Zeta Cloud", Strings{"z1"}, false, ""));
    manager->registerProvider(local);
    local->state.downloadedModelIDs = {"q8"};
    downloads = std::make_shared<ProviderModelDownloadViewModel>(local->state);
    // Read when a page asks, so a test may replace the download model first.
    auto lookup = [this](const std::string& id) { return id == local->id() ? downloads : nullptr; };
    scope = std::make_shared<ProviderSettingsScopeViewModel>(ProviderSettingsPageViewModel::make(capability, false, lookup),
                                                             ProviderSettingsPageViewModel::make(capability, true, lookup));
  }

  std::shared_ptr<scripted_llm::ScriptedProvider> cloud =
      std::make_shared<scripted_llm::ScriptedProvider>("acme", "Acme", Strings{"m1", "m2"}, false, "gateway");
  std::shared_ptr<scripted_llm::DownloadingProvider> local =
      std::make_shared<scripted_llm::DownloadingProvider>("local-1", Strings{"q4", "q8"});
  std::shared_ptr<kivo::plugin_llm_provider_settings::ProviderSettingsCapabilityAdapter> capability =
      std::make_shared<kivo::plugin_llm_provider_settings::ProviderSettingsCapabilityAdapter>(manager, store);
  std::shared_ptr<kivo::plugin_llm_provider_settings::ProviderModelDownloadViewModel> downloads;
  std::shared_ptr<kivo::plugin_llm_provider_settings::ProviderSettingsScopeViewModel> scope;
};

}  // namespace provider_page_test
