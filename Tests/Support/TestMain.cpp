// The main of every test executable: each test process runs under its own private HOME and XDG
// directories, created before the first test and removed after the last, and is marked as a test
// process, so that no store or plugin runtime in it falls back to a real data directory.
#include <gtest/gtest.h>

#include "KitTestIsolation/TestProcessDetector.hpp"

namespace kivo::test {
void installIsolatedHome();
void removeIsolatedHome();
}  // namespace kivo::test

int main(int argc, char** argv) {
  kivo::kit_test_isolation::TestProcessDetector::markTestProcess();
  kivo::test::installIsolatedHome();
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  kivo::test::removeIsolatedHome();
  return status;
}
