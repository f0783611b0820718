#pragma once

#include <string>

#include "Platform/Foundation/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// An image in model messages, responses and stream chunks: its bytes and MIME type. Two images are
// equal when bytes and MIME type are equal.
struct MessageImage {
  platform::foundation::Bytes data;
  std::string mimeType;  // for example "image/png"

  friend bool operator==(const MessageImage&, const MessageImage&) = default;
};

// JSON: {"data": <base64 text>, "mimeType": text}, both required.
void to_json(nlohmann::json& value, const MessageImage& image);
void to_json(nlohmann::ordered_json& value, const MessageImage& image);
void from_json(const nlohmann::json& value, MessageImage& image);
void from_json(const nlohmann::ordered_json& value, MessageImage& image);

}  // namespace kivo::kit_llm
