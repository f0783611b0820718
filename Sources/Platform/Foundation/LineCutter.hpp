#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform::foundation {

// How a LineCutter cuts: the limit of a line and what happens at the edges of the rules.
struct LineRules {
  enum class Blank {
    empty,          // only empty lines are left out
    spacesAndTabs,  // so are lines of nothing but spaces and tabs
  };
  enum class Oversized {
    skipToLineFeed,  // the line is reported, its bytes up to the next line feed dropped, cutting goes on
    stop,            // the line is reported and nothing more is cut until reset()
  };

  std::size_t maxLineBytes;  // its line feed and one trailing carriage return not counted
  Blank skip;
  Oversized oversized;
  bool deliverLastLineAtEnd;  // finish() gives a last line that has no line feed
};

// Cuts newline-delimited text read in chunks into lines. A line ends at a line feed and loses one
// trailing carriage return; blank lines (as the rules say) are left out. Only the bytes of each new
// chunk are searched for a line feed, so a long line arriving in many reads costs no more than one
// search. A partial line that grows past the limit is reported as soon as it does, never held
// whole, so memory stays bounded whatever the input; as is a complete line over the limit. A chunk
// that ends with the end of its only line hands its buffer over to that line instead of a copy, and
// the room of a long line is given back once the line is taken. Not thread-safe.
class LineCutter {
 public:
  // One cut line, or (none) a line longer than the limit.
  using Line = std::optional<std::string>;

  explicit LineCutter(LineRules rules) : rules_(rules) {}

  // Appends `chunk` and returns every line it completes, in order.
  std::vector<Line> append(std::string_view chunk);
  // End of input: the last line without a line feed if the rules deliver it (at most one), and
  // the cutter starts afresh.
  std::vector<Line> finish();
  // Forgets the partial line and any oversized line being skipped or stopped at.
  void reset();

 private:
  // Takes the line from `start` to `end` of the buffer (a line feed or the buffer's end) into
  // `lines`, or leaves it out if it is blank.
  void take(std::vector<Line>& lines, std::size_t start, std::size_t end);
  bool isBlank(std::string_view line) const;

  // The most room kept in the buffer once it is empty again.
  static constexpr std::size_t retainedBufferBytes = 1024 * 1024;

  LineRules rules_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // no line feed before this offset of `buffer_`
  bool dropping_ = false;    // inside a line already reported as too long: skip to its line feed
  bool stopped_ = false;     // an oversized line was met under Oversized::stop
};

}  // namespace kivo::platform::foundation
