#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "HttpTestSupport.hpp"
#include "Platform/Http/HostLookup.hpp"

using namespace kivo::platform::http;
using namespace kivo::platform::http::testing;

namespace {

struct Failure {
  long code = 0;
  std::string detail = "no failure";
  bool operator==(const Failure&) const = default;
};

Task<Failure> failureOf(URLSession session, URLRequest request, bool streamed) {
  try {
    if (streamed) {
      (void)co_await session.bytes(std::move(request));
    } else {
      (void)co_await session.data(std::move(request));
    }
  } catch (const URLError& error) {
    co_return Failure{error.code(), error.detail()};
  }
  co_return Failure{};
}

// Whether the transfer engine was made: its thread runs.
bool engineRuns() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "kivo-http") return true;
  }
  return false;
}

}  // namespace

// The failure a request meets when its host does not resolve is the engine's, whether the engine
// is loaded or not; until it is, such a request does not load it.
TEST_F(HttpTest, AHostThatDoesNotResolveFailsAsTheEngineFailsItWithoutLoadingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A 64-octet label is longer than DNS allows: the resolver refuses it without a name server.
        const URLRequest request{.url = "https://" + std::string(64, 'a') + ".invalid:8443/v1/models"};
        std::string faults;
        std::vector<Failure> before;
        for (const bool streamed : {false, true}) before.push_back(run(failureOf(session, request, streamed)));
        if (engineRuns()) faults += "the engine was loaded for a name that does not resolve; ";
        run(URLSession::prepareEngine());
        if (!engineRuns()) faults += "the engine did not load; ";
        const Failure engine = run(failureOf(session, request, false));
        if (engine.code != URLError::cannotFindHost) faults += "the engine answered " + std::to_string(engine.code) + "; ";
        for (const Failure& failure : before) {
          if (!(failure == engine)) {
            faults += "failed with " + std::to_string(failure.code) + " \"" + failure.detail + "\" where the engine says " +
                      std::to_string(engine.code) + " \"" + engine.detail + "\"; ";
          }
        }
        std::fputs(faults.c_str(), stderr);
        std::exit(faults.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Only a name the engine would look up as it is written is looked up before the engine is loaded;
// every other URL is left to the engine, which treats it in its own way.
TEST(HostLookedUpFirstTest, TakesOnlyPlainNamesOfHttpURLs) {
  const struct {
    const char* url;
    std::optional<std::string> host;
  } cases[] = {
      {"https://api.example.com/v1/models", "api.example.com"},
      {"HTTP://user:secret@API.Example.COM.:8443/x?y#z", "API.Example.COM."},
      {"https://api.example.com:443", "api.example.com"},
      {"https://localhost:8080/", std::nullopt},
      {"http://models.LocalHost./", std::nullopt},
      {"https://127.0.0.1/", std::nullopt},
      {"http://[::1]:8080/", std::nullopt},
      {"https://b\xc3\xbc" "cher.example/", std::nullopt},
      {"https://%61pi.example/", std::nullopt},
      {"https://api_1.example/", std::nullopt},
      {"https://api..example/", std::nullopt},
      {"https://api.example.com:99999/", std::nullopt},
      {"https://api.example.com:/", std::nullopt},
      {"https://api.example.com/a b", std::nullopt},
      {"ftp://files.example.com/", std::nullopt},
      {"api.example.com/v1/models", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(detail::hostLookedUpFirst(c.url), c.host);
  }
  // A proxy resolves the name itself.
  ::setenv("https_proxy", "http://proxy.example:3128", 1);
  EXPECT_EQ(detail::hostLookedUpFirst("https://api.example.com/"), std::nullopt);
  ::unsetenv("https_proxy");
}
