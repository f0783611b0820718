#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "PluginLLMManager/CustomLLMManager.hpp"
#include "PluginLLMManager/LLMManagerCapability.hpp"
#include "PluginLLMManager/ProviderAPIKeyViewModel.hpp"
#include "PluginLLMManager/ProviderAPIKeyViews.hpp"
#include "KivoUICoreTests/ViewScreen.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using kivo::kit_llm::LLMProviderInfo;
using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::LLMResponse;
using kivo::platform::async::Continuation;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using namespace kivo::plugin_llm_manager;
using namespace kivo::provider_llm_manager;

class NamedProvider final : public kivo::kit_llm::SuperLLMProvider {
 public:
  NamedProvider(std::string id, std::string name, std::optional<std::string> website = std::nullopt)
      : id_(std::move(id)), name_(std::move(name)), website_(std::move(website)) {}
  std::string id() const override { return id_; }
  LLMProviderInfo providerInfo() const override {
    return LLMProviderInfo(id_, name_, "", "m", {}, false, website_, std::nullopt,
                           kivo::kit_llm::LLMProviderAPIFormat::openAI, "key-" + id_, std::nullopt);
  }
  Task<LLMResponse> send(LLMRequest) override { co_return LLMResponse{}; }

 private:
  std::string id_, name_;
  std::optional<std::string> website_;
};

// Keys in memory; a resolve can be held open until the test lets it go on.
struct FakeKeys {
  std::map<std::string, std::string> stored;
  std::vector<std::pair<std::string, std::string>> writes;
  std::optional<std::string> writeFailure;
  std::optional<std::string> readBackOverride;
  bool holdResolves = false;
  int resolves = 0;
  std::vector<Continuation<std::string>> held;

  ProviderAPIKeyViewModel::KeyOperations operations() {
    ProviderAPIKeyViewModel::KeyOperations ops;
    ops.read = [this](std::string storageKey) -> Task<std::string> {
      if (readBackOverride) co_return *readBackOverride;
      const auto found = stored.find(storageKey);
      co_return found == stored.end() ? std::string() : found->second;
    };
    ops.resolve = [this](std::string storageKey, std::string) -> Task<std::string> {
      ++resolves;
      if (holdResolves) {
        auto wait = kivo::platform::async::withContinuation<std::string>(
            [this](Continuation<std::string> continuation) { held.push_back(continuation); });
        co_return co_await wait;
      }
      const auto found = stored.find(storageKey);
      if (found == stored.end() || found->second.find_first_not_of(" \n") == std::string::npos) {
        throw std::runtime_error("no key");
      }
      co_return found->second;
    };
    ops.write = [this](std::string storageKey, std::string key) -> Task<void> {
      writes.emplace_back(storageKey, key);
      if (writeFailure) throw std::runtime_error(*writeFailure);
      if (key.empty()) {
        stored.erase(storageKey);
      } else {
        stored[storageKey] = key;
      }
      co_return;
    };
    return ops;
  }
};

class ProviderAPIKeyViewModelTest : public ::testing::Test {
 protected:
  ScopedMainActor mainActor;
  std::shared_ptr<kivo::platform::defaults::UserDefaults> defaults =
      std::make_shared<kivo::platform::defaults::UserDefaults>("api-key-view-model-test",
                                                               kivo::test::makeTempDirectory("defaults") / "d.plist");
  std::shared_ptr<CustomLLMManager> manager;
  std::shared_ptr<LLMManagerCapabilityAdapter> capability;
  FakeKeys keys;

  ProviderAPIKeyViewModelTest() {
    LLMManagerUserDefaults::setStore(defaults);
    manager = std::make_shared<CustomLLMManager>();
    capability = std::make_shared<LLMManagerCapabilityAdapter>(manager);
    manager->registerProvider(std::make_shared<NamedProvider>("acme", "Acme Clöud"));
    manager->registerProvider(std::make_shared<NamedProvider>("other", "Other", "https://other.example"));
    manager->registerProvider(std::make_shared<NamedProvider>("twin-1", "Twin"));
    manager->registerProvider(std::make_shared<NamedProvider>("twin-2", "TWIN"));
  }
  ~ProviderAPIKeyViewModelTest() override {
    mainActor.runUntilIdle();
    LLMManagerUserDefaults::setStore(nullptr);
  }

  std::shared_ptr<ProviderAPIKeyViewModel> make(Message message) {
    auto model = ProviderAPIKeyViewModel::make(capability, std::move(message), keys.operations());
    mainActor.runUntilIdle();
    return model;
  }
};

Message errorMessage(std::optional<std::string> providerID, std::optional<std::string> detail,
                     std::string content = "") {
  Message message;
  message.role = MessageRole::error;
  message.providerID = std::move(providerID);
  message.rawErrorDetail = std::move(detail);
  message.content = std::move(content);
  return message;
}

