#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KitAgentTool/ImageAttachment.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

// Packs a tool's text output and its images into one text (for channels that carry only a
// string), and unpacks it again. A packed text is the marker followed by a compact JSON document
//   {"content": text, "images": [{"dataBase64": standard base64, "mimeType": text}, ...]}
// The images' identifiers and file names do not travel.
struct ToolImageResultCodec {
  ToolImageResultCodec() = delete;

  static constexpr std::string_view marker = "__KIVO_TOOL_IMAGE_RESULT__:";

  struct Payload {
    struct Image {
      std::string dataBase64;
      std::string mimeType;
    };
    std::string content;
    std::vector<Image> images;
  };

  // The marker and the payload's JSON (an empty image list included); the content unchanged if the
  // payload cannot be written.
  static std::string encode(std::string_view content, const std::vector<ImageAttachment>& images);

  // None unless the text begins with the marker (case-sensitive) and the rest is a payload with all
  // four keys of the right types. Images whose data is not strict standard base64 are skipped; the
  // others get new identifiers and no file name.
  static std::optional<std::pair<std::string, std::vector<ImageAttachment>>> decode(std::string_view text);
};

// JSON form of the payload (all keys required when reading).
void to_json(nlohmann::json& value, const ToolImageResultCodec::Payload& payload);
void to_json(nlohmann::ordered_json& value, const ToolImageResultCodec::Payload& payload);
void from_json(const nlohmann::json& value, ToolImageResultCodec::Payload& payload);
void from_json(const nlohmann::ordered_json& value, ToolImageResultCodec::Payload& payload);
void to_json(nlohmann::json& value, const ToolImageResultCodec::Payload::Image& image);
void to_json(nlohmann::ordered_json& value, const ToolImageResultCodec::Payload::Image& image);
void from_json(const nlohmann::json& value, ToolImageResultCodec::Payload::Image& image);
void from_json(const nlohmann::ordered_json& value, ToolImageResultCodec::Payload::Image& image);

}  // namespace kivo::kit_agent_tool
