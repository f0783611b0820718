#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::platform::pasteboard {

// The process's copy-and-paste board: typed items that the last writer put there. The headless
// server has no system clipboard, so the board lives in the process; a desktop host hands its
// contents to the system clipboard and back. Any thread.
class Pasteboard {
 public:
  // Plain UTF-8 text.
  static constexpr std::string_view stringType = "text/plain;charset=utf-8";

  // The board every copy command writes to.
  static Pasteboard& general();

  // Removes every item and starts a new generation; returns the new change count.
  std::int64_t clearContents();
  // Puts the text under the type, replacing what was there; true when written.
  bool setString(std::string text, std::string_view type);
  std::optional<std::string> string(std::string_view type) const;
  // Raised by every clearContents(), so that a reader tells one writer's contents from the next.
  std::int64_t changeCount() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
  std::int64_t changeCount_ = 0;
};

}  // namespace kivo::platform::pasteboard
