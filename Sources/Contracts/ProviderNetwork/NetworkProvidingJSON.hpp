#pragma once
// The typed form of NetworkProviding::sendJSON. It includes the JSON library: source files only.
#include <string>
#include <utility>

#include "Platform/Json/Json.hpp"
#include "ProviderNetwork/NetworkProviding.hpp"

namespace kivo::provider_network {

// Encodes `body` as compact JSON (an encoding failure throws before anything is sent), sends it
// with NetworkProviding::sendJSON and decodes the answer's body as `Result`, whatever the status:
// a body that does not decode fails with platform::json::JsonError, also for an error status.
template <class Result, class Body>
platform::async::Task<Result> sendJSON(NetworkProviding& network, std::string url, HTTPMethod method,
                                       Body body, HTTPHeaderMap headers, double timeout) {
  std::string encoded = platform::json::dump(platform::json::Json(body));
  std::string answer = co_await network.sendJSON(std::move(url), method, std::move(encoded), std::move(headers), timeout);
  const platform::json::Json decoded = platform::json::parse(answer);
  co_return platform::json::decode<Result>(decoded);
}

}  // namespace kivo::provider_network
