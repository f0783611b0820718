#pragma once

#include <filesystem>
#include <string>

namespace kivo::kit_file_tree::detail {

// The last component of a path as a URL names it: "b" for "/a/b/" as for "/a/b".
inline std::string lastPathComponent(const std::filesystem::path& url) {
  auto text = url.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return std::filesystem::path(text).filename().string();
}

}  // namespace kivo::kit_file_tree::detail
