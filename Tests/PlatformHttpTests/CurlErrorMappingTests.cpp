#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "Platform/Http/CurlErrorMapping.hpp"

using kivo::platform::http::URLError;
using kivo::platform::http::detail::urlErrorCode;

// The retry rules compare these codes, so the transport results that the loopback tests cannot
// provoke (no route, certificate checks, HTTP/2 resets) are pinned here.
TEST(CurlErrorMappingTest, TransportResultsMapToTheCodesRetryRulesCompare) {
  struct Case {
    CURLcode result;
    long osErrno;
    long expected;
  };
  const Case cases[] = {
      {CURLE_OPERATION_TIMEDOUT, 0, -1001},
      {CURLE_COULDNT_RESOLVE_HOST, 0, -1003},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, -1003},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, -1004},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, -1009},
      {CURLE_COULDNT_CONNECT, ENETDOWN, -1009},
      {CURLE_RECV_ERROR, ECONNRESET, -1005},
      {CURLE_SEND_ERROR, EPIPE, -1005},
      {CURLE_GOT_NOTHING, 0, -1005},
      {CURLE_PARTIAL_FILE, 0, -1005},
      {CURLE_HTTP2_STREAM, 0, -1005},
      {CURLE_SSL_CONNECT_ERROR, 0, -1200},
      {CURLE_SSL_CACERT_BADFILE, 0, -1200},
      {CURLE_PEER_FAILED_VERIFICATION, 0, -1202},
      {CURLE_URL_MALFORMAT, 0, -1000},
      {CURLE_OUT_OF_MEMORY, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(curl_easy_strerror(c.result));
    EXPECT_EQ(urlErrorCode(c.result, c.osErrno), c.expected);
  }
}
