/*
 * Sets up a self-contained world for tests of the user-defined provider store: a fresh folder,
 * defaults kept in that folder, a fake keychain and a manual main actor. The fixture points the
 * process-wide LLM manager defaults at its own set, then builds the manager and attaches the store
 * to it, and its destructor takes the defaults away again. API-key lookups are routed to the same
 * fake keychain and defaults for as long as the fixture lives, while the free helpers supply
 * unused provider ids and a filter for logged errors.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KitKeychainTests/FakeKeychainBackend.hpp"
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "PluginLLMManager/CustomLLMManager.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

namespace user_provider_test {

// A provider that is not user-defined, under an id a proposal might take.
class BuiltInProvider final : public kivo::kit_llm::SuperLLMProvider {
 public:
  explicit BuiltInProvider(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  kivo::kit_llm::LLMProviderInfo providerInfo() const override {
    return kivo::kit_llm::LLMProviderInfo(id_, "Built in", "", "m", {}, false, std::nullopt, std::nullopt,
                                          kivo::kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
  }
  // Answers at once with a default-constructed response, so no request leaves the process.
  kivo::platform::async::Task<kivo::kit_llm::LLMResponse> send(kivo::kit_llm::LLMRequest) override {
    co_return kivo::kit_llm::LLMResponse{};
  }

 private:
  std::string id_;
};

// The error lines logged under one category, for a kivo::test::LogCapture.
inline kivo::test::LogCapture::Filter errorsIn(std::string category) {
  // The closure owns its category string, so the filter may outlive the caller's argument.
  // Category and level must both match: a warning under the same category is left out.
  return [category = std::move(category)](const kivo::platform::log::Record& record) {
    return record.category == category && record.level == kivo::platform::log::Level::error;
  };
}

// Provider ids are new in every test: the API-key cache lives as long as the process.
inline std::string freshSlug() {
  static std::atomic<int> counter{0};
  return "acme-" + std::to_string(counter++);
}

// The LLM manager, the user-defined provider store over a file of a fresh folder, and an in-memory
// keychain whose failures a test can script.
class ProviderStoreTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so defaults and store already exist. The
  // defaults are installed before the manager is built, so that its constructor already finds the
  // test's set.
  ProviderStoreTest() {
    kivo::provider_llm_manager::LLMManagerUserDefaults::setStore(defaults);
    manager = std::make_shared<kivo::plugin_llm_manager::CustomLLMManager>();
    store->attach(manager, std::make_shared<kivo::kit_llm::VendorAPIService>());
  }
  ~ProviderStoreTest() override { kivo::provider_llm_manager::LLMManagerUserDefaults::setStore(nullptr); }

  // Asks through the key tools, not the fake keychain directly, so a cached key can answer as
  // well.
  std::string storedKey(const std::string& providerID) {
    return kivo::kit_llm::VendorAPIKeyTools::apiKey("com.vorlane.kivo.user-defined-llm." + providerID);
  }
  // Counts from the start of the fixture; a test interested in one step compares the value before
  // and after it.
  std::size_t keychainWrites() {
    std::size_t writes = 0;
    for (const auto& call : keychain->calls()) writes += call.operation == "write" ? 1 : 0;
    return writes;
  }

  // Declared first and so destroyed last, after the objects below that may have work on it.
  kivo::platform::async::ScopedMainActor main;
  std::filesystem::path directory = kivo::test::makeTempDirectory("provider-settings");
  // Just a path: the folder exists from the line above, but nothing here creates the file.
  std::filesystem::path file = directory / "user-cloud-providers.json";
  std::shared_ptr<kivo::platform::defaults::UserDefaults> defaults =
      std::make_shared<kivo::platform::defaults::UserDefaults>("proposal-test", directory / "defaults.plist");
  std::shared_ptr<kivo::test::FakeKeychainBackend> keychain = std::make_shared<kivo::test::FakeKeychainBackend>();
  // The first callback reads the keychain member through this, which is why keychain and defaults
  // are declared above and outlive this environment.
  kivo::kit_llm::VendorAPIKeyTools::ScopedEnvironment keys{{
      [this](bool) -> std::shared_ptr<kivo::kit_keychain::KeychainBackend> { return keychain; },
      defaults,
      [](std::uint64_t) {},
      [] { return kivo::platform::foundation::Date::now(); },
  }};
  std::shared_ptr<kivo::plugin_llm_manager::CustomLLMManager> manager;
  std::shared_ptr<kivo::plugin_llm_manager::UserDefinedCloudProviderStore> store =
      std::make_shared<kivo::plugin_llm_manager::UserDefinedCloudProviderStore>(file);
};

}  // namespace user_provider_test
