// Proxy variables of the machine running the tests would send loopback and .invalid requests to a
// proxy; every test here must stay on 127.0.0.1. Cleared before any test (and any thread) starts.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct NoProxyEnvironment : ::testing::Environment {
  NoProxyEnvironment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
  }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

}  // namespace
