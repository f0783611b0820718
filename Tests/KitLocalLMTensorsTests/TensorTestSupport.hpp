/*
 * Builds small safetensors files byte by byte for the tensor tests and gives those tests a folder
 * of reference tensors. writeTensors lays out the header text and the data section, then hands
 * both to writeSafetensors, which writes the header as given, so a test can also pass a malformed
 * one. The reference folder is made on first use and shared within the process.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/TensorOracle.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_local_lm_tensors::testing {

// A safetensors file from a header text and the data section after it.
inline void writeSafetensors(const std::filesystem::path& path, const std::string& header,
                             const std::vector<std::uint8_t>& data) {
  std::ofstream file(path, std::ios::binary);
  std::uint64_t length = header.size();
  // The format opens with the header's length as eight bytes, lowest first; shifting them out
  // gives that order on every host. A length of 300 starts 2c 01.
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
    // Offsets count from the start of the data section: tensors of 8 and 4 bytes get [0,8] and
    // [8,12]. A header longer than its opening brace already has an entry and needs a comma.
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
  // A failed generator run yields an empty path, which is kept for the whole process, so callers
  // have to test for it.
  static const std::filesystem::path folder = [] {
    auto out = kivo::test::makeTempDirectory("mlx-oracle");
    if (!kivo::test::runTensorOracle("generate.js", {out.string()})) return std::filesystem::path();
    return out;
  }();
  return folder;
}

}  // namespace kivo::kit_local_lm_tensors::testing
