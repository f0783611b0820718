#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo::platform::http {

// A transport failure of the URL session, with the URL-loading error code that retry rules compare
// (only the code is compared; the domain is the same for every URLError). `what()` is the code's
// fixed description; `detail()` is the transport's own explanation (may be empty).
class URLError : public std::runtime_error {
 public:
  enum Code : long {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    cannotDecodeRawData = -1015,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
  };

  static constexpr std::string_view errorDomain = "NSURLErrorDomain";

  explicit URLError(Code code, std::string detail = {});

  Code code() const noexcept { return code_; }
  std::string_view domain() const noexcept { return errorDomain; }
  const std::string& detail() const noexcept { return detail_; }

  static const char* description(Code code) noexcept;

 private:
  Code code_;
  std::string detail_;
};

}  // namespace kivo::platform::http
