#include "Platform/Http/CurlEngine.hpp"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"
#include "Platform/Http/CurlErrorMapping.hpp"
#include "Platform/Http/CurlLibrary.hpp"
#include "Platform/Http/HostLookup.hpp"
#include "Platform/Http/LoopbackHost.hpp"
#include "Platform/Http/NetworkAddress.hpp"
#include "Platform/Http/Transfer.hpp"
#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::platform::http::detail {

namespace {

using async::ContinuousClock;
using async::Duration;
using async::TimePoint;

// Only called once the engine has loaded the library.
const CurlLibrary& curl() { return CurlLibrary::shared(); }

// A server on this machine whose listen queue is full drops a new connection's opening handshake,
// and the system sends it again only after its one-second retransmission time-out: a burst of
// requests to a local server with a short queue (5 is the default of Python's http.server and of
// cpp-httplib) waits a second for every connection the queue had no room for. On the loopback
// interface a connection the server takes is made within microseconds, so an attempt that is not
// made within this limit is started again at once, with a new handshake; after the last limited
// attempt the connection is left to the system's own retries.
constexpr long loopbackConnectAttemptMilliseconds = 100;
constexpr unsigned loopbackConnectAttempts = 10;

std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// One running exchange, owned by the transfer thread.
struct Active {
  std::shared_ptr<Transfer> transfer;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::vector<HTTPHeaders::Field> headerFields;  // of the head being received
  bool headDelivered = false;
  bool paused = false;
  bool refusedAddress = false;  // the connection check turned an address down
  curl_off_t uploaded = 0;
  TimePoint lastActivity{};
  unsigned loopbackConnectsLeft = 0;  // limited connection attempts still to make (plain http to this machine)
  TimePoint started{};

  void touch() { lastActivity = ContinuousClock::now(); }

  void deliverHead() {
    if (headDelivered) return;
    headDelivered = true;
    long status = 0;
    curl().easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* effectiveURL = nullptr;
    curl().easyGetinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveURL);
    HTTPHeaders headers;
    for (auto& [name, value] : headerFields) headers.add(std::move(name), std::move(value));
    transfer->deliverHead(HTTPURLResponse{static_cast<int>(status), std::move(headers),
                                          effectiveURL ? effectiveURL : transfer->request().url});
  }
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* active = static_cast<Active*>(user);
  const size_t length = size * count;
  active->touch();
  if (active->headDelivered) return length;  // trailers of a chunked body
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    active->headerFields = {};  // a new head: after a 1xx interim answer only the final one counts
  } else if (line.empty()) {
    long status = 0;
    curl().easyGetinfo(active->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) active->deliverHead();
  } else if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded continuation line: part of the previous field's value.
    if (!active->headerFields.empty()) active->headerFields.back().second.append(" ").append(trimmed(line));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    active->headerFields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  return length;
}

size_t onBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto* active = static_cast<Active*>(user);
  const size_t length = size * count;
  active->deliverHead();
  switch (active->transfer->offerBody(data, length)) {
    case Transfer::Offer::taken:
      break;
    case Transfer::Offer::full:
      active->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    case Transfer::Offer::refused:
      return 0;  // less than given: the library ends the exchange
  }
  active->touch();
  return length;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadedNow) {
  auto* active = static_cast<Active*>(user);
  if (uploadedNow > active->uploaded) {
    active->uploaded = uploadedNow;
    active->touch();
  }
  return 0;
}

// Opens the socket of a connection only to a public address; an address of this machine or of a
// private network is turned down, and the library tries the next one it resolved, if any.
curl_socket_t openPublicSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* active = static_cast<Active*>(user);
  if (scopeOf(address->addr) != AddressScope::publicNetwork) {
    active->refusedAddress = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Whether the environment names a proxy for the URL's scheme, as the library reads it: then the
// proxy, not this process, connects to the host.
bool proxyNamedFor(std::string_view url) {
  const auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  const bool secure = url.size() >= 6 && (url.substr(0, 6) == "https:" || url.substr(0, 6) == "HTTPS:");
  if (secure ? named("https_proxy") || named("HTTPS_PROXY") : named("http_proxy")) return true;
  return named("all_proxy") || named("ALL_PROXY");
}

// The host of a plain http URL ("http://user@[::1]:8080/path" gives "::1"), lower-cased; none for
// any other scheme.
std::optional<std::string> plainHTTPHost(std::string_view url) {
  auto parts = urlHost(url);
  if (!parts || parts->scheme != "http") return std::nullopt;
  return platform::unicode::lowercasedASCII(parts->host);
}

long milliseconds(TimeInterval interval) {
  const double ms = std::ceil(interval.count() * 1000.0);
  if (!(ms < static_cast<double>(std::numeric_limits<long>::max()))) return std::numeric_limits<long>::max();
  return static_cast<long>(ms);
}

}  // namespace

struct CurlEngine::Impl {
  enum class CommandKind { start, abort, resume };
  struct Command {
    CommandKind kind;
    std::shared_ptr<Transfer> transfer;
  };

