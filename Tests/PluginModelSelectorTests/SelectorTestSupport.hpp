/*
 * Builds a working model selection out of real managers, so that tests can change the state
 * through one object and look at the effect in another. An adapter made by the fixture reads and
 * writes the conversation manager it is given, falls back to the shared LLM manager, and records
 * switches through the shared recorder. That recorder writes into the fixture's message service,
 * which is where tests look for timeline rows. The LLM manager's defaults are reached through a
 * process-wide store, so the fixture sets it before making the manager and clears it at the end.
 */
#pragma once

// The LLM manager of the server over a fresh defaults file with two cloud providers and one local
// one, an in-memory conversation manager and message service, and toasts that are written down.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitLLMTests/ScriptedProviders.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "PluginLLMManager/CustomLLMManager.hpp"
#include "PluginModelSelector/LLMProviderManagerBox.hpp"
#include "PluginModelSelector/ModelSelectionCapability.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "Support/TestEnvironment.hpp"

namespace selector_test {

struct RecordedToast {
  std::string title;
  std::optional<std::string> detail;
  kivo::provider_toast::KivoToastStyle style;
  // Memberwise equality lets a test compare a whole list of shown toasts with the expected one.
  friend bool operator==(const RecordedToast&, const RecordedToast&) = default;
};

struct RecordingToasts final : kivo::plugin_model_selector::ModelSelectorToastCapability {
  void showToast(const std::string& title, const std::optional<std::string>& detail,
                 kivo::provider_toast::KivoToastStyle style) override {
    // Appends without merging, so repeated toasts stay visible and the list keeps the order of the
    // calls.
    shown.push_back({title, detail, style});
  }
  std::vector<RecordedToast> shown;
};

// A cloud provider that the provider list files under the relays.
class RelayProvider final : public scripted_llm::ScriptedProvider {
 public:
  RelayProvider() : ScriptedProvider("relay-one", "Relay One", {"r1"}) {}
  kivo::kit_llm::LLMProviderInfo providerInfo() const override {
    // Starts from the scripted provider's own info and changes the type alone, so id, name and
    // models stay as given to the constructor.
    auto info = ScriptedProvider::providerInfo();
    info.providerType = kivo::kit_llm::LLMProviderType::relay;
    return info;
  }
};

class SelectorTest : public ::testing::Test {
 protected:
  SelectorTest() {
    // Must come before the manager is made, so that the manager finds this test's store in place
    // and not one left from elsewhere.
    kivo::provider_llm_manager::LLMManagerUserDefaults::setStore(defaults);
    manager = std::make_shared<kivo::plugin_llm_manager::CustomLLMManager>();
    manager->registerProvider(acme);
    manager->registerProvider(zeta);
    manager->registerProvider(local);
  }
  // The store is a process-wide setting. Clearing it keeps a later test from working on this
  // test's defaults.
  ~SelectorTest() override { kivo::provider_llm_manager::LLMManagerUserDefaults::setStore(nullptr); }

  std::shared_ptr<kivo::plugin_model_selector::ModelSelectionCapabilityAdapter> adapter(
      std::shared_ptr<kivo::provider_conversation::ConversationManaging> over) {
    // Each call makes a new adapter, but all of them share the manager and the recorder, so a
    // global choice made through one is seen by another.
    return std::make_shared<kivo::plugin_model_selector::ModelSelectionCapabilityAdapter>(std::move(over), manager,
                                                                                          recorder);
  }
  static std::string idOf(const std::string& provider, const std::string& model) {
    // The result of make is used unchecked, so pass a provider and model that form a valid id. The
    // model need not be offered by a provider.
    return kivo::kit_llm::LLMModelID::make(provider, model)->rawValue();
  }
  kivo::platform::foundation::UUID newConversation() {
    return conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }

  // Declared first, so it is in place before the other members are built and is destroyed after
  // them.
  kivo::platform::async::ScopedMainActor main;
  // Must stay above the defaults and the conversations: members are initialised in order of
  // declaration, and both take a path below this directory.
  std::filesystem::path directory = kivo::test::makeTempDirectory("model-selector");
  std::shared_ptr<kivo::platform::defaults::UserDefaults> defaults =
      std::make_shared<kivo::platform::defaults::UserDefaults>("selector-test", directory / "defaults.plist");
  std::shared_ptr<scripted_llm::ScriptedProvider> acme = std::make_shared<scripted_llm::ScriptedProvider>(
      "acme", "Acme", std::vector<std::string>{"m1", "m2"});
  std::shared_ptr<scripted_llm::ScriptedProvider> zeta = std::make_shared<scripted_llm::ScriptedProvider>(
      "zeta", "zeta cloud", std::vector<std::string>{"z1"});
  std::shared_ptr<scripted_llm::DownloadingProvider> local =
      std::make_shared<scripted_llm::DownloadingProvider>("local", std::vector<std::string>{"q4", "q8"});
  // Stays null until the constructor body runs, because the defaults store has to be set first.
  std::shared_ptr<kivo::plugin_llm_manager::CustomLLMManager> manager;
  std::shared_ptr<kivo::provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<kivo::provider_conversation::DefaultConversationManager>(directory / "conversations");
  std::shared_ptr<kivo::provider_message::DefaultMessageManager> messages =
      std::make_shared<kivo::provider_message::DefaultMessageManager>();
  // Holds the message service declared above it, so the two must keep this order.
  std::shared_ptr<const kivo::plugin_model_selector::ModelSwitchTimelineRecorder> recorder =
      std::make_shared<const kivo::plugin_model_selector::ModelSwitchTimelineRecorder>(messages);
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
};

}  // namespace selector_test
