// The main of every test executable: each test process runs under its own private HOME and XDG
// directories, created before the first test and removed after the last.
#include <gtest/gtest.h>

namespace kivo::test {
void installIsolatedHome();
void removeIsolatedHome();
}  // namespace kivo::test

int main(int argc, char** argv) {
  kivo::test::installIsolatedHome();
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  kivo::test::removeIsolatedHome();
  return status;
}
