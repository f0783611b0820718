#include "KitLLM/Wire/ServerSentEventFramer.hpp"

#include <algorithm>
#include <utility>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/ByteScan.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_llm {

namespace {

namespace unicode = platform::unicode;
namespace scan = wire::scan;

}  // namespace

void ServerSentEventFramer::requireWithinLimit(std::size_t size) {
  if (size <= maxBlockBytes_) return;
  line_.clear();
  lineASCII_ = true;
  block_.clear();
  afterCR_ = false;
  throw VendorAPIError::decodingFailed("server-sent event longer than " + std::to_string(maxBlockBytes_) + " bytes");
}

std::optional<std::string> ServerSentEventFramer::endLine(std::string_view line, bool ascii) {
  if (line.empty()) {
    if (block_.empty()) return std::nullopt;
    lastBlockSize_ = block_.size();
    return std::exchange(block_, std::string());
  }
  if (block_.empty()) {
    // Blocks of one stream are much alike: room for one like the last (if that was not a large one)
    // spares growing it line by line.
    constexpr std::size_t largestReserved = 16 * 1024;
    block_.reserve(std::max(line.size(), std::min(lastBlockSize_, largestReserved)));
  } else {
    block_.push_back('\n');
  }
  if (ascii || StreamEventReader::isValidUTF8(line)) {
    block_.append(line);
  } else {
    block_.append(unicode::repairUTF8(line));
  }
  requireWithinLimit(block_.size());
  return std::nullopt;
}

std::optional<std::string> ServerSentEventFramer::next(std::string_view& input) {
  // Each byte is looked at once: the search for the next CR or LF tells whether the line before it
  // is ASCII as well, which spares its UTF-8 check.
  std::size_t at = 0;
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
    std::optional<std::string> block;
    if (line_.empty()) {
      block = endLine(piece, lineEnd.ascii);
    } else {
      requireWithinLimit(line_.size() + piece.size());
      line_.append(piece);
      block = endLine(line_, lineASCII_ && lineEnd.ascii);
      line_.clear();
    }
    lineASCII_ = true;
    if (block) {
      input.remove_prefix(at);
      return block;
    }
  }
  input = {};
  return std::nullopt;
}

std::optional<std::string> ServerSentEventFramer::finish() {
  line_.clear();
  lineASCII_ = true;
  afterCR_ = false;
  if (block_.empty()) return std::nullopt;
  return std::exchange(block_, std::string());
}

}  // namespace kivo::kit_llm