  CURLM* multi = nullptr;   // absent when the library could not be loaded
  std::string unavailable;  // why, then
  std::mutex mutex;
  std::vector<Command> commands;
  bool stopping = false;
  std::thread thread;
  // Transfer thread only.
  std::unordered_map<const Transfer*, std::unique_ptr<Active>> active;

  void enqueue(CommandKind kind, std::shared_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(Command{kind, std::move(transfer)});
    }
    curl().multiWakeup(multi);
  }

  void run() {
    for (;;) {
      std::vector<Command> pending;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        pending.swap(commands);
      }
      for (auto& command : pending) apply(command);
      int running = 0;
      curl().multiPerform(multi, &running);
      collectFinished();
      expireIdle();
      curl().multiPoll(multi, nullptr, 0, nextWaitMilliseconds(), nullptr);
    }
    for (auto& [key, entry] : active) entry->transfer->fail(URLError(URLError::cancelled));
    while (!active.empty()) remove(active.begin()->second.get());
  }

  void apply(const Command& command) {
    switch (command.kind) {
      case CommandKind::start:
        add(command.transfer);
        break;
      case CommandKind::abort:
        if (auto it = active.find(command.transfer.get()); it != active.end()) remove(it->second.get());
        break;
      case CommandKind::resume:
        if (auto it = active.find(command.transfer.get()); it != active.end() && it->second->paused) {
          Active* entry = it->second.get();
          entry->paused = false;
          entry->touch();
          // May call the body callback at once, which may pause again.
          curl().easyPause(entry->easy, CURLPAUSE_CONT);
        }
        break;
    }
  }

  void add(const std::shared_ptr<Transfer>& transfer) {
    auto entry = std::make_unique<Active>();
    entry->transfer = transfer;
    entry->easy = curl().easyInit();
    if (!entry->easy) {
      transfer->fail(URLError(URLError::unknown, "out of memory"));
      return;
    }
    configure(*entry);
    entry->touch();
    entry->started = entry->lastActivity;
    if (curl().multiAddHandle(multi, entry->easy) != CURLM_OK) {
      transfer->fail(URLError(URLError::unknown, "could not start the transfer"));
      curl().easyCleanup(entry->easy);
      curl().slistFreeAll(entry->headerList);
      return;
    }
    active.emplace(transfer.get(), std::move(entry));
  }

  static void configure(Active& entry) {
    CURL* easy = entry.easy;
    const URLRequest& request = entry.transfer->request();
    curl().easySetopt(easy, CURLOPT_URL, request.url.c_str());
    curl().easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().easySetopt(easy, CURLOPT_ERRORBUFFER, entry.errorBuffer);
    curl().easySetopt(easy, CURLOPT_PRIVATE, &entry);
    // Redirects are not followed: the caller's headers carry API keys, and a redirect to another
    // host would hand them on. A 3xx answer is returned as it came.
    curl().easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Certificate and host name verification stay on; there is no way to turn them off.
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easySetopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl().easySetopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl().easySetopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (entry.transfer->publicAddressesOnly()) {
      if (proxyNamedFor(request.url)) {
        // The proxy connects to the host, so every host must go through it: a no_proxy entry
        // would let the library connect directly, past the address check.
        curl().easySetopt(easy, CURLOPT_NOPROXY, "");
      } else {
        curl().easySetopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openPublicSocket);
        curl().easySetopt(easy, CURLOPT_OPENSOCKETDATA, &entry);
      }
    }
    if (entry.transfer->totalTimeout().count() > 0) {
      curl().easySetopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(entry.transfer->totalTimeout()));
    }
    if (const auto host = plainHTTPHost(request.url); host && isLoopbackHost(*host) && !proxyNamedFor(request.url)) {
      entry.loopbackConnectsLeft = loopbackConnectAttempts;
      curl().easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, loopbackConnectAttemptMilliseconds);
    }

    const std::string& method = request.httpMethod.empty() ? std::string("GET") : request.httpMethod;
    const std::string& body = request.httpBody;
    if (method == "GET" && body.empty()) {
      curl().easySetopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl().easySetopt(easy, CURLOPT_NOBODY, 1L);
    } else {
      if (!body.empty() || method == "POST") {
        curl().easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl().easySetopt(easy, CURLOPT_POSTFIELDS, body.data());
      }
      if (method != "POST") curl().easySetopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const auto& [name, value] : request.headers) {
      // "Name;" is the transport's spelling of a field with an empty value.
      const std::string line = value.empty() ? name + ";" : name + ": " + value;
      entry.headerList = curl().slistAppend(entry.headerList, line.c_str());
    }
    if (!request.headers.contains("Expect")) entry.headerList = curl().slistAppend(entry.headerList, "Expect:");
    curl().easySetopt(easy, CURLOPT_HTTPHEADER, entry.headerList);

    curl().easySetopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl().easySetopt(easy, CURLOPT_HEADERDATA, &entry);
    curl().easySetopt(easy, CURLOPT_WRITEFUNCTION, &onBodyBytes);
    curl().easySetopt(easy, CURLOPT_WRITEDATA, &entry);
    curl().easySetopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl().easySetopt(easy, CURLOPT_XFERINFODATA, &entry);
    curl().easySetopt(easy, CURLOPT_NOPROGRESS, 0L);
  }

  void remove(Active* entry) {
    curl().multiRemoveHandle(multi, entry->easy);
    curl().easyCleanup(entry->easy);
    curl().slistFreeAll(entry->headerList);
    active.erase(entry->transfer.get());
  }

  void collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl().multiInfoRead(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      Active* entry = nullptr;
      curl().easyGetinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&entry));
      if (!entry) continue;
      if (result == CURLE_OPERATION_TIMEDOUT && connectAgain(*entry)) continue;
      if (result == CURLE_OK) {
        entry->deliverHead();
        entry->transfer->finish();
      } else {
        long osErrno = 0;
        curl().easyGetinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        std::string detail = entry->errorBuffer[0] != '\0' ? entry->errorBuffer : curl().easyStrerror(result);
        if (entry->refusedAddress && result == CURLE_COULDNT_CONNECT) {
          detail = "the host's address is on this machine or on a private network";
        }
        entry->transfer->fail(URLError(urlErrorCode(result, osErrno), std::move(detail)));
      }
      remove(entry);
    }
  }

  // Starts a transfer to this machine again whose limited connection attempt ran out before the
  // server took the connection (nothing has been sent); false when that is not what ended it.
  bool connectAgain(Active& entry) {
    if (entry.loopbackConnectsLeft == 0) return false;
    curl_off_t connected = 0;
    curl().easyGetinfo(entry.easy, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected != 0) return false;
    const auto total = entry.transfer->totalTimeout();
    long remaining = 0;
    if (total.count() > 0) {
      remaining = milliseconds(total) -
                  static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(ContinuousClock::now() - entry.started)
                                        .count());
      if (remaining <= 0) return false;  // the request's own time-out ended it
    }
    curl().multiRemoveHandle(multi, entry.easy);
    if (--entry.loopbackConnectsLeft == 0) curl().easySetopt(entry.easy, CURLOPT_CONNECTTIMEOUT_MS, 0L);
    if (total.count() > 0) curl().easySetopt(entry.easy, CURLOPT_TIMEOUT_MS, remaining);
    entry.errorBuffer[0] = '\0';
    entry.touch();
    return curl().multiAddHandle(multi, entry.easy) == CURLM_OK;
  }

  void expireIdle() {
    const auto now = ContinuousClock::now();
    std::vector<Active*> expired;
    for (auto& [key, entry] : active) {
      const auto idle = entry->transfer->idleTimeout();
      if (entry->paused || idle.count() <= 0) continue;
      if (now - entry->lastActivity >= std::chrono::duration_cast<Duration>(idle)) expired.push_back(entry.get());
    }
    for (Active* entry : expired) {
      entry->transfer->fail(URLError(URLError::timedOut, std::string(Transfer::idleTimeoutDetail)));
      remove(entry);
    }
  }

  int nextWaitMilliseconds() const {
    const auto now = ContinuousClock::now();
    Duration wait = std::chrono::seconds(10);
    for (const auto& [key, entry] : active) {
      const auto idle = entry->transfer->idleTimeout();
      if (entry->paused || idle.count() <= 0) continue;
      const auto due = entry->lastActivity + std::chrono::duration_cast<Duration>(idle);
      wait = std::min(wait, std::max(Duration::zero(), due - now));
    }
    // Rounded up, so the thread does not spin through the last fraction of a millisecond.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
  }
};

