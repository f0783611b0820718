#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "ProviderNetwork/HTTPRequest.hpp"

namespace kivo::provider_network {

// The error of the network contract. With a status it reports a response that a service or caller
// refuses (status, headers and body of that response); without one, a failure below HTTP.
// what() is the description:
//   no status:                      "Network request to '<url>' failed: <underlying description>"
//                                   (or "unknown error" without one)
//   status and a server message:    "HTTP error <code> for '<url>': <message>"
//   status, no server message:      "HTTP error <code> for '<url>'"
class HTTPNetworkError : public std::runtime_error {
 public:
  HTTPNetworkError(std::string url, std::optional<std::int64_t> statusCode, HTTPHeaderMap headers,
                   std::optional<std::string> body, std::optional<std::string> underlyingDescription,
                   std::optional<std::int64_t> underlyingCode);

  const std::string& url() const noexcept { return url_; }
  const std::optional<std::int64_t>& statusCode() const noexcept { return statusCode_; }
  const HTTPHeaderMap& headers() const noexcept { return headers_; }
  const std::optional<std::string>& body() const noexcept { return body_; }
  const std::optional<std::string>& underlyingDescription() const noexcept { return underlyingDescription_; }
  const std::optional<std::int64_t>& underlyingCode() const noexcept { return underlyingCode_; }

  // The message the server put into the body: a non-empty string under "error"."message", else
  // under "message", else under "detail" of a JSON object body (taken as it is); else the body's
  // text trimmed of white space and line breaks, cut to 2000 user-perceived characters; none for
  // an absent, empty, blank or non-UTF-8 body.
  std::optional<std::string> serverMessage() const;

 private:
  std::string url_;
  std::optional<std::int64_t> statusCode_;
  HTTPHeaderMap headers_;
  std::optional<std::string> body_;
  std::optional<std::string> underlyingDescription_;
  std::optional<std::int64_t> underlyingCode_;
};

}  // namespace kivo::provider_network
