#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::kit_file_system {

// What WorkspaceFileReader::read found.
struct WorkspaceFileReadResult {
  enum class Kind { text, image, nonUTF8 };
  Kind kind = Kind::text;
  std::string resolvedPath;
  std::string content;                                // text: the (possibly cut) text
  bool truncated = false;                             // text: cut to the character limit
  platform::foundation::Bytes data;                   // image: the file's bytes
  std::string mimeType;                               // image: the MIME type for its extension
  std::vector<std::string> supportedImageExtensions;  // nonUTF8: the reader's extensions, ascending

  static WorkspaceFileReadResult makeText(std::string content, std::string resolvedPath, bool truncated);
  static WorkspaceFileReadResult makeImage(platform::foundation::Bytes data, std::string mimeType,
                                           std::string resolvedPath);
  static WorkspaceFileReadResult makeNonUTF8(std::string resolvedPath, std::vector<std::string> extensions);

  friend bool operator==(const WorkspaceFileReadResult&, const WorkspaceFileReadResult&) = default;
};

// Reads one workspace file: an image (by its extension) as bytes with its MIME type, any other file
// as text cut to a number of characters. Refuses missing files, directories and empty images with
// WorkspaceFileError; a file that is no valid text is the nonUTF8 result. Blocking, on the
// caller's thread; holds no shared state.
struct WorkspaceFileReader {
  std::int64_t textCharacterLimit = 0;                          // characters (grapheme clusters)
  std::map<std::string, std::string> supportedImageExtensions;  // lower-case extension without the dot → MIME type

  WorkspaceFileReadResult read(std::string_view path) const;
};

}  // namespace kivo::kit_file_system
