/*
 * Lets title tests script an LLM provider, collect the usage entries a service records and control
 * the headless variable. The provider logs each request, then takes the next scripted answer and
 * throws, waits or responds accordingly. A held answer parks its continuation in a public member,
 * and the test finishes the request by resuming it with a response of its own.
 */
#pragma once

#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitLLM/Provider/SuperLLMProvider.hpp"
#include "Platform/Async/Continuation.hpp"
#include "ProviderLLMContext/LLMAuxiliaryUsage.hpp"

namespace title_test {

using kivo::kit_llm::LLMRequest;
using kivo::kit_llm::LLMResponse;
using kivo::platform::async::Task;

// A cloud provider listing "big" and the utility model "mini"; it records every request and
// answers from a script: a text, an error, or a hold the test releases.
class ScriptedProvider final : public kivo::kit_llm::SuperLLMProvider {
 public:
  // Tests fill this by position, so the field order matters. An error takes precedence over a
  // hold, and unset token counts reach the service as missing figures.
  struct Answer {
    std::string content;
    std::optional<std::string> error{};
    bool held = false;
    std::optional<std::int64_t> inputTokens{};
    std::optional<std::int64_t> outputTokens{};
  };

  std::vector<LLMRequest> requests;
  std::deque<Answer> answers;
  // Has room for one continuation: a second held request would overwrite the first, so resume one
  // before holding another.
  std::optional<kivo::platform::async::Continuation<LLMResponse>> waiting;

  std::string id() const override { return "scripted"; }
  kivo::kit_llm::LLMProviderInfo providerInfo() const override {
    const auto model = [](const std::string& id) {
      return kivo::kit_llm::LLMModelInfo(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false, true,
                                         false, std::nullopt);
    };
    // The default model is "big", and the last argument names "mini" as the utility model.
    return kivo::kit_llm::LLMProviderInfo("scripted", "Scripted", "", "big", {model("big"), model("mini")}, false,
                                          std::nullopt, std::nullopt, kivo::kit_llm::LLMProviderAPIFormat::openAI, "",
                                          std::string("mini"));
  }
  Task<LLMResponse> send(LLMRequest request) override {
    // Recorded before the answer is chosen, so failed and held requests count too.
    requests.push_back(request);
    // An empty script still answers, with the title Generated. A scripted answer is removed before
    // it is used, so it serves a single request.
    Answer answer = answers.empty() ? Answer{"Generated"} : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (answer.error) throw std::runtime_error(*answer.error);
    if (answer.held) {
      // The scripted text and token counts are ignored here; the response passed to resume is
      // returned.
      co_return co_await kivo::platform::async::withContinuation<LLMResponse>(
          [this](kivo::platform::async::Continuation<LLMResponse> continuation) { waiting = continuation; });
    }
    LLMResponse response;
    response.content = answer.content;
    response.inputTokenCount = answer.inputTokens;
    response.outputTokenCount = answer.outputTokens;
    co_return response;
  }
};

class RecordingLedger final : public kivo::provider_llm_context::LLMAuxiliaryUsageProviding {
 public:
  std::vector<kivo::provider_llm_context::LLMAuxiliaryUsageEntry> recorded;
  Task<void> record(kivo::provider_llm_context::LLMAuxiliaryUsageEntry entry) override {
    recorded.push_back(std::move(entry));
    co_return;
  }
  Task<std::vector<kivo::provider_llm_context::LLMAuxiliaryUsageEntry>> entries(
      kivo::platform::foundation::UUID) override {
    // The conversation id is ignored, so entries of different conversations come back together.
    co_return recorded;
  }
};

// Sets or clears KIVO_ACP_HEADLESS for a scope.
class ScopedHeadless {
 public:
  explicit ScopedHeadless(const char* value) {
    // The old value is copied into a string first, because setenv or unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv("KIVO_ACP_HEADLESS")) previous_ = old;
    if (value) {
      ::setenv("KIVO_ACP_HEADLESS", value, 1);
    } else {
      ::unsetenv("KIVO_ACP_HEADLESS");
    }
  }
  ~ScopedHeadless() {
    // An unset variable and an empty one are restored differently, which is why the old value is
    // optional. Nested scopes must end in reverse order, as local variables do.
    if (previous_) {
      ::setenv("KIVO_ACP_HEADLESS", previous_->c_str(), 1);
    } else {
      ::unsetenv("KIVO_ACP_HEADLESS");
    }
  }

 private:
  std::optional<std::string> previous_;
};

}  // namespace title_test
