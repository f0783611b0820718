#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_acp {

// Optional hints on a block. A value with both fields absent is still present (written as {}).
struct Annotations {
  std::optional<std::vector<std::string>> audience{};
  std::optional<double> priority{};
  friend bool operator==(const Annotations&, const Annotations&) = default;
};

// A resource carried inside a block. `text` and `blob` are independent: either, both or neither.
struct EmbeddedResource {
  std::string uri;
  std::optional<std::string> text{};
  std::optional<std::string> blob{};
  std::optional<std::string> mimeType{};
  friend bool operator==(const EmbeddedResource&, const EmbeddedResource&) = default;
};

// One piece of content: a prompt element, the payload of a message chunk, or the payload of a
// tool call's content item. `data` of images and audio is carried exactly as received.
//
// JSON: "type" ("text", "image", "audio", "resource", "resource_link") beside the variant's keys;
// optional fields only when present. Reading takes "type" first (required), then "annotations"
// (so a malformed one fails whatever the type), then the variant's keys; an unknown type fails
// with "未知 ContentBlock type：" followed by the type text. Keys the variant does not read are
// ignored.
struct ContentBlock {
  struct Text {
    std::string text;
    std::optional<Annotations> annotations{};
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Image {
    std::string mimeType;
    std::string data;
    std::optional<std::string> uri{};
    std::optional<Annotations> annotations{};
    friend bool operator==(const Image&, const Image&) = default;
  };
  struct Audio {
    std::string mimeType;
    std::string data;
    std::optional<Annotations> annotations{};
    friend bool operator==(const Audio&, const Audio&) = default;
  };
  struct Resource {
    EmbeddedResource resource;
    std::optional<Annotations> annotations{};
    friend bool operator==(const Resource&, const Resource&) = default;
  };
  struct ResourceLink {
    std::string uri;
    std::string name;
    std::optional<std::string> mimeType{};
    std::optional<std::string> title{};
    std::optional<std::string> description{};
    std::optional<std::int64_t> size{};
    std::optional<Annotations> annotations{};
    friend bool operator==(const ResourceLink&, const ResourceLink&) = default;
  };

  std::variant<Text, Image, Audio, Resource, ResourceLink> value{Text{}};

  // A text block without annotations: every block the server builds itself.
  static ContentBlock text(std::string text) { return {Text{std::move(text)}}; }

  const Text* asText() const noexcept { return std::get_if<Text>(&value); }
  const Image* asImage() const noexcept { return std::get_if<Image>(&value); }
  const Audio* asAudio() const noexcept { return std::get_if<Audio>(&value); }
  const Resource* asResource() const noexcept { return std::get_if<Resource>(&value); }
  const ResourceLink* asResourceLink() const noexcept { return std::get_if<ResourceLink>(&value); }

  friend bool operator==(const ContentBlock&, const ContentBlock&) = default;
};

void to_json(nlohmann::json& json, const Annotations& value);
void from_json(const nlohmann::json& json, Annotations& value);
void to_json(nlohmann::json& json, const EmbeddedResource& value);
void from_json(const nlohmann::json& json, EmbeddedResource& value);
void to_json(nlohmann::json& json, const ContentBlock& value);
void from_json(const nlohmann::json& json, ContentBlock& value);

}  // namespace kivo::provider_acp
