#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::kit_shell {

// Turns byte chunks into UTF-8 text without splitting a character across chunks. Between feeds it
// keeps at most the first bytes of one unfinished sequence. A byte that cannot start or continue a
// valid sequence becomes one U+FFFD and decoding goes on from the next byte, so no well-formed
// character after a broken one is ever lost. Thread-safe.
class StreamingUTF8Decoder {
 public:
  // Decodes what the chunk completes; nothing when that is no text.
  std::optional<std::string> feed(platform::foundation::ByteView chunk);
  // Decodes what is left at the end of the stream: an unfinished sequence gives one U+FFFD.
  std::optional<std::string> flush();

 private:
  std::optional<std::string> decode(bool final);  // under the lock

  std::mutex lock_;
  std::string pending_;
};

}  // namespace kivo::kit_shell
