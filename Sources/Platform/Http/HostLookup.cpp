#include "Platform/Http/HostLookup.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::platform::http::detail {

namespace unicode = platform::unicode;

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Dot-separated labels of letters, digits and hyphens (a trailing dot allowed), at least one letter.
bool isPlainDNSName(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return false;
  bool letter = false;
  std::size_t label = 0;
  for (const char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!isLetter(c) && !isDigit(c) && c != '-') return false;
    letter = letter || isLetter(c);
    ++label;
  }
  return letter && label > 0;
}

bool isPortNumber(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (const char c : port) {
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= 65535;
}

bool proxyInEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

std::optional<URLHost> urlHost(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  URLHost parts;
  parts.scheme = unicode::lowercasedASCII(url.substr(0, separator));
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const auto end = authority.find(']');
    if (end == std::string_view::npos) return std::nullopt;
    parts.host = authority.substr(1, end - 1);
    parts.ipv6Literal = true;
    authority.remove_prefix(end + 1);
  } else {
    const auto colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
  }
  if (authority.starts_with(':')) parts.port = authority.substr(1);
  return parts;
}

std::optional<std::string> hostLookedUpFirst(std::string_view url) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
  }
  auto parts = urlHost(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || parts->ipv6Literal) return std::nullopt;
  if (!isPlainDNSName(parts->host)) return std::nullopt;
  std::string_view name = parts->host;
  if (name.ends_with('.')) name.remove_suffix(1);
  const std::string lower = unicode::lowercasedASCII(name);
  if (lower == "localhost" || lower.ends_with(".localhost")) return std::nullopt;
  if (parts->port && !isPortNumber(*parts->port)) return std::nullopt;
  if (proxyInEnvironment()) return std::nullopt;
  return std::move(parts->host);
}

async::Task<bool> hostResolves(std::string host) {
  async::checkCancellation();
  auto executor = async::currentExecutor();
  // Counted as outside work so that a test's manual executor waits for the answer.
  executor->beginExternalWork();
  async::CancellationRegistration registration;
  const bool resolves = co_await async::withContinuation<bool>([&](async::Continuation<bool> continuation) {
    try {
      std::thread([continuation, executor, host] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (found != nullptr) ::freeaddrinfo(found);
        const bool missing = result == EAI_NONAME || result == EAI_NODATA || result == EAI_AGAIN || result == EAI_FAIL;
        if (continuation.resume(!missing)) executor->endExternalWork();
      }).detach();
    } catch (const std::system_error&) {
      // No thread for the lookup: the name is left to the engine, as if it resolved.
      if (continuation.resume(true)) executor->endExternalWork();
      return;
    }
    registration = async::onCancel([continuation, executor] {
      if (continuation.resumeThrowing(async::CancellationError())) executor->endExternalWork();
    });
  });
  registration.reset();
  co_return resolves;
}

}  // namespace kivo::platform::http::detail
