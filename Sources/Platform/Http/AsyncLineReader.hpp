#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Async/Task.hpp"
#include "Platform/Http/AsyncByteStream.hpp"

namespace kivo::platform::http {

// Cuts a byte stream into lines at each line feed (LF). Lines are raw bytes: no decoding, and a CR
// before the LF is kept, so the reader decides what a CR means.
class AsyncLineReader {
 public:
  explicit AsyncLineReader(AsyncByteStream stream);

  // The next line without its LF; nullopt at the end of the stream. Errors of the stream pass
  // through unchanged.
  async::Task<std::optional<std::string>> nextLine();

  // After the end: the bytes that followed the last LF (empty when the stream ended with one).
  std::string_view remainder() const;

 private:
  AsyncByteStream stream_;
  std::string pending_;
  std::size_t start_ = 0;  // where the unread part of pending_ begins
  bool ended_ = false;
};

}  // namespace kivo::platform::http
