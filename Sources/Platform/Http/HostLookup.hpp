#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async/Task.hpp"

namespace kivo::platform::http::detail {

// The scheme (lower-cased) and host of a URL as written: "https://user@[::1]:8080/path" gives "https"
// and "::1" (an IPv6 literal without its brackets, marked). None without "scheme://" or with an
// unclosed bracket.
struct URLHost {
  std::string scheme;
  std::string host;
  bool ipv6Literal = false;
  std::optional<std::string> port;  // what follows the host's ':' in the authority
};
std::optional<URLHost> urlHost(std::string_view url);

// The DNS name a request to `url` needs resolved before anything else, while the transfer engine is
// not loaded: the host of an http or https URL, with no proxy named in the environment (a proxy
// resolves the name itself). None for every URL the engine might treat in a way of its own first:
// an address, "localhost" and the names below it, a name that is not plain ASCII letters, digits
// and hyphens in dot-separated labels, a port that is not a number up to 65535, any byte outside
// printable ASCII.
std::optional<std::string> hostLookedUpFirst(std::string_view url);

// Whether `host` resolves: false only when the system's resolver answers that it does not (or
// cannot be reached). Looked up on a thread of its own, as the engine looks names up; cancelling the
// awaiting task throws CancellationError at once.
async::Task<bool> hostResolves(std::string host);

}  // namespace kivo::platform::http::detail
