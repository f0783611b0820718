#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/TestEnvironment.hpp"

namespace kivo::kit_local_lm_tensors::testing {

// A safetensors file from a header text and the data section after it.
inline void writeSafetensors(const std::filesystem::path& path, const std::string& header,
                             const std::vector<std::uint8_t>& data) {
  std::ofstream file(path, std::ios::binary);
  std::uint64_t length = header.size();
  for (int i = 0; i < 8; ++i) file.put(static_cast<char>((length >> (8 * i)) & 0xff));
  file << header;
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

struct NamedTensor {
  std::string name;
  std::string dtype;
  std::vector<std::int64_t> shape;
  std::vector<std::uint8_t> bytes;
};

// A safetensors file holding the given tensors one after the other.
inline void writeTensors(const std::filesystem::path& path, const std::vector<NamedTensor>& tensors) {
  std::string header = "{";
  std::vector<std::uint8_t> data;
  for (const auto& tensor : tensors) {
    std::string shape;
    for (auto extent : tensor.shape) shape += (shape.empty() ? "" : ",") + std::to_string(extent);
    header +=
        (header.size() > 1 ? "," : "") +
        ("\"" + tensor.name + "\":{\"dtype\":\"" + tensor.dtype + "\",\"shape\":[" + shape + "],\"data_offsets\":[" +
         std::to_string(data.size()) + "," + std::to_string(data.size() + tensor.bytes.size()) + "]}");
    data.insert(data.end(), tensor.bytes.begin(), tensor.bytes.end());
  }
  writeSafetensors(path, header + "}", data);
}

template <typename T>
std::vector<std::uint8_t> bytesOf(const std::vector<T>& values) {
  const auto* raw = reinterpret_cast<const std::uint8_t*>(values.data());
  return {raw, raw + values.size() * sizeof(T)};
}

// The folder of reference tensors that real MLX writes (once per test process).
inline const std::filesystem::path& oracleOutput() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path oracle =
        std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "KitLocalLMTensorsTests" / "oracle";
    if (!std::filesystem::exists(oracle / "node_modules" / "@frost-beta" / "mlx")) {
      ADD_FAILURE() << "the MLX oracle is not installed in " << oracle << " (run scripts/setup)";
      return std::filesystem::path();
    }
    auto out = kivo::test::makeTempDirectory("mlx-oracle");
    const std::string command = "node '" + (oracle / "generate.js").string() + "' '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "the MLX oracle failed: " << command;
    return out;
  }();
  return folder;
}

}  // namespace kivo::kit_local_lm_tensors::testing
