#pragma once

// Messages and status codes drawn out of error bodies and error values.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::kit_llm {

// What an error body says (a plain record, not itself an error).
struct ProviderHTTPError {
  std::string message;
  std::optional<std::int64_t> statusCode;
  bool isRetryable = false;  // the status is present and is 429 or 500...599

  bool operator==(const ProviderHTTPError&) const = default;
};

// Implemented by error types that carry an HTTP status; the retry decisions and
// `VendorLLMHTTPErrorParsing` look for it on any error they are given.
class LLMHTTPErrorProviding {
 public:
  virtual ~LLMHTTPErrorProviding() = default;
  virtual std::optional<std::int64_t> statusCode() const = 0;
};

struct ProviderHTTPErrorParser {
  // {"error": {"message": text}} first, then the generic reading. Absent data gives nothing.
  static std::optional<ProviderHTTPError> parseOpenAICompatible(const std::optional<platform::foundation::Bytes>& data,
                                                                std::optional<std::int64_t> statusCode);
  static std::optional<ProviderHTTPError> parseAnthropicCompatible(
      const std::optional<platform::foundation::Bytes>& data, std::optional<std::int64_t> statusCode);
  // A JSON object's "error" → "message" text, else its top-level "message" text.
  static std::optional<ProviderHTTPError> parseGenericJSON(const std::optional<platform::foundation::Bytes>& data,
                                                           std::optional<std::int64_t> statusCode);
};

struct VendorLLMHTTPErrorParsing {
  // The status of an error that implements `LLMHTTPErrorProviding`; nothing for any other error.
  static std::optional<std::int64_t> statusCode(const std::exception& error);
};

}  // namespace kivo::kit_llm
