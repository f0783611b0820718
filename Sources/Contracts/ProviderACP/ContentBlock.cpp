/*
 * Converts content blocks, with their annotations and embedded resources, to and from JSON.
 * Writing visits the variant, and the alternative held decides both the "type" text and the keys
 * beside it. Reading goes the other way: the "type" text picks the alternative to build. The two
 * sides share no table, so a new kind of block needs an overload in the writer and a matching
 * branch in the reader.
 */
#include "ProviderACP/ContentBlock.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

namespace {

using wire::getOptional;
using wire::Json;
using wire::require;
using wire::setOptional;

// Holds a reference to the caller's JSON object and fills it in place, so it must not outlive that
// object. std::visit needs an overload for every alternative, so a variant added without one does
// not compile.
struct BlockWriter {
  Json& json;
  void operator()(const ContentBlock::Text& block) const {
    json["type"] = "text";
    json["text"] = block.text;
    setOptional(json, "annotations", block.annotations);
  }
  void operator()(const ContentBlock::Image& block) const {
    json["type"] = "image";
    json["mimeType"] = block.mimeType;
    json["data"] = block.data;
    setOptional(json, "uri", block.uri);
    setOptional(json, "annotations", block.annotations);
  }
  void operator()(const ContentBlock::Audio& block) const {
    json["type"] = "audio";
    json["mimeType"] = block.mimeType;
    json["data"] = block.data;
    setOptional(json, "annotations", block.annotations);
  }
  void operator()(const ContentBlock::Resource& block) const {
    json["type"] = "resource";
    json["resource"] = block.resource;
    setOptional(json, "annotations", block.annotations);
  }
  void operator()(const ContentBlock::ResourceLink& block) const {
    json["type"] = "resource_link";
    json["uri"] = block.uri;
    json["name"] = block.name;
    setOptional(json, "mimeType", block.mimeType);
    setOptional(json, "title", block.title);
    setOptional(json, "description", block.description);
    setOptional(json, "size", block.size);
    setOptional(json, "annotations", block.annotations);
  }
};

}  // namespace

void to_json(Json& json, const Annotations& value) {
  // Needed even though both fields are optional: a default JSON value is null, and with both
  // fields absent nothing else would turn it into an object.
  json = Json::object();
  setOptional(json, "audience", value.audience);
  setOptional(json, "priority", value.priority);
}

void from_json(const Json& json, Annotations& value) {
  value.audience = getOptional<std::vector<std::string>>(json, "audience");
  value.priority = wire::optionalNumber(json, "priority");
}

void to_json(Json& json, const EmbeddedResource& value) {
  json = Json::object();
  json["uri"] = value.uri;
  setOptional(json, "text", value.text);
  setOptional(json, "blob", value.blob);
  setOptional(json, "mimeType", value.mimeType);
}

void from_json(const Json& json, EmbeddedResource& value) {
  value.uri = require<std::string>(json, "uri");
  value.text = getOptional<std::string>(json, "text");
  value.blob = getOptional<std::string>(json, "blob");
  value.mimeType = getOptional<std::string>(json, "mimeType");
}

void to_json(Json& json, const ContentBlock& value) {
  json = Json::object();
  std::visit(BlockWriter{json}, value.value);
}

// Each branch builds its block completely before assigning it, so a failed read leaves the old
// value in place.
void from_json(const Json& json, ContentBlock& value) {
  const auto type = require<std::string>(json, "type");
  // Read once for all types and moved into the block; only one branch runs, so it is moved at most
  // once.
  auto annotations = getOptional<Annotations>(json, "annotations");
  if (type == "text") {
    value.value = ContentBlock::Text{require<std::string>(json, "text"), std::move(annotations)};
  } else if (type == "image") {
    // Elements of a braced list are evaluated left to right, so an image lacking both required
    // keys fails on "mimeType", not "data".
    value.value = ContentBlock::Image{require<std::string>(json, "mimeType"), require<std::string>(json, "data"),
                                      getOptional<std::string>(json, "uri"), std::move(annotations)};
  } else if (type == "audio") {
    value.value = ContentBlock::Audio{require<std::string>(json, "mimeType"), require<std::string>(json, "data"),
                                      std::move(annotations)};
  } else if (type == "resource") {
    value.value = ContentBlock::Resource{require<EmbeddedResource>(json, "resource"), std::move(annotations)};
  } else if (type == "resource_link") {
    ContentBlock::ResourceLink link;
    link.uri = require<std::string>(json, "uri");
    link.name = require<std::string>(json, "name");
    link.mimeType = getOptional<std::string>(json, "mimeType");
    link.title = getOptional<std::string>(json, "title");
    link.description = getOptional<std::string>(json, "description");
    link.size = getOptional<std::int64_t>(json, "size");
    link.annotations = std::move(annotations);
    value.value = std::move(link);
  } else {
    // Type names match exactly, so "Text" or "resource-link" ends here.
    wire::failUnknownTag("未知 ContentBlock type：", type);
  }
}

}  // namespace kivo::provider_acp
