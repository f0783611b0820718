/*
 * Keeps typed text in a mutex-guarded map and routes the plain-text type through the system board
 * when one is installed. Reads of that type then come from the system board alone, while other
 * types use the map.
 */
#include "Platform/Pasteboard/Pasteboard.hpp"

namespace kivo::platform::pasteboard {

Pasteboard& Pasteboard::general() {
  static Pasteboard board;
  return board;
}

std::int64_t Pasteboard::clearContents() {
  std::lock_guard guard(mutex_);
  items_.clear();
  return ++changeCount_;
}

bool Pasteboard::setString(std::string text, std::string_view type) {
  const auto system = type == stringType ? systemBoard() : nullptr;
  // Outside the lock: the desktop's clipboard may serve its event loop meanwhile.
  if (system && !system->writeString(text)) return false;
  std::lock_guard guard(mutex_);
  items_.insert_or_assign(std::string(type), std::move(text));
  return true;
}

std::optional<std::string> Pasteboard::string(std::string_view type) const {
  if (type == stringType)
    if (const auto system = systemBoard()) return system->readString();
  std::lock_guard guard(mutex_);
  const auto found = items_.find(type);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

std::int64_t Pasteboard::changeCount() const {
  std::lock_guard guard(mutex_);
  return changeCount_;
}

void Pasteboard::installSystemBoard(std::shared_ptr<SystemBoard> board) {
  std::lock_guard guard(mutex_);
  systemBoard_ = std::move(board);
}

// Returns a shared copy, so the board stays alive for a caller that uses it after the lock is
// released. It takes the mutex itself, so callers must not already hold it.
std::shared_ptr<SystemBoard> Pasteboard::systemBoard() const {
  std::lock_guard guard(mutex_);
  return systemBoard_;
}

}  // namespace kivo::platform::pasteboard
