#pragma once

#include <stdexcept>
#include <string>

namespace kivo::platform::json {

// The one error type of the JSON helpers: parsing, writing and typed reading all fail with it, never
// with the library's own exception types.
class JsonError : public std::runtime_error {
 public:
  enum class Kind {
    syntax,              // the text is not JSON
    depthLimitExceeded,  // arrays and objects nested deeper than the parse limit
    nonFiniteNumber,     // writing a NaN or an infinity, which JSON cannot express
    missingKey,          // a required key is absent
    typeMismatch,        // a value (or the container) has another JSON type than the one asked for
    invalidValue,        // right JSON type, unusable content (a string that is no UUID, bad base64, ...)
  };

  // `codingPath` is the chain of keys leading to the failing value, joined by "." (empty at the top).
  JsonError(Kind kind, std::string message, std::string codingPath = {});

  Kind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  const std::string& codingPath() const noexcept { return codingPath_; }

  // The same error one level further out: `key` goes in front of the coding path.
  JsonError nestedIn(const std::string& key) const;

 private:
  Kind kind_;
  std::string message_;
  std::string codingPath_;
};

}  // namespace kivo::platform::json
