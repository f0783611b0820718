#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

// An image that a tool result carries. Identified by `id`; two attachments are equal when their
// ids and MIME types are (the bytes and the file name are not compared).
struct ImageAttachment {
  platform::foundation::UUID id;
  platform::foundation::Bytes data;  // the encoded image (PNG, JPEG, ...)
  std::string mimeType;              // for example "image/png"
  std::optional<std::string> fileName;

  friend bool operator==(const ImageAttachment& lhs, const ImageAttachment& rhs) noexcept {
    return lhs.id == rhs.id && lhs.mimeType == rhs.mimeType;
  }
};

// JSON form: {"id": UUID text, "data": base64 text, "mimeType": text, "fileName": text}, the file
// name only when present; reading requires the first three (a null file name reads as absent).
void to_json(nlohmann::json& value, const ImageAttachment& image);
void to_json(nlohmann::ordered_json& value, const ImageAttachment& image);
void from_json(const nlohmann::json& value, ImageAttachment& image);
void from_json(const nlohmann::ordered_json& value, ImageAttachment& image);

// An image picked for an agent message that has not been sent yet, with the file it came from.
// Its one case is `image`. Identified by the image's id; equal when id, MIME type and bytes are
// (the file is not compared).
struct AgentPendingImageAttachment {
  struct Image {
    platform::foundation::UUID id;
    platform::foundation::Bytes data;
    std::string mimeType;
    std::filesystem::path url;
  };

  Image image;

  const platform::foundation::UUID& id() const noexcept { return image.id; }

  friend bool operator==(const AgentPendingImageAttachment& lhs, const AgentPendingImageAttachment& rhs) noexcept {
    return lhs.image.id == rhs.image.id && lhs.image.mimeType == rhs.image.mimeType && lhs.image.data == rhs.image.data;
  }
};

}  // namespace kivo::kit_agent_tool
