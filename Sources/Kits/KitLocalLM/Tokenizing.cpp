/*
 * Builds the tokenizer's exception, with the same message for every kind.
 */
#include "KitLocalLM/Tokenizing.hpp"

namespace kivo::kit_local_lm {

TokenizerFailure::TokenizerFailure(Kind kind) : std::runtime_error("missing chat template"), kind_(kind) {}

}  // namespace kivo::kit_local_lm
