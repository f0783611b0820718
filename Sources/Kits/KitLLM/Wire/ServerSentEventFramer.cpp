#include "KitLLM/Wire/ServerSentEventFramer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/ByteScan.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_llm {

namespace {

namespace unicode = platform::unicode;
namespace scan = wire::scan;

static_assert(ServerSentEventFramer::zeroBytesAfterBlock >= StreamEventReader::zeroBytesAfterText,
              "a block is read where it stands");

}  // namespace

void ServerSentEventFramer::Block::append(std::string_view text) {
  if (capacity - size < text.size()) {
    const std::size_t grown = std::max(size + text.size(), 2 * capacity);
    auto larger = std::make_unique_for_overwrite<char[]>(grown + zeroBytesAfterBlock);
    if (size > 0) std::memcpy(larger.get(), bytes.get(), size);
    bytes = std::move(larger);
    capacity = grown;
  }
  std::memcpy(bytes.get() + size, text.data(), text.size());
  size += text.size();
}

void ServerSentEventFramer::failPastLimit() {
  line_.clear();
  lineASCII_ = true;
  block_.size = 0;
  afterCR_ = false;
  throw VendorAPIError::decodingFailed("server-sent event longer than " + std::to_string(maxBlockBytes_) + " bytes");
}

bool ServerSentEventFramer::endLine(std::string_view line, bool ascii) {
  if (line.empty()) return !block_.empty();
  if (!block_.empty()) block_.push_back('\n');
  if (ascii || StreamEventReader::isValidUTF8(line)) {
    block_.append(line);
  } else {
    block_.append(unicode::repairUTF8(line));
  }
  requireWithinLimit(block_.size);
  return false;
}

std::optional<std::string_view> ServerSentEventFramer::next(std::string_view& input) {
  if (std::exchange(blockHandedOut_, false)) releaseBlock();
  std::size_t at = 0;
  if (afterCR_ && !input.empty()) {
    afterCR_ = false;
    if (input[0] == '\n') at = 1;
  }
  if (line_.empty() && block_.empty() && at < input.size() && input[at] != '\n') {
    // The usual block: it stands whole in `input`, its lines end at single LFs and an empty line
    // follows it, so it is its bytes as they stand, copied at once rather than line by line.
    const std::string_view rest = input.substr(at);
    const scan::LineEnd end = scan::findBlockEnd(rest);
    if (end.at < rest.size() && end.at <= maxBlockBytes_ &&
        (end.ascii || StreamEventReader::isValidUTF8(rest.substr(0, end.at)))) {
      block_.append(rest.substr(0, end.at));
      input.remove_prefix(at + end.at + 2);
      return handOutBlock();
    }
  }
  // Line by line, each byte looked at once: the search for the next CR or LF tells whether the line
  // before it is ASCII as well, which spares its UTF-8 check.
  while (at < input.size()) {
    if (std::exchange(afterCR_, false) && input[at] == '\n') {
      ++at;
      continue;
    }
    const scan::LineEnd lineEnd = scan::findLineEnd(input.substr(at));
    if (at + lineEnd.at == input.size()) {
      requireWithinLimit(line_.size() + (input.size() - at));
      line_.append(input.substr(at));
      lineASCII_ = lineASCII_ && lineEnd.ascii;
      input = {};
      return std::nullopt;
    }
    const std::string_view piece = input.substr(at, lineEnd.at);
    at += lineEnd.at;
    afterCR_ = input[at] == '\r';
    ++at;
    bool completed = false;
    if (line_.empty()) {
      completed = endLine(piece, lineEnd.ascii);
    } else {
      requireWithinLimit(line_.size() + piece.size());
      line_.append(piece);
      completed = endLine(line_, lineASCII_ && lineEnd.ascii);
      line_.clear();
    }
    lineASCII_ = true;
    if (completed) {
      input.remove_prefix(at);
      return handOutBlock();
    }
  }
  input = {};
  return std::nullopt;
}

std::optional<std::string_view> ServerSentEventFramer::finish() {
  if (std::exchange(blockHandedOut_, false)) releaseBlock();
  line_.clear();
  lineASCII_ = true;
  afterCR_ = false;
  if (block_.empty()) return std::nullopt;
  return handOutBlock();
}

std::string_view ServerSentEventFramer::handOutBlock() {
  blockHandedOut_ = true;
  std::memset(block_.bytes.get() + block_.size, 0, zeroBytesAfterBlock);
  return {block_.bytes.get(), block_.size};
}

void ServerSentEventFramer::releaseBlock() {
  // Blocks of one stream are much alike, so the buffer keeps its memory for the next one; only the
  // memory of an unusually large block is given back.
  constexpr std::size_t largestKept = 64 * 1024;
  if (block_.capacity > largestKept) block_ = Block{};
  block_.size = 0;
}

}  // namespace kivo::kit_llm
