#include "KitMCP/MCPJSONValue.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_mcp {

using nlohmann::json;

namespace {

// A number as the integer it holds, when it is whole and within the signed 64-bit range.
std::optional<std::int64_t> wholeNumber(double number) {
  if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
  if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

MCPJSONValue fromUnsigned(std::uint64_t number) {
  if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return MCPJSONValue::integer(static_cast<std::int64_t>(number));
  }
  return MCPJSONValue::number(static_cast<double>(number));
}

}  // namespace

MCPJSONValue MCPValueCoding::jsonValueFromProtocolValue(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return MCPJSONValue::boolean(value.get<bool>());
    case json::value_t::number_integer:
      return MCPJSONValue::integer(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fromUnsigned(value.get<std::uint64_t>());
    case json::value_t::number_float:
      return MCPJSONValue::number(value.get<double>());
    case json::value_t::string:
      return MCPJSONValue::string(value.get<std::string>());
    case json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return MCPJSONValue::string(platform::foundation::base64Encode(
          platform::foundation::ByteView(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size())));
    }
    case json::value_t::array: {
      MCPJSONValue::Array elements;
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(jsonValueFromProtocolValue(element));
      return MCPJSONValue::array(std::move(elements));
    }
    case json::value_t::object: {
      MCPJSONValue::Object members;
      for (const auto& [key, member] : value.items()) members.emplace(key, jsonValueFromProtocolValue(member));
      return MCPJSONValue::object(std::move(members));
    }
    case json::value_t::null:
    case json::value_t::discarded:
      break;
  }
  return MCPJSONValue::null();
}

json MCPValueCoding::protocolValue(const MCPJSONValue& value) {
  switch (value.kind()) {
    case MCPJSONValue::Kind::null:
      return nullptr;
    case MCPJSONValue::Kind::boolean:
      return *value.asBool();
    case MCPJSONValue::Kind::integer:
      return *value.asInt();
    case MCPJSONValue::Kind::unsignedInteger:
      return *value.asUnsigned();
    case MCPJSONValue::Kind::number:
      return *value.asDouble();
    case MCPJSONValue::Kind::string:
      return *value.asString();
    case MCPJSONValue::Kind::array: {
      json elements = json::array();
      for (const auto& element : *value.asArray()) elements.push_back(protocolValue(element));
      return elements;
    }
    case MCPJSONValue::Kind::object: {
      json members = json::object();
      for (const auto& [key, member] : *value.asObject()) members[key] = protocolValue(member);
      return members;
    }
  }
  return nullptr;
}

json MCPValueCoding::dynamicObject(const MCPJSONValue& value) { return protocolValue(value); }

std::optional<MCPJSONValue> MCPValueCoding::jsonValueFromAny(const json* value) {
  if (value == nullptr) return MCPJSONValue::null();
  switch (value->type()) {
    case json::value_t::null:
      return MCPJSONValue::null();
    case json::value_t::boolean:
      return MCPJSONValue::boolean(value->get<bool>());
    case json::value_t::number_integer:
      return MCPJSONValue::integer(value->get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fromUnsigned(value->get<std::uint64_t>());
    case json::value_t::number_float: {
      const double number = value->get<double>();
      if (const auto whole = wholeNumber(number)) return MCPJSONValue::integer(*whole);
      return MCPJSONValue::number(number);
    }
    case json::value_t::string:
      return MCPJSONValue::string(value->get<std::string>());
    case json::value_t::array: {
      MCPJSONValue::Array elements;
      for (const auto& element : *value) {
        if (auto converted = jsonValueFromAny(&element)) elements.push_back(std::move(*converted));
      }
      return MCPJSONValue::array(std::move(elements));
    }
    case json::value_t::object: {
      MCPJSONValue::Object members;
      for (const auto& [key, member] : value->items()) {
        auto converted = jsonValueFromAny(&member);
        if (!converted) return std::nullopt;
        members.emplace(key, std::move(*converted));
      }
      return MCPJSONValue::object(std::move(members));
    }
    case json::value_t::binary:
    case json::value_t::discarded:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> MCPValueCoding::jsonString(const MCPJSONValue& value) {
  if (value.kind() != MCPJSONValue::Kind::array && value.kind() != MCPJSONValue::Kind::object) return std::nullopt;
  platform::json::DumpOptions options;
  options.escapeSlashes = true;
  return platform::json::tryDump(dynamicObject(value), options);
}

std::map<std::string, json> MCPValueCoding::protocolArguments(const std::map<std::string, json>& values) {
  std::map<std::string, json> converted;
  for (const auto& [key, value] : values) {
    if (auto member = jsonValueFromAny(&value)) converted.emplace(key, protocolValue(*member));
  }
  return converted;
}

namespace {

std::string textMember(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

const json* stringMember(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

// The number of characters (Unicode scalars) of a UTF-8 text.
std::size_t characterCount(const std::string& text) {
  std::size_t count = 0;
  for (const char byte : text) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::optional<std::string> blockText(const json& block, std::vector<MCPImageContent>& images) {
  if (!block.is_object()) return std::nullopt;
  const std::string type = textMember(block, "type");
  if (type == "text") return textMember(block, "text");
  if (type == "image") {
    images.push_back(MCPImageContent{textMember(block, "data"), textMember(block, "mimeType")});
    return std::nullopt;
  }
  if (type == "audio") {
    return "[audio " + textMember(block, "mimeType") + ", base64 " +
           std::to_string(characterCount(textMember(block, "data"))) + " bytes]";
  }
  if (type == "resource") {
    const auto found = block.find("resource");
    const json resource = found != block.end() && found->is_object() ? *found : json::object();
    if (const json* text = stringMember(resource, "text")) return text->get<std::string>();
    if (const json* blob = stringMember(resource, "blob")) {
      const json* mime = stringMember(resource, "mimeType");
      return "[binary resource " + (mime ? mime->get<std::string>() : std::string("application/octet-stream")) +
             ", base64 " + std::to_string(characterCount(blob->get<std::string>())) + " chars]";
    }
    return "[resource " + textMember(resource, "uri") + "]";
  }
  if (type == "resource_link") return "[resource " + textMember(block, "name") + ": " + textMember(block, "uri") + "]";
  return std::nullopt;
}

}  // namespace

MCPCallResult MCPContentCodec::callResult(const json& content, const json* structuredContent, bool isError) {
  MCPCallResult result;
  result.isError = isError;
  std::vector<std::string> texts;
  if (content.is_array()) {
    for (const auto& block : content) {
      if (auto text = blockText(block, result.images)) texts.push_back(std::move(*text));
    }
  }
  if (structuredContent != nullptr) {
    if (auto text = MCPValueCoding::jsonString(MCPValueCoding::jsonValueFromProtocolValue(*structuredContent))) {
      texts.push_back(std::move(*text));
    }
  }
  for (std::size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) result.text += '\n';
    result.text += texts[index];
  }
  return result;
}

}  // namespace kivo::kit_mcp