TEST_F(ProviderAPIKeyViewModelTest, FindsTheProviderByIdOrByTheNameInTheMessage) {
  const struct {
    const char* name;
    Message message;
    bool available, manual;
    std::string providerName;
    std::optional<std::string> website;
  } cases[] = {
      {"by id", errorMessage("other", std::nullopt), true, false, "Other", "https://other.example"},
      {"unregistered id", errorMessage("gone", "Missing API key for: Other"), false, false, "LLM Provider",
       std::nullopt},
      {"detail, other case and marks", errorMessage(std::nullopt, "  Missing API key for:  acme CLOUD \n"), true, false,
       "Acme Clöud", std::nullopt},
      {"detail without a name", errorMessage(std::nullopt, "Missing API key for:  ", "missingAPIKey(\"Other\")"), false,
       true, "LLM Provider", std::nullopt},
      {"description", errorMessage(std::nullopt, "timeout", " missingAPIKey(\" Other \") "), true, false, "Other",
       "https://other.example"},
      {"description without its quote", errorMessage(std::nullopt, std::nullopt, "missingAPIKey(\"Other"), false, true,
       "LLM Provider", std::nullopt},
      {"two matches", errorMessage(std::nullopt, "Missing API key for: twin"), false, true, "twin", std::nullopt},
      {"no match", errorMessage(std::nullopt, "Missing API key for: Nobody"), false, true, "Nobody", std::nullopt},
      {"nothing to go by", errorMessage(std::nullopt, std::nullopt, "failed"), false, true, "LLM Provider",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto model = make(c.message);
    EXPECT_EQ(model->providerAvailable(), c.available) << c.name;
    EXPECT_EQ(model->requiresManualProviderSelection(), c.manual) << c.name;
    EXPECT_EQ(model->providerName(), c.providerName) << c.name;
    EXPECT_EQ(model->providerWebsiteURL(), c.website) << c.name;
  }
  EXPECT_EQ(make(errorMessage("acme", " \n"))->details(), "The keyring returned an unknown read error.");
  EXPECT_EQ(make(errorMessage("acme", std::nullopt))->details(), "The keyring returned an unknown read error.");
  EXPECT_EQ(make(errorMessage("acme", " locked \n"))->details(), "locked");
}

TEST_F(ProviderAPIKeyViewModelTest, AStoredKeyIsReportedReadableButNeverPutInTheField) {
  keys.stored["key-acme"] = "sk-stored-1";
  auto model = ProviderAPIKeyViewModel::make(capability, errorMessage("acme", std::nullopt), keys.operations());
  model->setAPIKey("sk-typ");
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->keyIsReadable());
  EXPECT_EQ(model->apiKey(), "sk-typ");

  model->recheckKeychain();
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->keyIsReadable());
  EXPECT_EQ(model->apiKey(), "sk-typ");

  keys.stored["key-acme"] = "  ";
  model->recheckKeychain();
  mainActor.runUntilIdle();
  EXPECT_FALSE(model->keyIsReadable()) << "a failed check falls back to the plain read";
  EXPECT_FALSE(model->isChecking());
}

TEST_F(ProviderAPIKeyViewModelTest, SavingWritesTheTrimmedKeyAndVerifiesIt) {
  auto model = make(errorMessage("acme", std::nullopt));
  model->setAPIKey("  sk-new-2 \n");
  model->saveAPIKey();
  mainActor.runUntilIdle();
  EXPECT_EQ(keys.writes, (std::vector<std::pair<std::string, std::string>>{{"key-acme", "sk-new-2"}}));
  EXPECT_TRUE(model->didSaveAPIKey());
  EXPECT_TRUE(model->keyIsReadable());
  EXPECT_EQ(model->saveError(), std::nullopt);
  EXPECT_EQ(model->apiKey(), "") << "the saved key does not stay on screen";

  model->saveAPIKey();  // an empty field deletes the key and counts as verified
  mainActor.runUntilIdle();
  EXPECT_TRUE(model->didSaveAPIKey());
  EXPECT_FALSE(model->keyIsReadable());
  EXPECT_FALSE(keys.stored.contains("key-acme"));

  keys.readBackOverride = "sk-something-else";
  model->setAPIKey("sk-new-3");
  model->saveAPIKey();
  mainActor.runUntilIdle();
  EXPECT_FALSE(model->didSaveAPIKey());
  EXPECT_EQ(model->saveError(), "The API key could not be verified after saving.");
  EXPECT_EQ(model->apiKey(), "sk-new-3");

  keys.readBackOverride.reset();
  keys.writeFailure = "The API key could not be saved to the keyring.";
  model->saveAPIKey();
  mainActor.runUntilIdle();
  EXPECT_FALSE(model->didSaveAPIKey());
  EXPECT_EQ(model->saveError(), keys.writeFailure);
  EXPECT_EQ(model->apiKey(), "sk-new-3");
}

