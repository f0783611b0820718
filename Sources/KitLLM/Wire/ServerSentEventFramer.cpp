#include "KitLLM/Wire/ServerSentEventFramer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/StreamEventReader.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_llm {

namespace {

namespace unicode = platform::unicode;

constexpr std::size_t none = std::string_view::npos;

}  // namespace

void ServerSentEventFramer::requireWithinLimit(std::size_t size) {
  if (size <= maxBlockBytes_) return;
  line_.clear();
  block_.clear();
  afterCR_ = false;
  throw VendorAPIError::decodingFailed("server-sent event longer than " + std::to_string(maxBlockBytes_) + " bytes");
}

std::optional<std::string> ServerSentEventFramer::endLine(std::string_view line) {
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
  if (StreamEventReader::isValidUTF8(line)) {
    block_.append(line);
  } else {
    block_.append(unicode::repairUTF8(line));
  }
  requireWithinLimit(block_.size());
  return std::nullopt;
}

std::optional<std::string> ServerSentEventFramer::next(std::string_view& input) {
  // The LF that ends the current line is searched once; a CR before it ends the line earlier.
  std::size_t lineFeed = input.data() == restData_ && input.size() == restSize_ ? restLineFeed_ : input.find('\n');
  restData_ = nullptr;
  std::size_t at = 0;
  while (at < input.size()) {
    if (std::exchange(afterCR_, false) && input[at] == '\n') {
      ++at;
      if (lineFeed < at) lineFeed = input.find('\n', at);
      continue;
    }
    const std::size_t stop = lineFeed == none ? input.size() : lineFeed;
    const auto* cr = static_cast<const char*>(std::memchr(input.data() + at, '\r', stop - at));
    std::size_t end;
    if (cr != nullptr) {
      end = static_cast<std::size_t>(cr - input.data());
      afterCR_ = true;
    } else if (lineFeed != none) {
      end = lineFeed;
    } else {
      requireWithinLimit(line_.size() + (input.size() - at));
      line_.append(input.substr(at));
      input = {};
      return std::nullopt;
    }
    const std::string_view piece = input.substr(at, end - at);
    at = end + 1;
    if (lineFeed < at) lineFeed = input.find('\n', at);
    std::optional<std::string> block;
    if (line_.empty()) {
      block = endLine(piece);
    } else {
      requireWithinLimit(line_.size() + piece.size());
      line_.append(piece);
      block = endLine(line_);
      line_.clear();
    }
    if (block) {
      input.remove_prefix(at);
      restData_ = input.data();
      restSize_ = input.size();
      restLineFeed_ = lineFeed == none ? none : lineFeed - at;
      return block;
    }
  }
  input = {};
  return std::nullopt;
}

std::optional<std::string> ServerSentEventFramer::finish() {
  line_.clear();
  afterCR_ = false;
  restData_ = nullptr;
  if (block_.empty()) return std::nullopt;
  return std::exchange(block_, std::string());
}

}  // namespace kivo::kit_llm
