#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_mcp {

// The integration's own closed JSON value. Integers and doubles are distinct cases (int 1 is not
// double 1.0, nor is bool true); objects compare as maps, whatever the order their members came in.
class MCPJSONValue {
 public:
  using Array = std::vector<MCPJSONValue>;
  using Object = std::map<std::string, MCPJSONValue>;
  enum class Kind { null, boolean, integer, number, string, array, object };

  MCPJSONValue() = default;  // null
  static MCPJSONValue null() { return {}; }
  static MCPJSONValue boolean(bool value) { return MCPJSONValue(Storage(std::in_place_index<1>, value)); }
  static MCPJSONValue integer(std::int64_t value) { return MCPJSONValue(Storage(std::in_place_index<2>, value)); }
  static MCPJSONValue number(double value) { return MCPJSONValue(Storage(std::in_place_index<3>, value)); }
  static MCPJSONValue string(std::string value) {
    return MCPJSONValue(Storage(std::in_place_index<4>, std::move(value)));
  }
  static MCPJSONValue array(Array value) { return MCPJSONValue(Storage(std::in_place_index<5>, std::move(value))); }
  static MCPJSONValue object(Object value) { return MCPJSONValue(Storage(std::in_place_index<6>, std::move(value))); }

  Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }
  const bool* asBool() const noexcept { return std::get_if<1>(&storage_); }
  const std::int64_t* asInt() const noexcept { return std::get_if<2>(&storage_); }
  const double* asDouble() const noexcept { return std::get_if<3>(&storage_); }
  const std::string* asString() const noexcept { return std::get_if<4>(&storage_); }
  const Array* asArray() const noexcept { return std::get_if<5>(&storage_); }
  const Object* asObject() const noexcept { return std::get_if<6>(&storage_); }

  friend bool operator==(const MCPJSONValue&, const MCPJSONValue&) = default;

  // Consistent with ==: the case, then the payload (-0.0 as 0.0).
  std::size_t hash() const noexcept;

 private:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object>;
  explicit MCPJSONValue(Storage storage) : storage_(std::move(storage)) {}
  Storage storage_;
};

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

template <>
struct std::hash<kivo::kit_mcp::MCPJSONValue> {
  std::size_t operator()(const kivo::kit_mcp::MCPJSONValue& value) const noexcept { return value.hash(); }
};
