#include "KitAgentTool/ImageAttachment.hpp"

#include "Platform/Json/JsonCoding.hpp"

namespace kivo::kit_agent_tool {

namespace {

using platform::foundation::Bytes;
using platform::foundation::UUID;
namespace json = platform::json;

template <typename BasicJson>
void encodeJson(BasicJson& value, const ImageAttachment& image) {
  value = BasicJson::object();
  value["id"] = image.id;
  value["data"] = image.data;
  value["mimeType"] = image.mimeType;
  json::setOptional(value, "fileName", image.fileName);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, ImageAttachment& image) {
  image.id = json::require<UUID>(value, "id");
  image.data = json::require<Bytes>(value, "data");
  image.mimeType = json::require<std::string>(value, "mimeType");
  image.fileName = json::getOptional<std::string>(value, "fileName");
}

}  // namespace

KIVO_JSON_CODING(ImageAttachment)

}  // namespace kivo::kit_agent_tool
