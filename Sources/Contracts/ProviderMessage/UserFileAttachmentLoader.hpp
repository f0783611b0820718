#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "ProviderMessage/UserAttachment.hpp"

namespace kivo::provider_message {

struct UserFileAttachmentLoader {
  // Reads the whole file into a new attachment with a fresh id: its name, the MIME type of its
  // extension, the bytes in base64 (every file, text files included; no size limit), the content
  // as text when the bytes are valid UTF-8, and its path. Throws std::filesystem::filesystem_error
  // when the file cannot be read.
  static UserFileAttachment load(const std::filesystem::path& file);

  // The MIME type of a file name extension (any letter case, without the dot);
  // "application/octet-stream" for an unknown or empty one.
  static std::string mimeType(std::string_view fileExtension);
};

}  // namespace kivo::provider_message
