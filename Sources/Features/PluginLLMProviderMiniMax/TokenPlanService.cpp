/*
 * Asks the plan endpoint how much allowance is left and turns the outcome into a
 * `TokenPlanStatus`. Control runs one way: `fetch` resolves the key, checks the URL, sends the
 * request built by `makeRequest`, then hands the body to `parseResponse` on the worker pool, which
 * calls `parsePlan` for each entry. The number helpers decide which JSON values count as integers
 * and answer none or 0 for the others. No state passes between queries.
 */
#include "PluginLLMProviderMiniMax/TokenPlanService.hpp"

#include <boost/url/parse.hpp>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "KitLLM/Keys/VendorAPIKeyTools.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::plugin_llm_provider_minimax {

namespace {

using nlohmann::json;
using platform::log::pub;

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.llm-provider.minimax", "TokenPlan");
  return instance;
}

// 2^63 as a double: the first value above the 64-bit range.
constexpr double twoToThe63 = 9223372036854775808.0;

// -2^63 is itself a 64-bit integer and so allowed, while 2^63 is one too large. Casting a double
// outside this range is undefined behaviour, so the casts below come after this check.
bool fitsInt64(double value) { return std::isfinite(value) && value >= -twoToThe63 && value < twoToThe63; }

// A number whose value is an exact 64-bit integer.
std::optional<std::int64_t> exactInteger(const json& value) {
  // The JSON library answers true to `is_number_integer` for unsigned values too. They are kept
  // out here so that one above INT64_MAX reaches the range check below instead of wrapping to a
  // negative number.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(unsignedValue);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!fitsInt64(number) || std::trunc(number) != number) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

// Zero stands for a missing field, a wrong type and a fraction alike: the string "12" and the
// number 99.5 both read as 0, so callers cannot tell them from a real zero.
std::int64_t countField(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return 0;
  return exactInteger(*found).value_or(0);
}

// Differs from `countField` in accepting fractions: 1500.7 reads as 1500, not 0.
std::int64_t timeField(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return 0;
  return TokenPlanService::int64Value(*found).value_or(0);
}

// The order comes from the JSON object, whose default map keeps its keys sorted; nothing is sorted
// here.
std::string sortedKeys(const json& object) {
  std::string keys;
  for (const auto& [key, value] : object.items()) {
    (void)value;
    if (!keys.empty()) keys += ",";
    keys += key;
  }
  return keys;
}

}  // namespace

const std::set<std::int64_t>& TokenPlanService::authFailureStatusCodes() {
  static const std::set<std::int64_t> codes{1001, 1002};
  return codes;
}

platform::http::URLRequest TokenPlanService::makeRequest(const std::string& apiKey, std::string endpointURL) {
  platform::http::URLRequest request;
  request.url = std::move(endpointURL);
  request.httpMethod = "GET";
  request.headers.set("Authorization", "Bearer " + apiKey);
  request.headers.set("Content-Type", "application/json");
  request.timeoutInterval = platform::http::TimeInterval(requestTimeoutSeconds);
  return request;
}

platform::async::Task<TokenPlanStatus> TokenPlanService::fetch(std::shared_ptr<kit_llm::VendorAPIService> apiService,
                                                               std::string apiKeyStorageKey, std::string endpointURL) {
  std::string key;
  try {
    std::optional<std::string> account = std::move(apiKeyStorageKey);
    std::string providerName = "MiniMax";
    key = co_await kit_llm::VendorAPIKeyTools::requireAPIKeyAsync(std::move(account), std::move(providerName));
  } catch (...) {
    // No key, or none that can be read: the service would refuse the query anyway.
    co_return TokenPlanStatus::authError();
  }
  // Checked after the key, so a missing key together with a bad URL gives `authError`. It also
  // comes before `endpointURL` is moved into the request, since the log line still needs the text.
  if (!boost::urls::parse_absolute_uri(endpointURL)) {
    logger().error(pub(t()), "URL 非法，返回配额不可用 url=", pub(endpointURL));
    co_return TokenPlanStatus::unavailable();
  }
  std::string body;
  try {
    auto request = makeRequest(key, std::move(endpointURL));
    body = co_await apiService->send(std::move(request));
  } catch (const kit_llm::VendorAPIError& error) {
    const bool refused = error.kind() == kit_llm::VendorAPIError::Kind::httpStatus &&
                         (error.statusCode() == 401 || error.statusCode() == 403);
    if (refused) co_return TokenPlanStatus::authError();
    co_return TokenPlanStatus::unavailable();
  } catch (...) {
    co_return TokenPlanStatus::unavailable();
  }
  // The closure owns the body, because `parseResponse` gets only a view of it. The plans hold
  // their own strings, so the result does not point into the body.
  auto parse = [body = std::move(body)] { return parseResponse(body); };
  auto status = co_await platform::async::runBlocking(std::move(parse), platform::async::WorkPriority::utility);
  co_return status;
}

