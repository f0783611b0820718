#pragma once

// Shared pieces of the provider tests: a manual main actor with a loopback server, a scripted
// network layer, fake keychains for the API keys, and small builders.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "KitKeychainTests/FakeKeychainBackend.hpp"
#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Provider/LLMNetworkProviding.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "KitLLM/Vendor/VendorLLMProvider.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Log/LogSink.hpp"
#include "PlatformHttpTests/HttpTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_llm::testing {

namespace async = platform::async;
namespace http = platform::http;
using async::Task;

// The error a task ended with, or nothing when it succeeded.
template <class T>
std::exception_ptr failureOf(const async::TaskHandle<T>& handle) {
  try {
    (void)handle.result();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Rethrows `error` as E and hands it to `check`; fails the test when it is another error or none.
template <class E, class Check>
void expectError(const std::exception_ptr& error, Check check) {
  ASSERT_TRUE(error) << "expected a failure";
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    check(e);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected error: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "unexpected error of another type";
  }
}

// One scripted outcome of an exchange: an answer or an error.
struct ScriptedAnswer {
  int status = 200;
  std::string body;
  http::HTTPHeaders headers;
  std::exception_ptr error;
  // Streams only: the blocks handed over before `error` (if any) is thrown.
  std::vector<std::string> blocks;
};

inline ScriptedAnswer answer(int status, std::string body = {}, http::HTTPHeaders headers = {}) {
  return ScriptedAnswer{status, std::move(body), std::move(headers), nullptr, {}};
}

template <class E>
ScriptedAnswer failing(E error, std::vector<std::string> blocksFirst = {}) {
  return ScriptedAnswer{0, {}, {}, std::make_exception_ptr(std::move(error)), std::move(blocksFirst)};
}

// A network layer that answers from a script (the last entry repeats) and records each exchange.
class ScriptedNetwork final : public LLMNetworkProviding {
 public:
  struct Exchange {
    http::URLRequest request;
    std::string body;
  };

  explicit ScriptedNetwork(std::vector<ScriptedAnswer> script) : script_(std::move(script)) {}

  Task<Response> send(http::URLRequest request, std::string body) override {
    const ScriptedAnswer next = record(std::move(request), std::move(body));
    if (next.error) std::rethrow_exception(next.error);
    co_return Response{next.body, http::HTTPURLResponse{next.status, next.headers, "https://vendor.test"}};
  }

  Task<void> stream(http::URLRequest request, std::string body, EventHandler onLine) override {
    const ScriptedAnswer next = record(std::move(request), std::move(body));
    for (const std::string& block : next.blocks) {
      if (!co_await onLine(block)) co_return;
    }
    if (next.error) std::rethrow_exception(next.error);
  }

  std::vector<Exchange> exchanges() const {
    std::lock_guard guard(mutex_);
    return exchanges_;
  }
  std::size_t count() const {
    std::lock_guard guard(mutex_);
    return exchanges_.size();
  }

 private:
  ScriptedAnswer record(http::URLRequest request, std::string body) {
    std::lock_guard guard(mutex_);
    exchanges_.push_back({std::move(request), std::move(body)});
    const std::size_t index = std::min(exchanges_.size(), script_.size()) - 1;
    return script_.at(index);
  }

  mutable std::mutex mutex_;
  std::vector<ScriptedAnswer> script_;
  std::vector<Exchange> exchanges_;
};

// A sleeper that only records the delays it is asked for.
struct RecordingSleeper {
  std::shared_ptr<std::vector<double>> delays = std::make_shared<std::vector<double>>();

  VendorAPIService::Sleeper sleeper() const {
    return [delays = delays](double seconds) -> Task<void> {
      delays->push_back(seconds);
      co_return;
    };
  }
};

// Keeps every log record of one category while it lives.
class LogCapture {
 public:
  explicit LogCapture(std::string category) : category_(std::move(category)) {
    token_ = platform::log::addSink([this](const platform::log::Record& record) {
      if (record.category != category_) return;
      std::lock_guard guard(mutex_);
      records_.push_back(record);
    });
  }
  std::vector<platform::log::Record> records() const {
    std::lock_guard guard(mutex_);
    return records_;
  }

 private:
  std::string category_;
  mutable std::mutex mutex_;
  std::vector<platform::log::Record> records_;
  platform::log::SinkToken token_;
};

// The main actor is a manual executor; exchanges with the loopback server count as outside work, so
// runUntilIdle() returns once each has answered. Retry waits are timers on the manual clock.
// API keys come from an in-memory keychain; each test uses storage keys of its own (the key cache
// lives for the process).
struct ProviderTest : ::testing::Test {
  http::testing::HangGuard hangGuard;
  async::ScopedMainActor main;
  test::FakeHttpServer server;
  std::shared_ptr<test::FakeKeychainBackend> keychain = std::make_shared<test::FakeKeychainBackend>();
  std::shared_ptr<platform::defaults::UserDefaults> defaults = std::make_shared<platform::defaults::UserDefaults>(
      "com.vorlane.kivo.tests", test::makeTempDirectory("defaults") / "d.plist");

  VendorAPIKeyTools::ScopedEnvironment keys{{
      [this](bool) -> std::shared_ptr<kit_keychain::KeychainBackend> { return keychain; },
      defaults,
      [](std::uint64_t) {},
      [] { return platform::foundation::Date::now(); },
  }};

  // A storage key no other test uses, holding `key` unless it is empty.
  std::string storedKey(const std::string& key) {
    static std::atomic<int> counter{0};
    std::string account = "Halverd_ApiKey_Provider" + std::to_string(counter++);
    if (!key.empty()) keychain->put(VendorAPIKeyTools::serviceName(), account, key);
    return account;
  }

  // Spawns the task on the main actor and runs until nothing is left to do (timers aside).
  template <class T>
  async::TaskHandle<T> start(Task<T> task) {
    auto handle = async::spawn(std::move(task));
    main.runUntilIdle();
    return handle;
  }

  // Runs the task to its end, firing retry timers as they come due.
  template <class T>
  async::TaskHandle<T> finish(Task<T> task) {
    auto handle = start(std::move(task));
    while (!handle.isFinished() && main.executor().advanceToNextTimer()) {
    }
    if (!handle.isFinished()) throw std::logic_error("the task did not finish");
    return handle;
  }
};

inline LLMModelInfo model(std::string id, std::optional<LLMReasoningCapability> reasoning = std::nullopt) {
  return LLMModelInfo(std::move(id), std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false, true, false,
                      std::move(reasoning));
}

inline LLMProviderInfo providerInfo(LLMProviderAPIFormat format, std::string storageKey,
                                    std::vector<LLMModelInfo> models = {model("default-model")}) {
  return LLMProviderInfo("vendor", "Vendor", "", "default-model", std::move(models), false, std::nullopt, std::nullopt,
                         format, std::move(storageKey), std::nullopt);
}

// A provider whose endpoints the test sets.
class TestProvider : public VendorLLMProvider {
 public:
  using VendorLLMProvider::VendorLLMProvider;

  std::optional<OpenAICompatibleProviderConfiguration> chat;
  std::optional<AnthropicCompatibleProviderConfiguration> messages;
  std::string responses = std::string(defaultResponsesEndpoint);

  mutable std::vector<bool> configurationReadsOnMainActor;

  std::optional<OpenAICompatibleProviderConfiguration> openAICompatibleConfiguration() const override {
    configurationReadsOnMainActor.push_back(async::MainActor::isCurrent());
    return chat;
  }
  std::optional<AnthropicCompatibleProviderConfiguration> anthropicCompatibleConfiguration() const override {
    return messages;
  }
  std::string responsesEndpoint() const override { return responses; }
};

inline OpenAICompatibleProviderConfiguration chatEndpoint(std::string url, bool includeUsage = true) {
  OpenAICompatibleProviderConfiguration configuration;
  configuration.baseURL = std::move(url);
  configuration.includeUsageInStreamOptions = includeUsage;
  return configuration;
}

inline AnthropicCompatibleProviderConfiguration messagesEndpoint(std::string url) {
  AnthropicCompatibleProviderConfiguration configuration;
  configuration.baseURL = std::move(url);
  configuration.apiVersion = "2023-06-01";
  configuration.defaultMaxTokens = 1024;
  return configuration;
}

inline LLMMessage userMessage(std::string text) {
  LLMMessage message;
  message.role = MessageRole::user;
  message.content = std::move(text);
  return message;
}

inline LLMRequest request(std::vector<LLMMessage> messages = {userMessage("hello")}) {
  LLMRequest r;
  r.messages = std::move(messages);
  return r;
}

}  // namespace kivo::kit_llm::testing
