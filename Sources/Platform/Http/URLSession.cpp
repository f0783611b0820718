#include "Platform/Http/URLSession.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "Platform/Async/TimeLimit.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Http/CurlEngine.hpp"
#include "Platform/Http/HostLookup.hpp"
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

TimeInterval idleTimeout(const URLSessionConfiguration& configuration, const URLRequest& request) {
  return request.timeoutInterval.value_or(configuration.timeoutIntervalForRequest);
}

std::shared_ptr<detail::Transfer> startTransfer(const URLSessionConfiguration& configuration, URLRequest request,
                                                bool streaming) {
  const TimeInterval idle = idleTimeout(configuration, request);
  auto transfer = std::make_shared<detail::Transfer>(std::move(request), idle, configuration.timeoutIntervalForResource,
                                                     streaming, configuration.maximumBodyBytes,
                                                     configuration.connectsToPublicAddressesOnly);
  detail::CurlEngine::shared().start(transfer);
  return transfer;
}

std::atomic<bool> engineLoaded{false};

// The transfer engine, and with it libcurl and its TLS libraries, is made on a worker thread the
// first time, so that loading them never holds up the caller's executor (the main actor at start).
async::Task<void> engineReady() {
  if (engineLoaded.load(std::memory_order_acquire)) co_return;
  auto making = async::runBlocking([] { (void)detail::CurlEngine::shared(); });
  co_await std::move(making);
  engineLoaded.store(true, std::memory_order_release);
}

// The engine lies as far as the name lookup its exchange begins with: until the engine is loaded, a
// request's host name is looked up here first, and a name that does not resolve fails the request
// as the engine fails it (the same code and explanation). So a process whose requests all meet no
// network, such as the model lists' refresh on a machine offline, never loads libcurl with its TLS,
// LDAP and Kerberos libraries (≈7 MiB resident). A lookup the engine would end by its own time-out
// or through a proxy, and a name it might treat in a way of its own, are left to it.
async::Task<void> lookUpBeforeEngine(const URLSessionConfiguration& configuration, const URLRequest& request) {
  if (engineLoaded.load(std::memory_order_acquire)) co_return;
  auto host = detail::hostLookedUpFirst(request.url);
  if (!host) co_return;
  const TimeInterval idle = idleTimeout(configuration, request);
  const TimeInterval total = configuration.timeoutIntervalForResource;
  // The engine's own limit of a connection's setup, name lookup included, reported in its own words.
  constexpr TimeInterval engineConnectLimit{300};
  if (total.count() > 0 && (idle.count() <= 0 || total < idle)) co_return;
  if (idle.count() <= 0 || idle >= engineConnectLimit) co_return;
  const std::string name = *host;
  auto looking = async::withTimeLimit<bool>(
      idle, [name] { return detail::hostResolves(name); },
      [] { return std::make_exception_ptr(URLError(URLError::timedOut, std::string(detail::Transfer::idleTimeoutDetail))); });
  if (!co_await std::move(looking)) throw URLError(URLError::cannotFindHost, "Could not resolve host: " + *host);
}

async::Task<URLSession::DataResult> loadData(URLSessionConfiguration configuration, URLRequest request) {
  async::checkCancellation();
  validate(request);
  auto lookingUp = lookUpBeforeEngine(configuration, request);
  co_await std::move(lookingUp);
  auto preparing = engineReady();
  co_await std::move(preparing);
  auto transfer = startTransfer(configuration, std::move(request), false);
  std::string body = co_await transfer->wholeBody();
  HTTPURLResponse response = co_await transfer->head();
  co_return URLSession::DataResult{std::move(body), std::move(response)};
}

async::Task<URLSession::BytesResult> loadBytes(URLSessionConfiguration configuration, URLRequest request) {
  async::checkCancellation();
  validate(request);
  auto lookingUp = lookUpBeforeEngine(configuration, request);
  co_await std::move(lookingUp);
  auto preparing = engineReady();
  co_await std::move(preparing);
  auto transfer = startTransfer(configuration, std::move(request), true);
  AsyncByteStream stream(transfer);  // from here on, leaving early aborts the exchange
  HTTPURLResponse response = co_await transfer->head();
  co_return URLSession::BytesResult{std::move(stream), std::move(response)};
}

}  // namespace

async::Task<void> URLSession::prepareEngine() { return engineReady(); }

bool URLSession::engineIsLoaded() noexcept { return engineLoaded.load(std::memory_order_acquire); }

async::Task<URLSession::DataResult> URLSession::data(URLRequest request) const {
  return loadData(configuration_, std::move(request));
}

async::Task<URLSession::BytesResult> URLSession::bytes(URLRequest request) const {
  return loadBytes(configuration_, std::move(request));
}

}  // namespace kivo::platform::http
