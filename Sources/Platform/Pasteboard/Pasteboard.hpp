#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::platform::pasteboard {

// The desktop's clipboard as a host offers it: text only. A write answers whether the clipboard
// took the text.
class SystemBoard {
 public:
  virtual ~SystemBoard() = default;
  virtual bool writeString(const std::string& text) = 0;
  virtual std::optional<std::string> readString() const = 0;
};

// The process's copy-and-paste board: typed items that the last writer put there. The headless
// server has no system clipboard, so the board lives in the process; a desktop host installs its
// clipboard on the general board, which then hands its text there and reads text back from there
// (so a paste gets what another program copied). Any thread; the system board is called on the
// caller's thread.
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

  // The desktop's clipboard behind this board's text (nullptr: the board keeps its text itself).
  void installSystemBoard(std::shared_ptr<SystemBoard> board);

 private:
  std::shared_ptr<SystemBoard> systemBoard() const;

  mutable std::mutex mutex_;
  std::shared_ptr<SystemBoard> systemBoard_;
  std::map<std::string, std::string, std::less<>> items_;
  std::int64_t changeCount_ = 0;
};

}  // namespace kivo::platform::pasteboard
