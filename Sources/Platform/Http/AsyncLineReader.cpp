#include "Platform/Http/AsyncLineReader.hpp"

#include <utility>

namespace kivo::platform::http {

AsyncLineReader::AsyncLineReader(AsyncByteStream stream) : stream_(std::move(stream)) {}

async::Task<std::optional<std::string>> AsyncLineReader::nextLine() {
  std::size_t scanFrom = start_;
  for (;;) {
    if (const auto lf = pending_.find('\n', scanFrom); lf != std::string::npos) {
      std::string line = pending_.substr(start_, lf - start_);
      start_ = lf + 1;
      co_return line;
    }
    if (ended_) co_return std::nullopt;
    // Drop what was read before appending, so the buffer holds at most one partial line and a chunk.
    pending_.erase(0, start_);
    start_ = 0;
    scanFrom = pending_.size();
    auto chunk = co_await stream_.next();
    if (!chunk) {
      ended_ = true;
      co_return std::nullopt;
    }
    pending_ += *chunk;
  }
}

std::string_view AsyncLineReader::remainder() const {
  if (!ended_) return {};
  return std::string_view(pending_).substr(start_);
}

}  // namespace kivo::platform::http
