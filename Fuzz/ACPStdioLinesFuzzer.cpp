// The bytes an editor writes to the server's standard input, cut into lines by the stdio transport
// with a small line limit, against a plain reading of the same bytes: lines end at a line feed and
// lose one carriage return, blank ones (spaces and tabs only) are skipped, a line longer than the
// limit is reported once instead, and a last line without a line feed counts at end of input.
// The first input byte sets how many bytes each write to the pipe carries.

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ProviderACP/StdioTransport.hpp"

namespace {

constexpr std::size_t maxLineBytes = 32;
const std::string oversized = "<oversized>";

std::vector<std::string> expectedLines(std::string_view bytes) {
  std::vector<std::string> lines;
  const auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > maxLineBytes) {
      lines.push_back(oversized);
    } else if (line.find_first_not_of(" \t") != std::string_view::npos) {
      lines.emplace_back(line);
    }
  };
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      take(bytes);
      break;
    }
    take(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t writeSize = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  int input[2];
  if (pipe(input) != 0) std::abort();
  const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::mutex lock;
  std::condition_variable ended;
  bool eof = false;
  std::vector<std::string> lines;
  {
    kivo::provider_acp::StdioTransport transport(input[0], output, maxLineBytes);
    transport.setOnMessage([&](std::string line) {
      std::lock_guard guard(lock);
      lines.push_back(std::move(line));
    });
    transport.setOnOversizedLine([&] {
      std::lock_guard guard(lock);
      lines.push_back(oversized);
    });
    transport.setOnEOF([&] {
      std::lock_guard guard(lock);
      eof = true;
      ended.notify_all();
    });
    transport.start();
    for (std::size_t at = 0; at < bytes.size(); at += writeSize) {
      const std::string_view piece = bytes.substr(at, writeSize);
      if (write(input[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
    }
    close(input[1]);
    std::unique_lock guard(lock);
    ended.wait(guard, [&] { return eof; });
  }
  close(input[0]);
  close(output);
  if (lines != expectedLines(bytes)) std::abort();
  return 0;
}
