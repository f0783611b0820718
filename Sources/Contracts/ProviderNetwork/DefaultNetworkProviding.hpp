#pragma once

#include "Platform/Http/URLSession.hpp"
#include "ProviderNetwork/NetworkProviding.hpp"

namespace kivo::provider_network {

// The network service over one platform URL session, made once from the configuration given and
// never replaced. Immutable: safe for any number of concurrent operations.
class DefaultNetworkProviding final : public NetworkProviding {
 public:
  explicit DefaultNetworkProviding(platform::http::URLSessionConfiguration configuration = {})
      : session_(configuration) {}

  const platform::http::URLSession& session() const noexcept { return session_; }

  Task<HTTPResponse> send(HTTPRequest request) override;
  Task<void> stream(HTTPRequest request, ResponseHandler onResponse, EventHandler onEvent) override;

 private:
  platform::http::URLSession session_;
};

}  // namespace kivo::provider_network
