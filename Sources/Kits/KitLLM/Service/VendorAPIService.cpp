#include "KitLLM/Service/VendorAPIService.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

#include "KitLLM/Service/HTTPRetryAfter.hpp"
#include "KitLLM/Service/ProviderHTTPError.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/Random.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_llm {

namespace async = platform::async;
namespace http = platform::http;
using async::Task;

// Whether the current attempt of one streaming operation has handed a block to the caller. Guarded
// by its mutex because a network provider may call back on a thread of its own.
struct VendorAPIService::EventReceipt {
  std::mutex lock;
  bool value = false;

  void set(bool delivered) {
    std::lock_guard guard(lock);
    value = delivered;
  }
  bool get() {
    std::lock_guard guard(lock);
    return value;
  }
};

namespace {

constexpr std::size_t summaryCharacters = 200;
// The vendor's own message in an error body is shown up to this many characters.
constexpr std::size_t vendorMessageCharacters = 500;
// The log keeps this much of a failed request's body.
constexpr std::size_t loggedBodyBytes = 16 * 1024;
// A failed stream's body is read this far for its summary: enough for any error text a vendor
// sends, so that an error such as a too-long prompt can be told from the others.
constexpr std::size_t failedStreamBodyBytes = 16 * 1024;
// Event blocks handled in a row before the stream lets other queued work run: a piece of the body
// holds up to a mebibyte of small events, and a request that came meanwhile waits for no more than
// this many.
constexpr std::size_t blocksBetweenYields = 64;

const platform::log::Logger& serviceLog() {
  static const platform::log::Logger logger("com.kit.llm", "VendorAPIService");
  return logger;
}

// Drops the bytes of a character that a cut at a byte limit left unfinished, which would make the
// whole text unreadable as UTF-8.
void dropCutCharacter(std::string& text) {
  for (int cut = 0; cut < 3 && !text.empty() && !platform::unicode::isValidUTF8(text); ++cut) text.pop_back();
}

// The start of a body as text for the log: cut at a character's end, or a note of its size when it
// is not UTF-8.
std::string loggableBody(std::string_view body) {
  std::string text(body.substr(0, loggedBodyBytes));
  dropCutCharacter(text);
  if (!platform::unicode::isValidUTF8(text)) return "(" + std::to_string(body.size()) + " bytes, not UTF-8)";
  if (text.size() < body.size()) text += " … (" + std::to_string(body.size()) + " bytes)";
  return text;
}

bool isConnectionLost(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const http::URLError& error) {
    return error.code() == http::URLError::networkConnectionLost;
  } catch (...) {
    return false;
  }
}

}  // namespace

VendorAPIService::VendorAPIService(std::optional<http::URLSession> session,
                                   std::shared_ptr<LLMNetworkProviding> networkProvider, std::int64_t maxAttempts,
                                   double baseRetryDelay, Sleeper sleeper)
    : session_(session ? std::move(*session)
                       : http::URLSession(
                             http::URLSessionConfiguration{.timeoutIntervalForRequest = http::TimeInterval(300),
                                                           .timeoutIntervalForResource = http::TimeInterval(600)})),
      networkProvider_(std::move(networkProvider)),
      maxAttempts_(maxAttempts < 1 ? 1 : maxAttempts),
      baseRetryDelay_(baseRetryDelay >= 0 ? baseRetryDelay : 0),
      sleeper_(sleeper ? std::move(sleeper) : taskSleeper()) {}

std::shared_ptr<VendorAPIService> VendorAPIService::withSession(http::URLSession session) const {
  return std::make_shared<VendorAPIService>(std::move(session), networkProvider_, maxAttempts_, baseRetryDelay_,
                                            sleeper_);
}

VendorAPIService::Sleeper VendorAPIService::taskSleeper() {
  return [](double seconds) -> Task<void> {
    // The clock's conversion saturates, so a huge delay waits "forever" rather than overflowing.
    const std::chrono::duration<double> delay(seconds > 0 ? seconds : 0);
    co_await async::sleepFor(delay);
  };
}

// --- Status and retry decision ----------------------------------------------------------------

