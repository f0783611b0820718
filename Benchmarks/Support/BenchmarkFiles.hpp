#pragma once

#include <cstdio>
#include <filesystem>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::benchmarks {

// The id of the n-th record of a benchmark ("00000000-0000-4000-8000-" and n in 12 digits).
inline platform::foundation::UUID idFor(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *platform::foundation::UUID::parse(text);
}

// An empty directory of that name for one benchmark's files, in the private temporary directory.
inline std::filesystem::path freshDirectory(const char* name) {
  const std::filesystem::path directory = platform::paths::temporaryDirectory() / "kivo-benchmarks" / name;
  std::filesystem::remove_all(directory);
  return directory;
}

}  // namespace kivo::benchmarks
