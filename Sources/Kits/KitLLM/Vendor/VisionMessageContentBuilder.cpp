/*
 * Turns a message's text and images into the JSON content of three API formats. The three content
 * methods share one course: the text part, if there is text, goes first, then one part per image
 * in the order given. They differ in key names, in how the base64 text is wrapped, and in what a
 * message without images becomes. Image bytes reach the output through one helper, which goes to
 * the shared cache.
 */
#include "KitLLM/Vendor/VisionMessageContentBuilder.hpp"

#include "KitLLM/Vendor/ImageBase64Cache.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {

namespace {

using nlohmann::json;

std::string base64Text(const MessageImage& image) {
  // Empty bytes are encoded (to the empty text) without touching the cache.
  if (image.data.empty()) return {};
  return ImageBase64Cache::shared().base64(image.data);
}

json textPart(std::string_view type, std::string_view text) { return json{{"type", type}, {"text", text}}; }

}  // namespace

std::string VisionMessageContentBuilder::dataURL(const MessageImage& image) {
  return "data:" + image.mimeType + ";base64," + base64Text(image);
}

json VisionMessageContentBuilder::openAIContent(std::string_view text, const std::vector<MessageImage>& images) {
  // Parentheses rather than braces, so the result is a JSON string and not an array holding one.
  if (images.empty()) return json(text);
  json parts = json::array();
  if (!text.empty()) parts.push_back(textPart("text", text));
  for (const MessageImage& image : images) {
    parts.push_back(json{{"type", "image_url"}, {"image_url", json{{"url", dataURL(image)}}}});
  }
  return parts;
}

json VisionMessageContentBuilder::anthropicBlocks(std::string_view text, const std::vector<MessageImage>& images) {
  // No shortcut for a missing image list here: text alone still gives a one-block array, and empty
  // text without images gives an empty array.
  json blocks = json::array();
  if (!text.empty()) blocks.push_back(textPart("text", text));
  for (const MessageImage& image : images) {
    blocks.push_back(
        json{{"type", "image"},
             {"source", json{{"type", "base64"}, {"media_type", image.mimeType}, {"data", base64Text(image)}}}});
  }
  return blocks;
}

json VisionMessageContentBuilder::responsesContent(std::string_view text, const std::vector<MessageImage>& images) {
  if (images.empty()) return json(text);
  json parts = json::array();
  if (!text.empty()) parts.push_back(textPart("input_text", text));
  for (const MessageImage& image : images) {
    parts.push_back(json{{"type", "input_image"}, {"image_url", dataURL(image)}});
  }
  return parts;
}

}  // namespace kivo::kit_llm