void VendorAPIService::checkHTTPStatus(const std::optional<http::HTTPURLResponse>& response, std::string_view body) {
  if (!response) return;
  const int status = response->statusCode;
  if (status >= 200 && status <= 299) return;
  std::string summary;
  std::optional<std::string> vendorMessage;
  if (platform::unicode::isValidUTF8(body)) {
    summary = platform::unicode::graphemePrefix(body, summaryCharacters);
    // Both formats' error answers, {"error": {"message": …}}, and a bare {"message": …}.
    if (auto parsed = ProviderHTTPErrorParser::parseGenericJSON(platform::foundation::toBytes(body), status)) {
      vendorMessage = platform::unicode::graphemePrefix(parsed->message, vendorMessageCharacters);
    }
  }
  // Users are shown the vendor's message; the body it came in stays in the log (the URL does not: a
  // vendor may take its key in the query).
  serviceLog().info("HTTP ", platform::log::pub(std::to_string(status)),
                    " answer: ", platform::log::pub(loggableBody(body)));
  const std::optional<double> retryAfter =
      HTTPRetryAfter::seconds(response->headers, platform::foundation::Date::now());
  throw VendorAPIError::httpStatus(status, std::move(summary), retryAfter, std::move(vendorMessage));
}

ProviderRetryDecision VendorAPIService::retryDecision(const std::exception_ptr& error, std::int64_t attempt) const {
  try {
    std::rethrow_exception(error);
  } catch (const VendorAPIError& failure) {
    if (failure.kind() == VendorAPIError::Kind::httpStatus) {
      return ProviderRetryPolicy::decision(failure.statusCode(), failure.retryAfterSeconds(), attempt, maxAttempts_);
    }
    return ProviderRetryPolicy::decisionForNetworkErrorCode(std::nullopt, attempt, maxAttempts_);
  } catch (const LLMHTTPErrorProviding& failure) {
    if (const auto status = failure.statusCode()) {
      return ProviderRetryPolicy::decision(status, std::nullopt, attempt, maxAttempts_);
    }
    const auto* transport = dynamic_cast<const http::URLError*>(&failure);
    return ProviderRetryPolicy::decisionForNetworkErrorCode(
        transport ? std::optional<std::int64_t>(transport->code()) : std::nullopt, attempt, maxAttempts_);
  } catch (const http::URLError& failure) {
    return ProviderRetryPolicy::decisionForNetworkErrorCode(static_cast<std::int64_t>(failure.code()), attempt,
                                                            maxAttempts_);
  } catch (...) {
    return ProviderRetryPolicy::decisionForNetworkErrorCode(std::nullopt, attempt, maxAttempts_);
  }
}

// --- Attempts ---------------------------------------------------------------------------------

Task<std::string> VendorAPIService::runAttempts(Attempt attempt) const {
  for (std::int64_t number = 1;; ++number) {
    std::exception_ptr failure;
    try {
      if (async::isCancelled()) throw async::CancellationError();
      co_return co_await attempt();
    } catch (...) {
      failure = std::current_exception();
    }
    if (async::isCancellationError(failure)) throw async::CancellationError();
    const ProviderRetryDecision decision = retryDecision(failure, number);
    if (!decision.shouldRetry) std::rethrow_exception(failure);
    const double delay = decision.delaySeconds
                             ? *decision.delaySeconds
                             : ProviderRetryBackoff::delay(baseRetryDelay_, number, platform::foundation::randomUnit());
    if (delay > 0) co_await sleeper_(delay);
  }
}

Task<std::string> VendorAPIService::exchange(http::URLRequest request, std::optional<std::string> body) const {
  std::string data;
  std::optional<http::HTTPURLResponse> response;
  if (networkProvider_) {
    std::string payload = body ? std::move(*body) : std::string();
    auto answer = co_await networkProvider_->send(std::move(request), std::move(payload));
    data = std::move(answer.data);
    response = std::move(answer.response);
  } else {
    if (body) request.httpBody = std::move(*body);
    auto answer = co_await session_.data(std::move(request));
    data = std::move(answer.data);
    response = std::move(answer.response);
  }
  checkHTTPStatus(response, data);
  co_return data;
}

