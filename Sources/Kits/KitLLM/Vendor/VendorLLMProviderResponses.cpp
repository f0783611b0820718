// The responses format, which has no adapter of its own: the base provider builds the body, sends
// it and reads the answer's text, id and token counts itself. No tools and no streaming.

#include <utility>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/ChatCompletions/OpenAICompatibleResponse.hpp"
#include "KitLLM/Service/ModelStallTimeout.hpp"
#include "KitLLM/Vendor/VendorLLMProvider.hpp"
#include "KitLLM/Vendor/VendorLLMProviderDetail.hpp"
#include "KitLLM/Vendor/VisionMessageContentBuilder.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {

namespace {

namespace async = platform::async;
namespace pj = platform::json;
using async::Task;

// What the parse of one answer found.
struct ResponsesExtraction {
  // Stays empty when the answer holds no readable text; that alone is not treated as a failure.
  std::string text;
  std::optional<std::string> responseID;
  // An absent count means the answer gave no usable figure, which is different from a reported
  // zero.
  std::optional<std::int64_t> inputTokens;
  std::optional<std::int64_t> outputTokens;
  std::optional<std::int64_t> cachedInputTokens;
  std::optional<std::int64_t> cacheWriteTokens;
  std::optional<std::int64_t> cacheTotalInputTokens;
};

// The result points into the JSON value and is valid only while that value lives unchanged. A
// missing member and one of another type both give null, so callers need a single test.
const std::string* textMember(const pj::Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The five counts of a usage object of a chat-completions-shaped answer (the input count already
// includes cached tokens, so it is the cache total too).
void readTokenCounts(const pj::Json* usage, ResponsesExtraction& extraction) {
  // Without a usage object all five counts stay absent; none is set to zero.
  if (usage == nullptr) return;
  const auto [input, output] = OpenAICompatibleProviderAdapter::inputOutputTokens(usage);
  extraction.inputTokens = input;
  extraction.outputTokens = output;
  extraction.cachedInputTokens = OpenAICompatibleProviderAdapter::cacheReadInputTokens(usage);
  extraction.cacheWriteTokens = OpenAICompatibleProviderAdapter::cacheWriteInputTokens(usage);
  // With an input count of 100, of which 40 were read from the cache, the total is 100 and not
  // 140.
  extraction.cacheTotalInputTokens = input;
}

// A message "Bad input" with code "x1" gives "Bad input (x1)"; either one alone is used as it is.
// The fixed sentence covers an error that is missing, is not an object, or has neither text.
std::string failureMessage(const pj::Json& answer) {
  if (const auto error = answer.find("error"); error != answer.end() && error->is_object()) {
    const std::string* message = textMember(*error, "message");
    const std::string* code = textMember(*error, "code");
    if (message != nullptr) return code != nullptr ? *message + " (" + *code + ")" : *message;
    if (code != nullptr) return *code;
  }
  return "Responses request failed (status: failed)";
}

ResponsesExtraction parseResponsesAnswer(const std::string& data) {
  pj::Json answer = pj::parse(data);
  // An answer such as [] or "ok" is replaced by an empty object, so the lookups below find nothing
  // and the result has empty text and no counts.
  if (!answer.is_object()) answer = pj::Json::object();

  const std::string* status = textMember(answer, "status");
  // Tested before any text is read, so a failed answer that also carries partial output throws and
  // its text is not returned. Any other status, or none, goes on.
  if (status != nullptr && *status == "failed") {
    throw OpenAICompatibleProviderError::apiError(failureMessage(answer));
  }

  ResponsesExtraction extraction;
  // A string here wins even when it is empty, and the output array is then not read, so text
  // present in both places is not doubled.
  if (const std::string* outputText = textMember(answer, "output_text")) {
    extraction.text = *outputText;
  } else if (const auto output = answer.find("output"); output != answer.end() && output->is_array()) {
    // Pieces are joined in order with no separator: parts "Hel" and "lo" give "Hello", even across
    // items. Items without a content array are passed over.
    for (const pj::Json& item : *output) {
      if (!item.is_object()) continue;
      const auto parts = item.find("content");
      if (parts == item.end() || !parts->is_array()) continue;
      for (const pj::Json& part : *parts) {
        if (!part.is_object()) continue;
        // A part with both members contributes only its text. A refusal on its own becomes
        // ordinary response text, with nothing marking it as one.
        if (const std::string* text = textMember(part, "text")) {
          extraction.text += *text;
        } else if (const std::string* refusal = textMember(part, "refusal")) {
          extraction.text += *refusal;
        }
      }
    }
  }

  const auto usage = answer.find("usage");
  // The pointer refers into the parsed answer, which lives until this function returns; a usage
  // member that is not an object counts as absent.
  readTokenCounts(usage != answer.end() && usage->is_object() ? &*usage : nullptr, extraction);
  if (const std::string* id = textMember(answer, "id")) extraction.responseID = *id;
  return extraction;
}

}  // namespace

Task<LLMResponse> VendorLLMProvider::responsesRequest(LLMRequest request) {
  const std::string model = modelFor(request);

  pj::Json input = pj::Json::array();
  for (const LLMMessage& message : request.messages) {
    input.push_back({{"role", toString(message.role)},
                     {"content", VisionMessageContentBuilder::responsesContent(message.content, message.images)}});
  }
  pj::Json body = {{"model", model}, {"input", std::move(input)}};
  // An effort of "HIGH" is sent as "high", while an unknown or absent one leaves the whole
  // reasoning member out of the body.
  if (const auto effort = detail::acceptedReasoningEffort(request.reasoningEffort)) {
    body["reasoning"] = {{"effort", *effort}};
  }

  platform::http::URLRequest http;
  // Resolved before the key is loaded, so a bad address fails without a key read.
  http.url = detail::endpointURL(responsesEndpoint());
  http.timeoutInterval = platform::http::TimeInterval(ModelStallTimeout::seconds());
  http.httpMethod = "POST";
  const std::string key = co_await loadAPIKey();
  http.headers.add("Authorization", "Bearer " + key);
  http.headers.add("Content-Type", "application/json");

  // A local copy of the shared pointer holds the service in this coroutine's frame while the
  // exchange is suspended.
  const auto service = apiService_;
  std::string data = co_await service->sendJSON(std::move(http), std::move(body));
  // Named before the co_await: GCC 12 destroys the captures of a lambda written inside a co_await
  // expression twice.
  auto parse = [data = std::move(data)] { return parseResponsesAnswer(data); };
  // The error thrown for a failed status surfaces at this await, before any response is built. The
  // extraction owns its strings, so it does not depend on the JSON tree the worker has already
  // released.
  ResponsesExtraction extraction = co_await async::runBlocking(std::move(parse), async::WorkPriority::userInitiated);

  LLMResponse response;
  response.content = std::move(extraction.text);
  // The model requested, not one read from the answer. Fields this format does not extract, such
  // as tool calls and the stop reason, keep their defaults.
  response.model = model;
  response.inputTokenCount = extraction.inputTokens;
  response.outputTokenCount = extraction.outputTokens;
  response.cachedInputTokenCount = extraction.cachedInputTokens;
  response.cacheWriteInputTokenCount = extraction.cacheWriteTokens;
  response.cacheTotalInputTokenCount = extraction.cacheTotalInputTokens;
  response.responseID = std::move(extraction.responseID);
  co_return response;
}

}  // namespace kivo::kit_llm
