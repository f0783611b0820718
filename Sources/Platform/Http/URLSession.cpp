#include "Platform/Http/URLSession.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Http/CurlEngine.hpp"
#include "Platform/Http/Transfer.hpp"

namespace kivo::platform::http {

namespace {

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A method or header that would split the request on the wire is refused, not sent.
void validate(const URLRequest& request) {
  if (!request.httpMethod.empty() && !isToken(request.httpMethod)) {
    throw std::invalid_argument("HTTP method is not a token");
  }
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) throw std::invalid_argument("HTTP header name is not a token");
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      throw std::invalid_argument("HTTP header value of " + name + " holds a line break or NUL");
    }
  }
}

std::shared_ptr<detail::Transfer> startTransfer(const URLSessionConfiguration& configuration, URLRequest request,
                                                bool streaming) {
  validate(request);
  const TimeInterval idle = request.timeoutInterval.value_or(configuration.timeoutIntervalForRequest);
  auto transfer = std::make_shared<detail::Transfer>(std::move(request), idle, configuration.timeoutIntervalForResource,
                                                     streaming, configuration.maximumBodyBytes,
                                                     configuration.connectsToPublicAddressesOnly);
  detail::CurlEngine::shared().start(transfer);
  return transfer;
}

// The transfer engine, and with it libcurl and its TLS libraries, is made on a worker thread the
// first time, so that loading them never holds up the caller's executor (the main actor at start).
async::Task<void> engineReady() {
  static std::atomic<bool> ready{false};
  if (ready.load(std::memory_order_acquire)) co_return;
  auto making = async::runBlocking([] { (void)detail::CurlEngine::shared(); });
  co_await std::move(making);
  ready.store(true, std::memory_order_release);
}

async::Task<URLSession::DataResult> loadData(URLSessionConfiguration configuration, URLRequest request) {
  async::checkCancellation();
  auto preparing = engineReady();
  co_await std::move(preparing);
  auto transfer = startTransfer(configuration, std::move(request), false);
  std::string body = co_await transfer->wholeBody();
  HTTPURLResponse response = co_await transfer->head();
  co_return URLSession::DataResult{std::move(body), std::move(response)};
}

async::Task<URLSession::BytesResult> loadBytes(URLSessionConfiguration configuration, URLRequest request) {
  async::checkCancellation();
  auto preparing = engineReady();
  co_await std::move(preparing);
  auto transfer = startTransfer(configuration, std::move(request), true);
  AsyncByteStream stream(transfer);  // from here on, leaving early aborts the exchange
  HTTPURLResponse response = co_await transfer->head();
  co_return URLSession::BytesResult{std::move(stream), std::move(response)};
}

}  // namespace

async::Task<void> URLSession::prepareEngine() { return engineReady(); }

async::Task<URLSession::DataResult> URLSession::data(URLRequest request) const {
  return loadData(configuration_, std::move(request));
}

async::Task<URLSession::BytesResult> URLSession::bytes(URLRequest request) const {
  return loadBytes(configuration_, std::move(request));
}

}  // namespace kivo::platform::http