CurlEngine& CurlEngine::shared() {
  static CurlEngine engine;
  return engine;
}

CurlEngine::CurlEngine() : impl_(std::make_unique<Impl>()) {
  try {
    curl().globalInit(CURL_GLOBAL_DEFAULT);
  } catch (const foundation::SharedLibraryError& error) {
    impl_->unavailable = error.what();
    return;
  }
  impl_->multi = curl().multiInit();
  if (!impl_->multi) {
    impl_->unavailable = "libcurl could not make its transfer handle";
    return;
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  // Named here, not by the thread itself, so that the engine's thread is known by its name as soon
  // as the engine is made.
  pthread_setname_np(impl_->thread.native_handle(), "kivo-http");
}

CurlEngine::~CurlEngine() {
  if (!impl_->multi) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl().multiWakeup(impl_->multi);
  impl_->thread.join();
  curl().multiCleanup(impl_->multi);
  curl().globalCleanup();
}

void CurlEngine::start(std::shared_ptr<Transfer> transfer) {
  if (!impl_->multi) {
    transfer->fail(URLError(URLError::unknown, "HTTP is unavailable: " + impl_->unavailable));
    return;
  }
  impl_->enqueue(Impl::CommandKind::start, std::move(transfer));
}
void CurlEngine::abort(std::shared_ptr<Transfer> transfer) {
  if (impl_->multi) impl_->enqueue(Impl::CommandKind::abort, std::move(transfer));
}
void CurlEngine::resume(std::shared_ptr<Transfer> transfer) {
  if (impl_->multi) impl_->enqueue(Impl::CommandKind::resume, std::move(transfer));
}

}  // namespace kivo::platform::http::detail
