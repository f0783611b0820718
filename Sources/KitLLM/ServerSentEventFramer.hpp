#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::kit_llm {

// Cuts the bytes of a server-sent-event stream into event blocks while they arrive. A block is the
// text of one event: its non-empty lines without their line ends, joined by one LF, with no LF at
// the end. An empty line closes a block; a CR is dropped wherever it stands (so CR LF reads as LF,
// and a CR alone does not end a line). The bytes are read as UTF-8: each ill-formed sequence becomes
// U+FFFD, and a sequence split between two pieces of input is joined first. Field names are not
// interpreted: "data:", "event:" and comment lines are handed on as they stand.
//
// Only the unfinished line and block are held, never the whole stream.
class ServerSentEventFramer {
 public:
  // Reads `input` from its start up to the line that completes a block and returns that block,
  // leaving the unread rest in `input`. Reads all of `input` and returns nothing when no block was
  // completed in it.
  std::optional<std::string> next(std::string_view& input);

  // At the end of the bytes: the block that no empty line closed, if any. Bytes after the last LF
  // are dropped.
  std::optional<std::string> finish();

 private:
  std::optional<std::string> endLine(std::string_view line);

  std::string line_;   // the raw bytes of the unfinished line
  std::string block_;  // the block so far
};

}  // namespace kivo::kit_llm
