// A glob pattern a model passes to the listing tools, and a path: the first line of the input is the
// pattern, the rest the path. For ASCII text the matcher must agree with a plain backtracking
// reading of the same rules ("**" any run, "*" any run without "/", "?" one character but "/").

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "BuiltInFileTools/GlobPattern.hpp"

namespace {

bool reference(std::string_view pattern, std::string_view path, int& budget) {
  if (--budget < 0) return false;
  if (pattern.empty()) return path.empty();
  if (pattern.starts_with("**")) {
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (reference(pattern.substr(2), path.substr(skip), budget)) return true;
    }
    return false;
  }
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (reference(pattern.substr(1), path.substr(skip), budget)) return true;
      if (skip < path.size() && path[skip] == '/') break;
    }
    return false;
  }
  if (path.empty()) return false;
  if (pattern.front() == '?' ? path.front() == '/' : pattern.front() != path.front()) return false;
  return reference(pattern.substr(1), path.substr(1), budget);
}

bool isASCII(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view path = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const kivo::built_in_file_tools::GlobPattern glob(pattern);
  const bool matched = glob.matches(path);
  if (isASCII(input)) {
    int budget = 200'000;
    const bool expected = reference(pattern, path, budget);
    if (budget >= 0 && matched != expected) std::abort();
  }
  return 0;
}
