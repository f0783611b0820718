/*
 * Turns the folded spans of a message into metadata text and back, and fits them to the text they
 * belong to. Decoding takes whatever numbers the JSON holds; range checks come later, in
 * normalized. When a message is sent, rebased runs first, while positions still refer to the
 * untrimmed text, and normalized follows with the trimmed length. Arithmetic on positions not yet
 * checked therefore has to cope with any 64-bit value.
 */
#include "ProviderMessage/CollapsedContentBlock.hpp"

#include <algorithm>
#include <limits>

#include "Platform/Json/JsonCoding.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_message {

namespace {

namespace json = platform::json;
namespace unicode = platform::unicode;

std::int64_t saturating(std::int64_t lhs, std::int64_t rhs, bool subtract) {
  std::int64_t result = 0;
  const bool overflowed =
      subtract ? __builtin_sub_overflow(lhs, rhs, &result) : __builtin_add_overflow(lhs, rhs, &result);
  if (!overflowed) return result;
  // The sign of rhs alone gives the direction: adding a positive or subtracting a negative number
  // can overflow upwards only. The smallest value minus 1 stays the smallest value.
  const bool upwards = subtract ? rhs < 0 : rhs > 0;
  return upwards ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t characterCount(std::string_view text) { return static_cast<std::int64_t>(unicode::graphemeCount(text)); }

// Characters at the start of the text whose first scalar is white space or a line break.
std::int64_t leadingBlankCharacters(std::string_view text) {
  const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(text);
  std::int64_t count = 0;
  // The last boundary is the end of the text and starts no character, hence index + 1. For two
  // spaces and "hi" the boundaries are 0, 1, 2, 3, 4 and the count is 2.
  for (std::size_t index = 0; index + 1 < boundaries.size(); ++index) {
    if (!unicode::isWhitespaceOrNewline(unicode::decodeUTF8(text, boundaries[index]).value)) break;
    ++count;
  }
  return count;
}

// With ordered_json the keys are written in the order assigned here; the plain json class sorts
// them.
template <typename BasicJson>
void encodeJson(BasicJson& value, const CollapsedContentBlock& block) {
  value = BasicJson::object();
  value["start"] = block.start;
  value["length"] = block.length;
  value["title"] = block.title;
  json::setOptional(value, "systemImage", block.systemImage);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, CollapsedContentBlock& block) {
  // Filled on the side, so a missing key that throws halfway leaves the caller's block untouched.
  CollapsedContentBlock decoded;
  decoded.start = json::require<std::int64_t>(value, "start");
  decoded.length = json::require<std::int64_t>(value, "length");
  decoded.title = json::require<std::string>(value, "title");
  decoded.systemImage = json::getOptional<std::string>(value, "systemImage");
  block = std::move(decoded);
}

}  // namespace

KIVO_JSON_CODING(CollapsedContentBlock)

MessageMetadata CollapsedContentBlockMetadata::encodeCollapsedBlocks(const std::vector<CollapsedContentBlock>& blocks) {
  if (blocks.empty()) return {};
  const std::optional<std::string> text = json::tryDump(json::Json(blocks));
  if (!text) return {};
  return {{std::string(collapsedBlocksKey), *text}};
}

std::vector<CollapsedContentBlock> CollapsedContentBlockMetadata::decodeCollapsedBlocks(
    const MessageMetadata& metadata) {
  const auto entry = metadata.find(std::string(collapsedBlocksKey));
  if (entry == metadata.end()) return {};
  const std::optional<json::Json> parsed = json::tryParse(entry->second);
  if (!parsed) return {};
  try {
    // The list decodes as a whole: a single block without a title makes the message read as having
    // no blocks.
    return json::decode<std::vector<CollapsedContentBlock>>(*parsed);
  } catch (const json::JsonError&) {
    return {};
  }
}

std::vector<CollapsedContentBlock> CollapsedContentBlockMetadata::normalizedBlocks(const MessageMetadata& metadata,
                                                                                   std::int64_t contentLength) {
  return normalized(decodeCollapsedBlocks(metadata), contentLength);
}

std::vector<CollapsedContentBlock> CollapsedContentBlockMetadata::normalized(std::vector<CollapsedContentBlock> blocks,
                                                                             std::int64_t contentLength) {
  // Written so that no sum can overflow: start <= contentLength makes contentLength - start exact.
  std::erase_if(blocks, [&](const CollapsedContentBlock& block) {
    return block.start < 0 || block.length <= 0 || block.start > contentLength ||
           block.length > contentLength - block.start;
  });
  std::stable_sort(
      blocks.begin(), blocks.end(),
      [](const CollapsedContentBlock& lhs, const CollapsedContentBlock& rhs) { return lhs.start < rhs.start; });
  std::vector<CollapsedContentBlock> kept;
  std::int64_t endMark = -1;
  for (CollapsedContentBlock& block : blocks) {
    // endMark is the end of the last kept block. With (start, length) pairs (0, 4), (2, 3), (4, 6)
    // the second starts before 4 and goes, the third starts at 4 and stays.
    if (block.start < endMark) continue;
    endMark = block.start + block.length;
    kept.push_back(std::move(block));
  }
  return kept;
}

std::vector<CollapsedContentBlock> CollapsedContentBlockMetadata::rebased(std::vector<CollapsedContentBlock> blocks,
                                                                          std::string_view untrimmedText) {
  const std::int64_t leading = leadingBlankCharacters(untrimmedText);
  const std::int64_t trimmedCount = characterCount(unicode::trimWhitespaceAndNewlines(untrimmedText));
  if (leading == 0 && trimmedCount == characterCount(untrimmedText)) return blocks;
  std::vector<CollapsedContentBlock> moved;
  for (CollapsedContentBlock& block : blocks) {
    const std::int64_t start = saturating(block.start, leading, true);
    // The end comes from the unclipped start, or characters cut at the front would be added back
    // at the end. With 2 leading blanks and 5 trimmed characters, a block at 1 of length 4 spans
    // -1 to 3 and is cut to 0 to 3.
    const std::int64_t end = saturating(start, block.length, false);
    const std::int64_t clippedStart = std::max<std::int64_t>(start, 0);
    const std::int64_t clippedEnd = std::min(end, trimmedCount);
    if (clippedStart >= clippedEnd) continue;
    block.start = clippedStart;
    block.length = clippedEnd - clippedStart;
    moved.push_back(std::move(block));
  }
  return moved;
}

}  // namespace kivo::provider_message
