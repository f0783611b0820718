#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo::platform::persistence {

// What kind of failure an SQLite result code stands for, as far as a store must tell them apart:
// only `corrupt` (a damaged file, or one that is not a database) may justify moving a file aside
// and rebuilding it. Every other kind leaves the file alone: `busy` and `locked` mean another
// connection or process holds it, `permission` that the system refuses access, `io` that reading
// or writing failed (disk full included).
enum class ErrorKind { corrupt, busy, locked, permission, io, constraint, other };

std::string_view toString(ErrorKind kind) noexcept;

// The kind of an SQLite result code (primary or extended).
ErrorKind classifyResultCode(int resultCode) noexcept;

// A failure reported by SQLite. `what()` is SQLite's own error text for it.
class PersistenceError : public std::runtime_error {
 public:
  PersistenceError(int resultCode, const std::string& message);

  // The extended result code.
  int resultCode() const noexcept { return resultCode_; }
  ErrorKind kind() const noexcept { return kind_; }
  bool isCorruption() const noexcept { return kind_ == ErrorKind::corrupt; }

 private:
  int resultCode_;
  ErrorKind kind_;
};

}  // namespace kivo::platform::persistence
