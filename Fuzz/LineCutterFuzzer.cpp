// Bytes cut into lines by the line cutter in chunks, under both rule sets the stdio transports use
// (blank lines skipped and an oversized line skipped, the last line delivered; or only empty lines
// skipped and cutting stopped at an oversized line, the last line dropped), against a plain reading
// of the whole input. The cutter is run over the input twice, so that its end of input is seen to
// start it afresh. The first input byte sets the chunk size and the rule set.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/LineCutter.hpp"

namespace {

using kivo::platform::foundation::LineCutter;
using kivo::platform::foundation::LineRules;

constexpr std::size_t maxLineBytes = 16;
const std::string oversized = "<oversized>";

std::vector<std::string> expectedLines(const LineRules& rules, std::string_view bytes) {
  std::vector<std::string> lines;
  const auto blank = [&](std::string_view line) {
    return rules.skip == LineRules::Blank::empty ? line.empty()
                                                 : line.find_first_not_of(" \t") == std::string_view::npos;
  };
  // False once cutting stops.
  const auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > maxLineBytes) {
      lines.push_back(oversized);
      return rules.oversized == LineRules::Oversized::skipToLineFeed;
    }
    if (!blank(line)) lines.emplace_back(line);
    return true;
  };
  for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
    if (!take(bytes.substr(0, end))) return lines;
    bytes.remove_prefix(end + 1);
  }
  if (bytes.size() > maxLineBytes + 1) {
    lines.push_back(oversized);  // reported before its end, whatever becomes of it
  } else if (!bytes.empty() && rules.deliverLastLineAtEnd) {
    take(bytes);
  }
  return lines;
}

void collect(std::vector<std::string>& into, std::vector<LineCutter::Line> lines) {
  for (auto& line : lines) into.push_back(line ? std::move(*line) : oversized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunkSize = 1 + data[0] % 64;
  const LineRules rules =
      data[0] & 0x80
          ? LineRules{maxLineBytes, LineRules::Blank::empty, LineRules::Oversized::stop, false}
          : LineRules{maxLineBytes, LineRules::Blank::spacesAndTabs, LineRules::Oversized::skipToLineFeed, true};
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto expected = expectedLines(rules, bytes);
  LineCutter cutter(rules);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += chunkSize)
      collect(lines, cutter.append(bytes.substr(at, chunkSize)));
    collect(lines, cutter.finish());
    if (lines != expected) std::abort();
  }
  return 0;
}
