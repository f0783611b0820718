#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Http/URLRequest.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanRecords.hpp"

namespace kivo::kit_llm {
class VendorAPIService;
}

namespace kivo::plugin_llm_provider_minimax {

// The MiniMax token-plan quota query, "GET <web site>/v1/token_plan/remains", and the reading of its
// answer. A query never fails: a missing key or a refused key (HTTP 401/403, business codes 1001 and
// 1002) is `authError`, every other failure `unavailable`. Keeps no state; logs only what the
// service answered wrongly (error level, subsystem "com.vorlane.kivo.plugin.llm-provider.minimax",
// category "TokenPlan").
class TokenPlanService : public logging_kit::SuperLog<TokenPlanService> {
 public:
  static constexpr std::string_view path = "/v1/token_plan/remains";
  static constexpr double requestTimeoutSeconds = 5;

  TokenPlanService() = delete;
  static std::string emoji() { return "🎯"; }

  static const std::set<std::int64_t>& authFailureStatusCodes();  // 1001, 1002

  // The key under `apiKeyStorageKey` (read off the main actor unless the key cache answers; a key
  // is trimmed, and a blank one is no key: `authError` with no request), then the query at
  // `endpointURL` through the service (its retries apply) and the answer read on the worker pool.
  static platform::async::Task<TokenPlanStatus> fetch(std::shared_ptr<kit_llm::VendorAPIService> apiService,
                                                      std::string apiKeyStorageKey, std::string endpointURL);
  // GET, "Authorization: Bearer <key>", "Content-Type: application/json", 5 s.
  static platform::http::URLRequest makeRequest(const std::string& apiKey, std::string endpointURL);

  static TokenPlanStatus parseResponse(std::string_view body);
  // None without a string "model_name". Counts and percentages that are not exact integers are 0;
  // the times go through `int64Value` (0 when none), the remaining times from ms to whole seconds.
  static std::optional<TokenPlanData> parsePlan(const nlohmann::json& object);
  // A number as a 64-bit integer, truncated toward zero; none for any other value and for a number
  // outside the 64-bit range.
  static std::optional<std::int64_t> int64Value(const nlohmann::json& value);
};

}  // namespace kivo::plugin_llm_provider_minimax
