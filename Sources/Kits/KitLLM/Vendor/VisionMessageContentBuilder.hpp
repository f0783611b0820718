#pragma once

// The content of a message that carries images, in the shape of each API format, with every image
// as base64 data (through the shared image base64 cache).

#include <string_view>
#include <vector>

#include "KitLLM/Records/MessageImage.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

struct VisionMessageContentBuilder {
  // Chat completions: the text itself without images; otherwise [{"type": "text", "text"} (only
  // for a non-empty text), {"type": "image_url", "image_url": {"url": data URL}} per image].
  static nlohmann::json openAIContent(std::string_view text, const std::vector<MessageImage>& images);

  // Messages format: a list of content blocks, [{"type": "text", "text"} (only for a non-empty
  // text), {"type": "image", "source": {"type": "base64", "media_type", "data"}} per image].
  static nlohmann::json anthropicBlocks(std::string_view text, const std::vector<MessageImage>& images);

  // Responses format: the text itself without images; otherwise [{"type": "input_text", "text"}
  // (only for a non-empty text), {"type": "input_image", "image_url": data URL} per image].
  static nlohmann::json responsesContent(std::string_view text, const std::vector<MessageImage>& images);

  // "data:" + MIME type + ";base64," + the base64 text.
  static std::string dataURL(const MessageImage& image);
};

}  // namespace kivo::kit_llm
