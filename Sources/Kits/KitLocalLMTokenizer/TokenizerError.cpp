/*
 * Hands the message to std::runtime_error, which keeps a copy for what().
 */
#include "KitLocalLMTokenizer/TokenizerError.hpp"

namespace kivo::kit_local_lm_tokenizer {

TokenizerError::TokenizerError(const std::string& message) : std::runtime_error(message) {}

}  // namespace kivo::kit_local_lm_tokenizer
