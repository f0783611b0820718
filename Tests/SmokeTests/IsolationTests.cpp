#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Support/TestEnvironment.hpp"

TEST(TestIsolation, HomeAndXdgPointIntoThePrivateDirectory) {
  const std::string root = kivo::test::isolatedHome().string();
  ASSERT_FALSE(root.empty());
  for (const char* key : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
    const char* value = std::getenv(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(std::string(value).rfind(root, 0), 0u) << key << "=" << value;
  }
}

TEST(TestIsolation, ExecutableStartsAndExitsCleanlyWithoutInput) {
  auto result = kivo::test::runProcess(kivo::test::kivoACPExecutable());
  EXPECT_EQ(result.standardOutput, "");
}
