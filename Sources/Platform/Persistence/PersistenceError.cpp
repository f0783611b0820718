#include "Platform/Persistence/PersistenceError.hpp"

#include <sqlite3.h>

namespace kivo::platform::persistence {

std::string_view toString(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::corrupt:
      return "corrupt";
    case ErrorKind::busy:
      return "busy";
    case ErrorKind::locked:
      return "locked";
    case ErrorKind::permission:
      return "permission";
    case ErrorKind::io:
      return "io";
    case ErrorKind::constraint:
      return "constraint";
    case ErrorKind::other:
      return "other";
  }
  return "other";
}

ErrorKind classifyResultCode(int resultCode) noexcept {
  switch (resultCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ErrorKind::corrupt;
    case SQLITE_BUSY:
      return ErrorKind::busy;
    case SQLITE_LOCKED:
      return ErrorKind::locked;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return ErrorKind::permission;
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
      return ErrorKind::io;
    case SQLITE_CONSTRAINT:
      return ErrorKind::constraint;
    default:
      return ErrorKind::other;
  }
}

PersistenceError::PersistenceError(int resultCode, const std::string& message)
    : std::runtime_error(message), resultCode_(resultCode), kind_(classifyResultCode(resultCode)) {}

}  // namespace kivo::platform::persistence