Task<bool> VendorAPIService::deliverMarked(std::shared_ptr<EventReceipt> receipt, const EventHandler* onLine,
                                           std::string_view block) {
  receipt->set(true);
  co_return co_await (*onLine)(block);
}

Task<std::string> VendorAPIService::jsonExchange(http::URLRequest request, const platform::json::Json& body) const {
  // A write failure fails this attempt, like a failed exchange.
  std::string data = platform::json::dump(body, {.sortedKeys = true});
  co_return co_await exchange(std::move(request), std::move(data));
}

Task<std::string> VendorAPIService::send(http::URLRequest request, std::string body) const {
  co_return co_await runAttempts([&] { return exchange(request, body); });
}

Task<std::string> VendorAPIService::send(http::URLRequest request) const {
  co_return co_await runAttempts([&] { return exchange(request, std::nullopt); });
}

Task<std::string> VendorAPIService::sendJSON(http::URLRequest request, platform::json::Json body) const {
  co_return co_await runAttempts([&] { return jsonExchange(request, body); });
}

Task<std::string> VendorAPIService::streamAttempt(http::URLRequest request, std::string body,
                                                  std::shared_ptr<EventReceipt> receipt,
                                                  const EventHandler* onLine) const {
  receipt->set(false);
  if (networkProvider_) {
    auto job = [receipt, onLine](std::string_view block) { return deliverMarked(receipt, onLine, block); };
    co_await networkProvider_->stream(std::move(request), std::move(body), std::move(job));
    co_return std::string();
  }

  request.httpBody = std::move(body);
  auto answer = co_await session_.bytes(std::move(request));
  if (answer.response.statusCode < 200 || answer.response.statusCode > 299) {
    std::string errorBody;
    try {
      while (errorBody.size() < failedStreamBodyBytes) {
        auto piece = co_await answer.bytes.next();
        if (!piece) break;
        errorBody.append(*piece);
      }
    } catch (const async::CancellationError&) {
      throw;
    } catch (const std::exception&) {
      // The status is the failure; a body that breaks off only shortens its summary.
    }
    if (errorBody.size() > failedStreamBodyBytes) errorBody.resize(failedStreamBodyBytes);
    dropCutCharacter(errorBody);
    checkHTTPStatus(answer.response, errorBody);
  }
  ServerSentEventFramer framer;
  std::size_t blocksInARow = 0;
  while (auto piece = co_await answer.bytes.next()) {
    std::string_view rest = *piece;
    while (auto block = framer.next(rest)) {
      receipt->set(true);
      // Leaving here drops the byte stream, which ends the exchange without reading the rest.
      if (!co_await (*onLine)(*block)) co_return std::string();
      if (++blocksInARow == blocksBetweenYields) {
        blocksInARow = 0;
        co_await async::yieldNow();
      }
    }
  }
  if (auto block = framer.finish()) {
    receipt->set(true);
    (void)co_await (*onLine)(*block);
  }
  co_return std::string();
}

Task<void> VendorAPIService::streamBody(http::URLRequest request, std::string body, EventHandler onLine) const {
  auto receipt = std::make_shared<EventReceipt>();
  std::exception_ptr failure;
  try {
    if (async::isCancelled()) throw async::CancellationError();
    (void)co_await streamAttempt(std::move(request), std::move(body), receipt, &onLine);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (async::isCancellationError(failure)) throw async::CancellationError();
  // A stream whose connection broke after its first event ended before its end signal.
  if (receipt->get() && isConnectionLost(failure)) throw VendorAPIError::incompleteStream();
  std::rethrow_exception(failure);
}

Task<void> VendorAPIService::stream(http::URLRequest request, std::string body, EventHandler onLine) const {
  co_await streamBody(std::move(request), std::move(body), std::move(onLine));
}

Task<void> VendorAPIService::streamJSON(http::URLRequest request, platform::json::Json body,
                                        EventHandler onLine) const {
  std::string data = platform::json::dump(body, {.sortedKeys = true});
  co_await streamBody(std::move(request), std::move(data), std::move(onLine));
}

}  // namespace kivo::kit_llm
