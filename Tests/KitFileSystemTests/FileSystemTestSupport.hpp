#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "KitFileSystem/WorkspaceFileError.hpp"

namespace kivo::kit_file_system::testing {

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), {});
}

// The message of the WorkspaceFileError the call throws; a failure when it throws none.
inline std::string refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const WorkspaceFileError& error) {
    return error.message();
  }
  ADD_FAILURE() << "no WorkspaceFileError";
  return {};
}

}  // namespace kivo::kit_file_system::testing
