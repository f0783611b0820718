#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"
#include "Platform/Json/Value.hpp"

namespace kivo::kit_mcp {

// The integration's own closed JSON value. Integers and doubles are distinct cases (int 1 is not
// double 1.0, nor is bool true); objects compare as maps, whatever the order their members came in;
// the hash agrees. Its kind `unsignedInteger` never comes out of this module's readers, which read a
// whole number above the signed 64-bit range as a double.
using MCPJSONValue = platform::json::Value;

// Conversions between the integration's value, the client's protocol value and the tool layer's
// dynamic value. The client and the tool layer both use the platform's JSON tree; they differ in
// what a binary value means: the client's binary kind (bytes a server sent) reads as its base64
// text, while raw bytes among tool arguments are not JSON and refuse conversion.
struct MCPValueCoding {
  MCPValueCoding() = delete;

  static MCPJSONValue jsonValueFromProtocolValue(const nlohmann::json& value);
  static nlohmann::json protocolValue(const MCPJSONValue& value);
  static nlohmann::json dynamicObject(const MCPJSONValue& value);
  // Nothing when the value (or a member of an object anywhere inside it) cannot be represented; an
  // element of an array that cannot be represented is left out. A null pointer is null.
  static std::optional<MCPJSONValue> jsonValueFromAny(const nlohmann::json* value);
  // Compact text with sorted keys and "/" as "\/"; nothing unless the top is an array or an object
  // and every number is finite.
  static std::optional<std::string> jsonString(const MCPJSONValue& value);
  // Entries whose value cannot be represented are left out.
  static std::map<std::string, nlohmann::json> protocolArguments(const std::map<std::string, nlohmann::json>& values);
};

struct MCPImageContent {
  std::string base64Data;
  std::string mimeType;
  friend bool operator==(const MCPImageContent&, const MCPImageContent&) = default;
};

// A tools/call result as the model gets it: one text and the images.
struct MCPCallResult {
  std::string text;
  std::vector<MCPImageContent> images;
  bool isError = false;
  friend bool operator==(const MCPCallResult&, const MCPCallResult&) = default;
};

struct MCPContentCodec {
  MCPContentCodec() = delete;

  // `content` is the result's content array (anything else counts as no blocks); `structuredContent`
  // may be null.
  static MCPCallResult callResult(const nlohmann::json& content, const nlohmann::json* structuredContent, bool isError);
};

}  // namespace kivo::kit_mcp
