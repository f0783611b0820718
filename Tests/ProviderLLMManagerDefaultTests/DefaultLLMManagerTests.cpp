#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/LogSink.hpp"
#include "ProviderLLMManager/DefaultLLMManager.hpp"
#include "ProviderLLMManager/LLMManagerUserDefaults.hpp"
#include "ProviderLLMManager/LLMProviderManagerError.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using kivo::kit_llm::LLMModelID;
using kivo::kit_llm::LLMModelInfo;
using kivo::kit_llm::LLMProviderInfo;
using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::LLMResponse;
using kivo::kit_llm::LLMStreamChunk;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::defaults::UserDefaults;
using kivo::platform::foundation::UUID;
using namespace kivo::provider_llm_manager;

LLMModelInfo model(const std::string& id) {
  return LLMModelInfo(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false, true, false,
                      std::nullopt);
}

// A provider whose description the test may change; it answers every request with its own id and
// the model it was sent.
class FakeProvider : public kivo::kit_llm::SuperLLMProvider {
 public:
  FakeProvider(std::string id, std::string defaultModel, std::vector<std::string> listed)
      : id_(std::move(id)), defaultModel_(std::move(defaultModel)), listed_(std::move(listed)) {}

  std::string id_;
  std::string defaultModel_;
  std::vector<std::string> listed_;
  std::vector<LLMRequest> sent;

  std::string id() const override { return id_; }
  LLMProviderInfo providerInfo() const override {
    std::vector<LLMModelInfo> models;
    for (const auto& name : listed_) models.push_back(model(name));
    return LLMProviderInfo(id_, "Fake " + id_, "", defaultModel_, models, false, std::nullopt, std::nullopt,
                           kivo::kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
  }
  Task<LLMResponse> send(LLMRequest request) override {
    sent.push_back(request);
    co_return LLMResponse{.content = id_ + "/" + request.model.value_or("<none>")};
  }
};

class StreamingProvider final : public FakeProvider, public kivo::kit_llm::LLMStreamingProviding {
 public:
  using FakeProvider::FakeProvider;
  int streams = 0;
  Task<LLMResponse> stream(LLMRequest request, ChunkHandler onChunk) override {
    ++streams;
    LLMStreamChunk chunk;
    co_await onChunk(std::move(chunk));
    co_return LLMResponse{.content = "streamed " + request.model.value_or("")};
  }
};

class DefaultLLMManagerTest : public ::testing::Test {
 protected:
  ScopedMainActor mainActor;
  std::shared_ptr<UserDefaults> defaults =
      std::make_shared<UserDefaults>("llm-manager-test", kivo::test::makeTempDirectory("defaults") / "defaults.plist");
  std::vector<LLMManagerEvent> events;

  DefaultLLMManagerTest() { LLMManagerUserDefaults::setStore(defaults); }
  ~DefaultLLMManagerTest() override { LLMManagerUserDefaults::setStore(nullptr); }

  std::shared_ptr<DefaultLLMManager> makeManager() {
    auto manager = std::make_shared<DefaultLLMManager>();
    handles.push_back(manager->observe([this](const LLMManagerEvent& event) { events.push_back(event); }));
    return manager;
  }

  std::optional<std::string> storedSelection() const {
    return defaults->stringForKey(std::string(LLMManagerUserDefaults::selectedModelIDKey));
  }

  static std::string encoded(const std::string& provider, const std::string& name) {
    return LLMModelID::make(provider, name)->rawValue();
  }

  template <class T>
  T await(Task<T> task) {
    auto handle = kivo::platform::async::spawn(std::move(task));
    mainActor.runUntilIdle();
    EXPECT_TRUE(handle.isFinished());
    return handle.result();
  }

