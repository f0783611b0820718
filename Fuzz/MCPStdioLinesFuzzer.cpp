// The bytes an MCP server writes to its standard output, cut into messages by the stdio transport
// against a plain reading: a message ends at a line feed and loses one carriage return, empty lines
// are skipped, and bytes after the last line feed are not a message. The first input byte sets how
// many bytes each write to the pipe carries.

#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KitMCP/MCPStdioTransport.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace {

std::vector<std::string> expectedMessages(std::string_view bytes) {
  std::vector<std::string> messages;
  for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) messages.emplace_back(line);
    bytes.remove_prefix(end + 1);
  }
  return messages;
}

template <class T>
void run(kivo::platform::async::Task<T> task) {
  auto executor = kivo::platform::async::ManualExecutor::make();
  auto handle = kivo::platform::async::spawnOn(executor, std::move(task));
  executor->runUntilIdle();
  handle.result();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t writeSize = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  int fromServer[2];
  int toServer[2];
  if (pipe(fromServer) != 0 || pipe(toServer) != 0) std::abort();
  std::mutex lock;
  std::condition_variable ended;
  bool closed = false;
  std::vector<std::string> messages;
  {
    kivo::kit_mcp::MCPStdioTransport transport(fromServer[0], toServer[1]);
    run(transport.open(
        [&](std::string message) {
          std::lock_guard guard(lock);
          messages.push_back(std::move(message));
        },
        [&](std::string) {
          std::lock_guard guard(lock);
          closed = true;
          ended.notify_all();
        }));
    for (std::size_t at = 0; at < bytes.size(); at += writeSize) {
      const std::string_view piece = bytes.substr(at, writeSize);
      if (write(fromServer[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
    }
    close(fromServer[1]);
    std::unique_lock guard(lock);
    ended.wait(guard, [&] { return closed; });
    guard.unlock();
    run(transport.close());
  }
  for (const int fd : {fromServer[0], toServer[0], toServer[1]}) close(fd);
  if (messages != expectedMessages(bytes)) std::abort();
  return 0;
}
