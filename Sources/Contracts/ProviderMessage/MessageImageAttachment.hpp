#pragma once

#include <string>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_message {

// An image a message or a tool result carries: its bytes as standard base64 text (padded, no line
// breaks; the decoded-image cache turns it back into bytes) and its MIME type.
struct MessageImageAttachment {
  std::string data;
  std::string mimeType;

  friend bool operator==(const MessageImageAttachment&, const MessageImageAttachment&) = default;
};

// JSON: {"data": text, "mimeType": text}; both always written, both required.
void to_json(nlohmann::json& value, const MessageImageAttachment& image);
void to_json(nlohmann::ordered_json& value, const MessageImageAttachment& image);
void from_json(const nlohmann::json& value, MessageImageAttachment& image);
void from_json(const nlohmann::ordered_json& value, MessageImageAttachment& image);

}  // namespace kivo::provider_message
