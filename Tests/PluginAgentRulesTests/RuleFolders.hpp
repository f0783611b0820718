/*
 * Helpers for tests that need files with exact bytes: both directions use binary mode, so line
 * endings written by one come back unchanged from the other.
 */
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace kivo::test {

// Writes a rule document (bytes as given), creating its folder; `age` back-dates its modification.
inline std::filesystem::path writeRule(const std::filesystem::path& directory, const std::string& name,
                                       const std::string& bytes, std::chrono::seconds age = std::chrono::seconds(0)) {
  std::filesystem::create_directories(directory);
  const auto file = directory / name;
  std::ofstream(file, std::ios::binary) << bytes;
  // The stream above is a temporary that closes at the end of its statement, so the age is
  // subtracted after the last write; a later write would reset the date.
  if (age.count() > 0) std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - age);
  return file;
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

}  // namespace kivo::test
