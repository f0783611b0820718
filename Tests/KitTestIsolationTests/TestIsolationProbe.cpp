// Prints whether it counts as a test process, then resolves a directory twice without injecting
// one, counting the calls of the fallback: "test-process=0 fallback-calls=2 directory=/real".
// Inside a test process the first resolution stops the program.
#include <cstdio>

#include "KitTestIsolation/IsolatedDirectoryGuard.hpp"
#include "KitTestIsolation/TestProcessDetector.hpp"

using kivo::kit_test_isolation::IsolatedDirectoryGuard;
using kivo::kit_test_isolation::TestProcessDetector;

int main() {
  std::printf("test-process=%d", TestProcessDetector::isTestProcess() ? 1 : 0);
  std::fflush(stdout);
  int calls = 0;
  const auto fallback = [&calls] {
    ++calls;
    return std::filesystem::path("/real");
  };
  IsolatedDirectoryGuard::resolve(std::nullopt, "Probe", "directory", fallback);
  const auto directory = IsolatedDirectoryGuard::resolve(std::nullopt, "Probe", "directory", fallback);
  std::printf(" fallback-calls=%d directory=%s\n", calls, directory.c_str());
  return 0;
}
