#pragma once

// The reference tensor library of the on-device runtime's tests: the node scripts of
// Tests/KitLocalLMTensorsTests/oracle over real MLX (installed by scripts/setup).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/TestEnvironment.hpp"

namespace kivo::test {

inline std::filesystem::path tensorOracleFolder() {
  return std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "KitLocalLMTensorsTests" / "oracle";
}

// Runs the oracle's `script` with `arguments`; false, with the test failed, when the oracle is not
// installed or the script fails.
inline bool runTensorOracle(const std::string& script, const std::vector<std::string>& arguments) {
  const auto folder = tensorOracleFolder();
  if (!std::filesystem::exists(folder / "node_modules" / "@frost-beta" / "mlx")) {
    ADD_FAILURE() << "the MLX oracle is not installed in " << folder << " (run scripts/setup)";
    return false;
  }
  ProcessOptions options;
  options.arguments = {(folder / script).string()};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.timeoutSeconds = 120;
  const auto result = runProcess(nodeExecutable(), options);
  if (result.exitStatus != 0) {
    ADD_FAILURE() << "the MLX oracle failed: " << script << ": " << result.standardError;
    return false;
  }
  return true;
}

}  // namespace kivo::test
