/*
 * Requests a model list over HTTP and turns its JSON into model records. fetchModels() waits for
 * the body and leaves the reading to parseModels(), which is strict about the list as a whole but
 * lenient about single fields. The helpers return null or nothing for a missing field, so absent
 * and mistyped values take the same path. A list that is returned always has at least one model.
 */
#include "PluginLLMProviderCommandCode/RemoteModelSource.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::plugin_llm_provider_command_code {

namespace {

namespace pj = platform::json;
using kit_llm::VendorAPIError;

// A JSON number as a whole number of tokens (a fraction is cut, a huge value stays at the largest);
// absent for anything else and for values below 1.
std::optional<std::int64_t> contextWindow(const pj::Json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      const auto number = value->get<std::uint64_t>();
      if (number == 0) return std::nullopt;
      // Unsigned values can exceed the signed range: 18446744073709551615 becomes
      // 9223372036854775807.
      if (!std::in_range<std::int64_t>(number)) return std::numeric_limits<std::int64_t>::max();
      return static_cast<std::int64_t>(number);
    }
    const auto number = value->get<std::int64_t>();
    return number >= 1 ? std::optional<std::int64_t>(number) : std::nullopt;
  }
  const double number = std::trunc(value->get<double>());
  // Written as a negated test so that NaN ends here too. 0.9 is cut to 0 and counts as absent;
  // 200000.7 gives 200000.
  if (!(number >= 1)) return std::nullopt;
  // As a double this literal is 2^63, one more than the result type can hold. The test must come
  // before the cast, which is undefined for such values.
  if (number >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(number);
}

// The pointer leads into `object` and is valid only while that value lives unchanged.
const pj::Json* memberOf(const pj::Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

kit_llm::LLMModelInfo RemoteModelSource::remoteModel(std::string id, std::optional<std::string> displayName,
                                                     std::optional<std::int64_t> contextWindowSize) {
  return kit_llm::LLMModelInfo(std::move(id), std::move(displayName), contextWindowSize, std::nullopt, std::nullopt,
                               true, false, true, false, std::nullopt);
}

std::vector<kit_llm::LLMModelInfo> RemoteModelSource::parseModels(std::string_view body) {
  pj::Json answer;
  try {
    answer = pj::parse(body);
  } catch (const pj::JsonError& error) {
    throw VendorAPIError::decodingFailed(std::string("JSON 解析失败：") + error.what());
  }
  // A top-level array or string is treated as an object without members, so it fails below for
  // want of "data".
  if (!answer.is_object()) answer = pj::Json::object();
  const pj::Json* data = memberOf(answer, "data");
  bool usable = data != nullptr && data->is_array() && !data->empty();
  if (usable) {
    // One element that is not an object refuses the whole list, whereas an object with a bad id is
    // merely skipped in the loop below.
    for (const pj::Json& element : *data) usable = usable && element.is_object();
  }
  if (!usable) throw VendorAPIError::decodingFailed("缺少 data 字段或为空");

  std::vector<kit_llm::LLMModelInfo> models;
  for (const pj::Json& element : *data) {
    const pj::Json* id = memberOf(element, "id");
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
    std::optional<std::string> name;
    if (const pj::Json* value = memberOf(element, "name"); value != nullptr && value->is_string()) {
      name = value->get<std::string>();
    }
    auto context = contextWindow(memberOf(element, "context_length"));
    // The second spelling is chosen by type, not by value: a "context_length" of 0 gives no size
    // even beside a "contextLength" of 200000, while a text value there lets the second one count.
    if (const pj::Json* value = memberOf(element, "context_length"); value == nullptr || !value->is_number()) {
      context = contextWindow(memberOf(element, "contextLength"));
    }
    models.push_back(remoteModel(id->get<std::string>(), std::move(name), context));
  }
  if (models.empty()) throw VendorAPIError::decodingFailed("远程模型列表为空");
  return models;
}

platform::async::Task<std::vector<kit_llm::LLMModelInfo>> RemoteModelSource::fetchModels(
    std::optional<std::string> apiKey, std::shared_ptr<kit_llm::VendorAPIService> service) const {
  platform::http::URLRequest request;
  request.url = endpoint;
  request.httpMethod = "GET";
  request.timeoutInterval = platform::http::TimeInterval(60);
  // An empty key is treated as none, so a bare "Bearer " is never sent.
  if (apiKey && !apiKey->empty()) request.headers.add("Authorization", "Bearer " + *apiKey);
  const std::string body = co_await service->send(std::move(request));
  co_return parseModels(body);
}

}  // namespace kivo::plugin_llm_provider_command_code
