// A vendor's event stream through the framer twice: whole, and cut into pieces at places the input
// chooses (the first byte). Both must give the same blocks and fail at the same block; every block
// is well-formed UTF-8 without a CR, an empty line or a line end at its end, and never past the limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "KitLLM/Service/VendorAPIError.hpp"
#include "KitLLM/Wire/ServerSentEventFramer.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace {

constexpr std::size_t maxBlockBytes = 512;

struct Framed {
  std::vector<std::string> blocks;
  bool failed = false;
  bool operator==(const Framed&) const = default;
};

void check(std::string_view block) {
  if (block.size() > maxBlockBytes) std::abort();
  if (block.find('\r') != std::string_view::npos || block.find("\n\n") != std::string_view::npos) std::abort();
  if (!block.empty() && (block.back() == '\n' || block.front() == '\n')) std::abort();
  if (!kivo::platform::unicode::isValidUTF8(block)) std::abort();
}

Framed frame(std::string_view bytes, std::size_t pieceSize) {
  Framed framed;
  kivo::kit_llm::ServerSentEventFramer framer(maxBlockBytes);
  try {
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
      std::string_view piece = bytes.substr(at, pieceSize);
      while (auto block = framer.next(piece)) {
        check(*block);
        framed.blocks.emplace_back(*block);
      }
      if (!piece.empty()) std::abort();  // no block left means all of it was read
    }
    if (auto block = framer.finish()) {
      check(*block);
      framed.blocks.emplace_back(*block);
    }
  } catch (const kivo::kit_llm::VendorAPIError&) {
    framed.failed = true;
  }
  return framed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieceSize = 1 + data[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Framed whole = frame(bytes, bytes.size() + 1);
  const Framed pieces = frame(bytes, pieceSize);
  if (!(whole == pieces)) std::abort();
  return 0;
}
