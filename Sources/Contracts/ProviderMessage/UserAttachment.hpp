#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_message {

// An image the user attached to a message. Equal when all fields are.
struct UserImageAttachment {
  platform::foundation::UUID id;
  std::string mimeType;
  std::string base64Data;  // the image's bytes in standard base64
  std::optional<std::string> fileName{};

  friend bool operator==(const UserImageAttachment&, const UserImageAttachment&) = default;
};

// Any other file the user attached. With `textContent` it is a text file, without it a binary
// one. Equal when all fields are.
struct UserFileAttachment {
  platform::foundation::UUID id;
  std::string fileName;  // the last component of its path
  std::string mimeType;
  std::optional<std::string> base64Data{};   // the file's bytes in standard base64
  std::optional<std::string> textContent{};  // the content, when the bytes are valid UTF-8
  std::optional<std::string> localPath{};    // where the file is on this machine

  friend bool operator==(const UserFileAttachment&, const UserFileAttachment&) = default;
};

// JSON: objects keyed by the field names, "id" as upper-case UUID text; optional fields only when
// present (missing or null reads as absent); the others are required.
void to_json(nlohmann::json& value, const UserImageAttachment& attachment);
void to_json(nlohmann::ordered_json& value, const UserImageAttachment& attachment);
void from_json(const nlohmann::json& value, UserImageAttachment& attachment);
void from_json(const nlohmann::ordered_json& value, UserImageAttachment& attachment);

void to_json(nlohmann::json& value, const UserFileAttachment& attachment);
void to_json(nlohmann::ordered_json& value, const UserFileAttachment& attachment);
void from_json(const nlohmann::json& value, UserFileAttachment& attachment);
void from_json(const nlohmann::ordered_json& value, UserFileAttachment& attachment);

}  // namespace kivo::provider_message
