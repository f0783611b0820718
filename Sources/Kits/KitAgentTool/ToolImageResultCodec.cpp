/*
 * Carries text and images through a string-only channel by writing a marker and a JSON payload,
 * and reads them back. encode turns image bytes into base64 strings inside a Payload; decode
 * reverses this in stages, giving none when the marker, the JSON or the payload's shape fails.
 */
#include "KitAgentTool/ToolImageResultCodec.hpp"

#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Json/JsonCoding.hpp"

namespace kivo::kit_agent_tool {

namespace {

namespace json = platform::json;
namespace foundation = platform::foundation;
using Payload = ToolImageResultCodec::Payload;

template <typename BasicJson>
void encodeJson(BasicJson& value, const Payload::Image& image) {
  value = BasicJson::object();
  value["dataBase64"] = image.dataBase64;
  value["mimeType"] = image.mimeType;
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, Payload::Image& image) {
  image.dataBase64 = json::require<std::string>(value, "dataBase64");
  image.mimeType = json::require<std::string>(value, "mimeType");
}

template <typename BasicJson>
void encodeJson(BasicJson& value, const Payload& payload) {
  value = BasicJson::object();
  value["content"] = payload.content;
  value["images"] = payload.images;
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, Payload& payload) {
  // Image entries are strict here: one without "mimeType" fails the whole payload, unlike bad
  // base64, which costs only its own image in decode.
  payload.content = json::require<std::string>(value, "content");
  payload.images = json::require<std::vector<Payload::Image>>(value, "images");
}

}  // namespace

KIVO_JSON_CODING(Payload)
KIVO_JSON_CODING(Payload::Image)

std::string ToolImageResultCodec::encode(std::string_view content, const std::vector<ImageAttachment>& images) {
  Payload payload{.content = std::string(content)};
  payload.images.reserve(images.size());
  for (const ImageAttachment& image : images) {
    payload.images.push_back({.dataBase64 = foundation::base64Encode(image.data), .mimeType = image.mimeType});
  }
  // The writer never produces ill-formed UTF-8 (it repairs it), so a written document is usable.
  const auto text = json::tryDump(json::OrderedJson(payload));
  // The fallback carries no marker and drops the images, so a reader sees ordinary tool output.
  if (!text) return std::string(content);
  return std::string(marker) + *text;
}

std::optional<std::pair<std::string, std::vector<ImageAttachment>>> ToolImageResultCodec::decode(
    std::string_view text) {
  // Plain output is turned away here before any parsing, and the marker must be gone before the
  // rest can parse as JSON.
  if (!text.starts_with(marker)) return std::nullopt;
  const auto document = json::tryParse(text.substr(marker.size()));
  if (!document) return std::nullopt;
  Payload payload;
  try {
    payload = json::decode<Payload>(*document);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
  std::vector<ImageAttachment> images;
  images.reserve(payload.images.size());
  for (Payload::Image& image : payload.images) {
    auto data = foundation::base64Decode(image.dataBase64);
    // With three images and the second undecodable, the result holds the first and third, so
    // positions may shift.
    if (!data) continue;
    // Identifiers are drawn anew on each decode, so decoding the same text twice gives images with
    // different ones.
    images.push_back(
        {.id = foundation::UUID::random(), .data = std::move(*data), .mimeType = std::move(image.mimeType)});
  }
  return std::pair{std::move(payload.content), std::move(images)};
}

}  // namespace kivo::kit_agent_tool
