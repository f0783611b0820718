#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_message {

// A span of a user's message text that the chat shows folded into a chip with a title. Positions
// and lengths count user-perceived characters (extended grapheme clusters), never bytes or UTF-16
// units. Identified by `start`; equal when all four fields are.
struct CollapsedContentBlock {
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::string title;
  std::optional<std::string> systemImage{};  // the chip's icon

  friend bool operator==(const CollapsedContentBlock&, const CollapsedContentBlock&) = default;
};

// JSON: {"start", "length", "title", "systemImage"}; "systemImage" only when present; reading
// requires the other three.
void to_json(nlohmann::json& value, const CollapsedContentBlock& block);
void to_json(nlohmann::ordered_json& value, const CollapsedContentBlock& block);
void from_json(const nlohmann::json& value, CollapsedContentBlock& block);
void from_json(const nlohmann::ordered_json& value, CollapsedContentBlock& block);

// A message's blocks live in its metadata under "collapsedBlocks" as the text of a JSON array of
// block objects. Nothing here fails: an entry that is missing or does not decode reads as no
// blocks, and blocks that do not fit the text are dropped.
//
// The message sender trims the composed text, rebases the composed blocks onto it, normalises them
// against the trimmed text's character count and merges the encoded entry into the new message;
// the editor decodes and normalises against the message's content. Some descriptions call these
// operations `metadata(blocks:)` (encodeCollapsedBlocks), `blocksAfterTrimming` (rebased) and
// `validBlocks` (the first step of normalized).
struct CollapsedContentBlockMetadata {
  static constexpr std::string_view collapsedBlocksKey = "collapsedBlocks";

  // Empty for an empty list (or one that cannot be written); else the one entry to merge.
  static MessageMetadata encodeCollapsedBlocks(const std::vector<CollapsedContentBlock>& blocks);
  static std::vector<CollapsedContentBlock> decodeCollapsedBlocks(const MessageMetadata& metadata);
  // decodeCollapsedBlocks, then normalized.
  static std::vector<CollapsedContentBlock> normalizedBlocks(const MessageMetadata& metadata,
                                                             std::int64_t contentLength);
  // The blocks that lie inside a text of `contentLength` characters (start >= 0, length > 0, end
  // within the text), sorted by start (equal starts keep their order), and of overlapping blocks
  // only the first; blocks that merely touch both stay.
  static std::vector<CollapsedContentBlock> normalized(std::vector<CollapsedContentBlock> blocks,
                                                       std::int64_t contentLength);
  // The blocks moved and cut to fit `untrimmedText` once white space and line breaks are trimmed
  // from both ends; blocks left with no characters are dropped. A text with nothing to trim gives
  // the blocks back unchanged, unchecked.
  static std::vector<CollapsedContentBlock> rebased(std::vector<CollapsedContentBlock> blocks,
                                                    std::string_view untrimmedText);
};

}  // namespace kivo::provider_message
