#pragma once

// The one error the tokenizer library throws: an unreadable or unsupported tokenizer file, a size or
// count beyond the library's caps, or a pattern that cannot be compiled or run. `what()` is the
// message.

#include <stdexcept>
#include <string>

namespace kivo::kit_local_lm_tokenizer {

class TokenizerError : public std::runtime_error {
 public:
  explicit TokenizerError(const std::string& message);
};

}  // namespace kivo::kit_local_lm_tokenizer
