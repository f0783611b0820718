#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::kit_llm {

// Cuts the bytes of a server-sent-event stream into event blocks while they arrive. A block is the
// text of one event: its non-empty lines without their line ends, joined by one LF, with no LF at
// the end. CR LF, LF and a lone CR each end a line (a CR at the end of one piece of input and an LF
// at the start of the next are one line end); an empty line closes a block. The bytes are read as
// UTF-8: each ill-formed sequence becomes U+FFFD, and a sequence split between two pieces of input
// is joined first. Field names are not interpreted: "data:", "event:" and comment lines are handed
// on as they stand.
//
// Only the unfinished line and block are held, never the whole stream, and neither may grow past
// `maxBlockBytes`: a longer one fails with VendorAPIError::decodingFailed as soon as it does.
class ServerSentEventFramer {
 public:
  static constexpr std::size_t defaultMaxBlockBytes = 16 * 1024 * 1024;
  // In the framer's buffer a block handed out is followed by this many zero bytes, so that a reader
  // that looks sixteen bytes at a time and stops at a zero byte can read it where it stands.
  static constexpr std::size_t zeroBytesAfterBlock = 32;

  explicit ServerSentEventFramer(std::size_t maxBlockBytes = defaultMaxBlockBytes) : maxBlockBytes_(maxBlockBytes) {}

  // Reads `input` from its start up to the line that completes a block and returns that block,
  // leaving the unread rest in `input`. Reads all of `input` and returns nothing when no block was
  // completed in it. The block is a view into the framer's own buffer, valid until its next call:
  // the buffer keeps its memory from block to block, so framing allocates nothing once it has grown
  // to the size of the stream's blocks. The block is followed by zeroBytesAfterBlock zero bytes.
  std::optional<std::string_view> next(std::string_view& input);

  // At the end of the bytes: the block that no empty line closed, if any, a view as `next` answers.
  // Bytes after the last line end are dropped.
  std::optional<std::string_view> finish();

 private:
  // `ascii`: every byte of `line` is ASCII (else its UTF-8 is checked). True when the line was the
  // empty one that completes the block in block_.
  bool endLine(std::string_view line, bool ascii);
  // Fails when a line or block of `size` bytes would pass the limit; the framer is then empty.
  void requireWithinLimit(std::size_t size) {
    if (size > maxBlockBytes_) failPastLimit();
  }
  // Empties the framer and fails.
  [[noreturn]] void failPastLimit();
  // Empties block_ once the caller is done with the block handed out.
  void releaseBlock();
  // The block in block_, its zero bytes written after it.
  std::string_view handOutBlock();

  // The bytes of a block, with room for the zero bytes after them.
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;  // of `bytes`, the zero bytes' room not counted

    bool empty() const { return size == 0; }
    void append(std::string_view text);
    void push_back(char byte) {
      if (size == capacity) {
        append(std::string_view(&byte, 1));
      } else {
        bytes[size++] = byte;
      }
    }
  };

  std::size_t maxBlockBytes_;
  std::string line_;  // the raw bytes of the unfinished line
  Block block_;       // the block so far, or the one handed out last (then blockHandedOut_)
  bool blockHandedOut_ = false;
  bool lineASCII_ = true;  // every byte of line_ is ASCII
  bool afterCR_ = false;   // the last line ended at a CR: an LF right after it belongs to that line end
};

}  // namespace kivo::kit_llm