TEST_F(ProviderAPIKeyViewModelTest, OneCheckRunsAtATime) {
  keys.holdResolves = true;
  auto model = make(errorMessage("acme", std::nullopt));
  model->recheckKeychain();
  mainActor.runUntilIdle();
  model->recheckKeychain();
  mainActor.runUntilIdle();
  EXPECT_EQ(keys.resolves, 1);
  EXPECT_TRUE(model->isChecking());
  ASSERT_EQ(keys.held.size(), 1u);
  keys.held[0].resume(std::string("sk-held"));
  mainActor.runUntilIdle();
  EXPECT_FALSE(model->isChecking());
  EXPECT_TRUE(model->keyIsReadable());
  EXPECT_EQ(model->apiKey(), "");
}

TEST_F(ProviderAPIKeyViewModelTest, EachOperationLooksTheProviderUpAgain) {
  auto model = make(errorMessage("late", std::nullopt));
  model->setAPIKey("sk-late");
  model->saveAPIKey();
  mainActor.runUntilIdle();
  EXPECT_TRUE(keys.writes.empty()) << "no provider, nothing saved";

  manager->registerProvider(std::make_shared<NamedProvider>("late", "Late"));
  model->saveAPIKey();
  mainActor.runUntilIdle();
  EXPECT_EQ(keys.writes.size(), 1u);
  EXPECT_FALSE(model->providerAvailable()) << "the fields keep what was found at creation";

  manager.reset();
  model->setAPIKey("sk-after");
  model->saveAPIKey();
  model->recheckKeychain();
  mainActor.runUntilIdle();
  EXPECT_EQ(keys.writes.size(), 1u);
  EXPECT_EQ(keys.resolves, 0);
}

}  // namespace

// The two cards as node trees over the same model.
using kivo::ui_core::testing::Screen;
using kivo::ui_core::testing::showsText;
using kivo::ui_core::testing::titled;

TEST_F(ProviderAPIKeyViewModelTest, TheMissingKeyCardSavesATypedKeyAndTellsWhyWithoutAProvider) {
  auto model = make(errorMessage("other", "HTTP 401: no key"));
  Screen card(kivo::ui_core::AnyView(ProviderAPIKeyMissingView{errorMessage("other", "HTTP 401: no key"), model}), {520, 400});
  card.refresh(mainActor);
  EXPECT_TRUE(showsText(card.graph.root(), "Other API Key required"));
  EXPECT_TRUE(showsText(card.graph.root(), "Open provider website"));
  EXPECT_FALSE(card.graph.activate(titled(card.graph.root(), "Save API Key")->id)) << "blank key";

  kivo::ui_core::Node* field = card.fieldWithPrompt("Enter API Key");
  ASSERT_TRUE(field);
  EXPECT_TRUE(std::get<kivo::ui_core::TextFieldSpec>(field->payload).secure);
  card.graph.setText(field->id, "sk-new-1");
  card.refresh(mainActor);
  ASSERT_TRUE(card.graph.activate(titled(card.graph.root(), "Save API Key")->id));
  card.refresh(mainActor);
  EXPECT_EQ(keys.stored["key-other"], "sk-new-1");
  EXPECT_TRUE(showsText(card.graph.root(), "Other API Key available"));
  EXPECT_EQ(card.graph.dump().find("sk-new-1"), std::string::npos);

  // The raw error opens under Details.
  EXPECT_FALSE(showsText(card.graph.root(), "HTTP 401: no key"));
  ASSERT_TRUE(card.graph.activate(titled(card.graph.root(), "Details")->id));
  card.refresh(mainActor);
  EXPECT_TRUE(showsText(card.graph.root(), "HTTP 401: no key"));

  auto unknown = make(errorMessage(std::nullopt, "Missing API key for: Nobody"));
  Screen lost(kivo::ui_core::AnyView(ProviderAPIKeyMissingView{errorMessage(std::nullopt, std::nullopt), unknown}), {520, 400});
  lost.refresh(mainActor);
  EXPECT_FALSE(titled(lost.graph.root(), "Save API Key"));
  EXPECT_TRUE(showsText(lost.graph.root(),
                        "This message does not identify a single provider. Open Settings and set the API key for the right provider."));
}

TEST_F(ProviderAPIKeyViewModelTest, TheAccessFailedCardShowsTheReadErrorUntilTheKeyReadsAgain) {
  auto model = make(errorMessage("acme", "locked"));
  Screen card(kivo::ui_core::AnyView(ProviderAPIKeyAccessFailedView{errorMessage("acme", "locked"), model}), {520, 400});
  card.refresh(mainActor);
  EXPECT_TRUE(showsText(card.graph.root(), "Acme Clöud API Key unavailable"));
  EXPECT_TRUE(showsText(card.graph.root(), "locked"));
  keys.stored["key-acme"] = "sk-back";
  ASSERT_TRUE(card.graph.activate(titled(card.graph.root(), "Recheck Keyring")->id));
  card.refresh(mainActor);
  EXPECT_TRUE(showsText(card.graph.root(), "The API Key is readable again. Resend the message to continue."));
  EXPECT_FALSE(showsText(card.graph.root(), "locked"));
  EXPECT_TRUE(showsText(card.graph.root(), "Acme Clöud API Key unavailable")) << "the title never changes";
}
