#include "Platform/Http/URLError.hpp"

#include <utility>

namespace kivo::platform::http {

URLError::URLError(Code code, std::string detail)
    : std::runtime_error(description(code)), code_(code), detail_(std::move(detail)) {}

const char* URLError::description(Code code) noexcept {
  switch (code) {
    case cancelled:
      return "cancelled";
    case badURL:
      return "unsupported URL";
    case timedOut:
      return "The request timed out.";
    case unsupportedURL:
      return "unsupported URL";
    case cannotFindHost:
      return "A server with the specified hostname could not be found.";
    case cannotConnectToHost:
      return "Could not connect to the server.";
    case networkConnectionLost:
      return "The network connection was lost.";
    case notConnectedToInternet:
      return "The Internet connection appears to be offline.";
    case badServerResponse:
      return "The server returned a bad response.";
    case cannotDecodeRawData:
      return "The server's response could not be decoded.";
    case dataLengthExceedsMaximum:
      return "The resource exceeds the maximum size.";
    case secureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case serverCertificateUntrusted:
      return "The certificate for this server is invalid.";
    case unknown:
      break;
  }
  return "An unknown network error occurred.";
}

}  // namespace kivo::platform::http