  std::vector<std::shared_ptr<LLMManagerObserverHandle>> handles;
};

LLMManagerEvent providersChanged(const std::string& id, ProviderChangeReason reason) {
  return {LLMManagerEvent::ProvidersChanged{id, reason}};
}

LLMManagerEvent selectionChanged(std::optional<std::string> provider, std::optional<std::string> name,
                                 ModelSelectionReason reason) {
  return {LLMManagerEvent::SelectionChanged{std::move(provider), std::move(name), reason}};
}

TEST_F(DefaultLLMManagerTest, TheFirstProviderGivesTheSelection) {
  auto manager = makeManager();
  manager->registerProvider(std::make_shared<FakeProvider>("A", "a1", std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(events, (std::vector<LLMManagerEvent>{providersChanged("A", ProviderChangeReason::added),
                                                  selectionChanged("A", "a1", ModelSelectionReason::providerChanged)}));
  EXPECT_EQ(storedSelection(), encoded("A", "a1"));

  events.clear();
  manager->registerProvider(std::make_shared<FakeProvider>("B", "b1", std::vector<std::string>{"b1"}));
  manager->registerProvider(std::make_shared<FakeProvider>("A", "a1", std::vector<std::string>{"a1"}));
  EXPECT_EQ(events, (std::vector<LLMManagerEvent>{providersChanged("B", ProviderChangeReason::added),
                                                  providersChanged("A", ProviderChangeReason::replaced)}));
  ASSERT_EQ(manager->allProviders().size(), 2u);
  EXPECT_EQ(manager->allProviders()[0]->id(), "A");
  EXPECT_EQ(manager->providerCount(), 2);
}

TEST_F(DefaultLLMManagerTest, ARestoredSelectionIsAnnouncedWhenItsProviderArrives) {
  defaults->set(std::string(LLMManagerUserDefaults::selectedModelIDKey), encoded("B", "b1"));
  defaults->set(std::string(LLMManagerUserDefaults::selectedModelKey), "stale");
  auto manager = makeManager();
  EXPECT_EQ(manager->selectedModelID(), LLMModelID::make("B", "b1"));

  manager->registerProvider(std::make_shared<FakeProvider>("A", "a1", std::vector<std::string>{"a1"}));
  EXPECT_EQ(events, (std::vector<LLMManagerEvent>{providersChanged("A", ProviderChangeReason::added)}));
  EXPECT_TRUE(defaults->stringForKey(std::string(LLMManagerUserDefaults::selectedModelKey)).has_value());

  events.clear();
  manager->registerProvider(std::make_shared<FakeProvider>("B", "b1", std::vector<std::string>{"b1"}));
  EXPECT_EQ(events, (std::vector<LLMManagerEvent>{providersChanged("B", ProviderChangeReason::added),
                                                  selectionChanged("B", "b1", ModelSelectionReason::appRestore)}));
  EXPECT_EQ(storedSelection(), encoded("B", "b1"));
  EXPECT_FALSE(defaults->stringForKey(std::string(LLMManagerUserDefaults::selectedModelKey)).has_value());
}

struct RestoreCase {
  const char* name;
  std::optional<std::string> encodedKey;
  std::optional<std::string> legacyProvider;
  std::optional<std::string> legacyModel;
  std::vector<std::string> listed;
  std::string expectedModel;
};

TEST_F(DefaultLLMManagerTest, RestoredSelectionsAreRepairedAndMigrated) {
  const RestoreCase cases[] = {
      {"model no longer listed", encoded("B", "b9"), std::nullopt, std::nullopt, {"b1", "b2"}, "b1"},
      {"earlier format, listed", std::nullopt, "B", "b2", {"b1", "b2"}, "b2"},
      {"earlier format, unlisted", std::nullopt, "B", "gone", {"b1", "b2"}, "b1"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    for (const auto& key : {LLMManagerUserDefaults::selectedModelIDKey, LLMManagerUserDefaults::selectedProviderIDKey,
                            LLMManagerUserDefaults::selectedModelKey}) {
      defaults->removeObject(std::string(key));
    }
    if (entry.encodedKey) defaults->set(std::string(LLMManagerUserDefaults::selectedModelIDKey), *entry.encodedKey);
    if (entry.legacyProvider)
      defaults->set(std::string(LLMManagerUserDefaults::selectedProviderIDKey), *entry.legacyProvider);
    if (entry.legacyModel) defaults->set(std::string(LLMManagerUserDefaults::selectedModelKey), *entry.legacyModel);
    events.clear();
    auto manager = makeManager();
    manager->registerProvider(std::make_shared<FakeProvider>("B", "b1", entry.listed));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], selectionChanged("B", entry.expectedModel, ModelSelectionReason::appRestore));
    EXPECT_EQ(storedSelection(), encoded("B", entry.expectedModel));
    EXPECT_FALSE(defaults->stringForKey(std::string(LLMManagerUserDefaults::selectedProviderIDKey)).has_value());
    EXPECT_FALSE(defaults->stringForKey(std::string(LLMManagerUserDefaults::selectedModelKey)).has_value());
  }
}

TEST_F(DefaultLLMManagerTest, RemovingTheSelectedProviderFallsBackToTheFirst) {
  auto manager = makeManager();
  manager->registerProvider(std::make_shared<FakeProvider>("A", "a1", std::vector<std::string>{"a1"}));
  manager->registerProvider(std::make_shared<FakeProvider>("B", "b1", std::vector<std::string>{"b1"}));
  manager->select("B", std::nullopt, ModelSelectionReason::userSelected);
  events.clear();
  manager->unregisterProvider("B");
  EXPECT_EQ(events, (std::vector<LLMManagerEvent>{providersChanged("B", ProviderChangeReason::removed),
                                                  selectionChanged("A", "a1", ModelSelectionReason::providerChanged)}));

  events.clear();
  manager->unregisterProvider("nobody");
  EXPECT_TRUE(events.empty());
  manager->unregisterProvider("A");
  EXPECT_EQ(events, (std::vector<LLMManagerEvent>{
                        providersChanged("A", ProviderChangeReason::removed),
                        selectionChanged(std::nullopt, std::nullopt, ModelSelectionReason::providerChanged)}));
  EXPECT_EQ(storedSelection(), std::nullopt);
  EXPECT_EQ(manager->selectedProviderID(), std::nullopt);
}

TEST_F(DefaultLLMManagerTest, AnEmptyProviderIdIsRefusedAndLogged) {
  std::vector<std::string> lines;
  auto sink = kivo::platform::log::addSink([&](const kivo::platform::log::Record& record) {
    if (record.subsystem == "com.vorlane.kivo.provider-llm-manager") lines.push_back(record.text);
  });
  auto manager = makeManager();
  try {
    manager->registerProvider(std::make_shared<FakeProvider>("", "m", std::vector<std::string>{"m"}));
    ADD_FAILURE() << "registered";
  } catch (const LLMProviderManagerError& error) {
    EXPECT_EQ(error, LLMProviderManagerError::emptyProviderID());
  }
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(manager->providerCount(), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("register failed: empty provider id ➡️ ignored")) << lines[0];
}

TEST_F(DefaultLLMManagerTest, SelectingResolvesTheModelAndAnnouncesOnlyChanges) {
  auto manager = makeManager();
  manager->registerProvider(std::make_shared<FakeProvider>("A", "a1", std::vector<std::string>{"a1", "a2"}));
  events.clear();

  manager->select("A", std::string("unknown"), ModelSelectionReason::userSelected);
  EXPECT_EQ(manager->selectedModel(), "a1");
  EXPECT_TRUE(events.empty());

  defaults->removeObject(std::string(LLMManagerUserDefaults::selectedModelIDKey));
  manager->select("A", std::string("a1"), ModelSelectionReason::userSelected);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(storedSelection(), encoded("A", "a1"));  // written again although unchanged

  manager->select(*LLMModelID::make("A", "a2"), ModelSelectionReason::conversationSwitch);
  EXPECT_EQ(events,
            (std::vector<LLMManagerEvent>{selectionChanged("A", "a2", ModelSelectionReason::conversationSwitch)}));
  defaults->removeObject(std::string(LLMManagerUserDefaults::selectedModelIDKey));
  manager->select(*LLMModelID::make("A", "a2"), ModelSelectionReason::userSelected);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(storedSelection(), std::nullopt);  // an exact selection of the same model writes nothing
  manager->select(*LLMModelID::make("A", "nope"), ModelSelectionReason::userSelected);
  EXPECT_EQ(manager->selectedModel(), "a2");
  EXPECT_EQ(manager->modelsForProviderID("A"), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_TRUE(manager->modelsForProviderID("Z").empty());
}

TEST_F(DefaultLLMManagerTest, ARefreshThatDropsTheSelectedModelMovesToTheDefault) {
  auto manager = makeManager();
  auto provider = std::make_shared<FakeProvider>("A", "a1", std::vector<std::string>{"a1", "a2"});
  manager->registerProvider(provider);
  manager->select("A", std::string("a2"), ModelSelectionReason::userSelected);
  events.clear();
  provider->listed_ = {"a1"};
  manager->notifyModelsRefreshed("A");
  EXPECT_EQ(events,
            (std::vector<LLMManagerEvent>{{LLMManagerEvent::ModelsRefreshed{"A"}},
                                          selectionChanged("A", "a1", ModelSelectionReason::remoteModelsRefreshed)}));
}

TEST_F(DefaultLLMManagerTest, RequestsAreRoutedToTheNamedOrSelectedProvider) {
  auto manager = makeManager();
  auto a = std::make_shared<FakeProvider>("A", "", std::vector<std::string>{"a1", "a2"});
  auto b = std::make_shared<FakeProvider>("B", "b1", std::vector<std::string>{"b1", "b2"});
  manager->registerProvider(a);
  manager->registerProvider(b);
  manager->select("B", std::string("b2"), ModelSelectionReason::userSelected);

  const UUID conversation = UUID::random();
  auto sendThrough = [&](std::optional<std::string> providerID, std::optional<LLMModelID> modelID,
                         std::optional<std::string> name) {
    return await(manager->send(LLMRequest{.conversationID = conversation,
                                          .providerID = std::move(providerID),
                                          .modelID = std::move(modelID),
                                          .model = std::move(name)}))
        .content;
  };
  EXPECT_EQ(sendThrough(std::nullopt, std::nullopt, std::nullopt), "B/b2");
  EXPECT_EQ(sendThrough(std::nullopt, std::nullopt, std::string("b1")), "B/b1");
  EXPECT_EQ(sendThrough(std::string("A"), std::nullopt, std::string("elsewhere")), "A/a1");
  EXPECT_EQ(sendThrough(std::nullopt, LLMModelID::make("A", "a2"), std::string("a1")), "A/a2");
  ASSERT_FALSE(a->sent.empty());
  EXPECT_EQ(a->sent.back().providerID, "A");
  EXPECT_EQ(a->sent.back().modelID, std::nullopt);
  EXPECT_EQ(a->sent.back().conversationID, conversation);

  const auto unknownModel = *LLMModelID::make("A", "zz");
  try {
    sendThrough(std::nullopt, unknownModel, std::nullopt);
    ADD_FAILURE() << "sent";
  } catch (const LLMProviderManagerError& error) {
    EXPECT_EQ(std::string(error.what()), "LLM model ID 未注册: " + unknownModel.rawValue());
  }
  EXPECT_THROW(sendThrough(std::string("Z"), std::nullopt, std::nullopt), LLMProviderManagerError);

  // A restored selection whose provider is not registered: the first registered one, with its default.
  auto restored = makeManager();
  restored->registerProvider(a);
  EXPECT_EQ(restored->selectedModelID(), LLMModelID::make("B", "b2"));
  manager = restored;
  EXPECT_EQ(sendThrough(std::nullopt, std::nullopt, std::nullopt), "A/a1");
  manager->unregisterProvider("A");
  try {
    sendThrough(std::nullopt, std::nullopt, std::nullopt);
    ADD_FAILURE() << "sent";
  } catch (const LLMProviderManagerError& error) {
    EXPECT_EQ(error, LLMProviderManagerError::noProviderConfigured());
  }
}

TEST_F(DefaultLLMManagerTest, StreamsWhereTheTargetCanAndSendsOtherwise) {
  auto manager = makeManager();
  auto plain = std::make_shared<FakeProvider>("A", "a1", std::vector<std::string>{"a1"});
  auto streaming = std::make_shared<StreamingProvider>("S", "s1", std::vector<std::string>{"s1"});
  manager->registerProvider(plain);
  manager->registerProvider(streaming);
  int chunks = 0;
  auto onChunk = [&](LLMStreamChunk) -> Task<void> {
    ++chunks;
    co_return;
  };
  EXPECT_EQ(await(manager->stream(LLMRequest{.providerID = "A"}, onChunk)).content, "A/a1");
  EXPECT_EQ(chunks, 0);
  EXPECT_EQ(plain->sent.size(), 1u);
  EXPECT_EQ(await(manager->stream(LLMRequest{.providerID = "S"}, onChunk)).content, "streamed s1");
  EXPECT_EQ(chunks, 1);
  EXPECT_EQ(streaming->streams, 1);
}

TEST_F(DefaultLLMManagerTest, DescribesItselfAsAKeylessLocalProvider) {
  auto manager = makeManager();
  EXPECT_EQ(manager->id(), "llm-provider-manager");
  EXPECT_EQ(manager->providerInfo().displayName, "LLM Manager");
  EXPECT_TRUE(manager->providerInfo().isLocal);
  EXPECT_TRUE(manager->hasAPIKey());
  EXPECT_THROW(manager->requireAPIKey(), kivo::kit_llm::VendorAPIError);
}

TEST_F(DefaultLLMManagerTest, ObserversStayUntilCancelled) {
  auto manager = makeManager();
  int calls = 0;
  auto handle = manager->observe([&](const LLMManagerEvent&) { ++calls; });
  (void)manager->observe([&](const LLMManagerEvent&) { ++calls; });  // handle dropped: still observing
  manager->notifyModelsRefreshed("A");
  EXPECT_EQ(calls, 2);
  handle->cancel();
  handle->cancel();
  manager->notifyModelsRefreshed("A");
  EXPECT_EQ(calls, 3);
}

}  // namespace