TokenPlanStatus TokenPlanService::parseResponse(std::string_view body) {
  const auto parsed = platform::json::tryParse(body);
  if (!parsed || !parsed->is_object()) {
    logger().error(pub(t()), "响应体不是合法 JSON，返回配额不可用");
    return TokenPlanStatus::unavailable();
  }
  const json& root = *parsed;

  // A failure can be reported inside an otherwise normal answer, so this comes before the plans. A
  // missing `base_resp`, or a code that is not an exact integer, does not stop the reading; code
  // 1002 gives `authError`, 1500 gives `unavailable`.
  if (const auto base = root.find("base_resp"); base != root.end() && base->is_object()) {
    std::optional<std::int64_t> code;
    if (const auto found = base->find("status_code"); found != base->end()) code = exactInteger(*found);
    if (code && *code != 0) {
      std::string message = "未知错误";
      if (const auto found = base->find("status_msg"); found != base->end() && found->is_string()) {
        message = found->get<std::string>();
      }
      if (authFailureStatusCodes().contains(*code)) {
        logger().error(pub(t()), "业务状态码=", pub(*code), "，返回认证失败 message=", pub(message));
        return TokenPlanStatus::authError();
      }
      logger().error(pub(t()), "业务状态码非 0，返回配额不可用 status_code=", pub(*code), " message=", pub(message));
      return TokenPlanStatus::unavailable();
    }
  }

  const auto remains = root.find("model_remains");
  bool listed = remains != root.end() && remains->is_array() && !remains->empty();
  if (listed) {
    // One entry that is not an object rejects the whole answer, unlike an object without a name,
    // which is skipped below.
    for (const auto& entry : *remains) listed = listed && entry.is_object();
  }
  if (!listed) {
    logger().error(pub(t()), "响应缺少 model_remains 字段，返回配额不可用 keys=", pub(sortedKeys(root)));
    return TokenPlanStatus::unavailable();
  }
  std::vector<TokenPlanData> plans;
  for (const auto& entry : *remains) {
    if (auto plan = parsePlan(entry)) plans.push_back(std::move(*plan));
  }
  // Reached when no entry has a string `model_name`. Returning here keeps `success` from carrying
  // an empty list.
  if (plans.empty()) {
    logger().error(pub(t()), "model_remains 解析为空，返回配额不可用 rawCount=", pub(remains->size()));
    return TokenPlanStatus::unavailable();
  }
  return TokenPlanStatus::success(std::move(plans));
}

std::optional<TokenPlanData> TokenPlanService::parsePlan(const json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto name = object.find("model_name");
  if (name == object.end() || !name->is_string()) return std::nullopt;
  TokenPlanData plan;
  plan.modelName = name->get<std::string>();
  plan.remainingPercent = countField(object, "current_interval_remaining_percent");
  plan.intervalStatus = countField(object, "current_interval_status");
  plan.intervalTotal = countField(object, "current_interval_total_count");
  plan.intervalUsage = countField(object, "current_interval_usage_count");
  plan.startTime = timeField(object, "start_time");
  plan.endTime = timeField(object, "end_time");
  // The division drops the rest: 5999 ms becomes 5 s, and 999 ms becomes 0, which `intervalReset`
  // treats as no reset.
  plan.remainsTime = timeField(object, "remains_time") / 1000;
  plan.weeklyRemainingPercent = countField(object, "current_weekly_remaining_percent");
  plan.weeklyStatus = countField(object, "current_weekly_status");
  plan.weeklyTotal = countField(object, "current_weekly_total_count");
  plan.weeklyUsage = countField(object, "current_weekly_usage_count");
  plan.weeklyStartTime = timeField(object, "weekly_start_time");
  plan.weeklyEndTime = timeField(object, "weekly_end_time");
  plan.weeklyRemainsTime = timeField(object, "weekly_remains_time") / 1000;
  return plan;
}

std::optional<std::int64_t> TokenPlanService::int64Value(const json& value) {
  // Integers keep the exact path, since a detour through double could lose digits above 2^53. Only
  // floats are cut: 1.9 gives 1, -1.9 gives -1, and 1e19 gives none.
  if (!value.is_number()) return std::nullopt;
  if (!value.is_number_float()) return exactInteger(value);
  const double number = value.get<double>();
  if (!fitsInt64(number)) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(number));
}

}  // namespace kivo::plugin_llm_provider_minimax
