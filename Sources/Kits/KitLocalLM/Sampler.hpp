#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <vector>

#include "KitLocalLM/GenerateParameters.hpp"
#include "KitLocalLM/Tokenizing.hpp"

namespace kivo::kit_local_lm {

// Picks the next token from a row of logits: the penalties over the recent tokens first, then
// temperature, top-k, min-p and top-p, then a draw (the most likely token at temperature 0).
class Sampler {
 public:
  explicit Sampler(const GenerateParameters& parameters);

  // Remembers a token of the prompt or reply for the penalties.
  void observe(TokenID token);
  void clearHistory() { recent_.clear(); }

  // `logits` is changed in place.
  TokenID sample(std::span<float> logits);

 private:
  void applyPenalties(std::span<float> logits) const;

  GenerateParameters parameters_;
  std::mt19937_64 random_;
  std::deque<TokenID> recent_;
  std::size_t window_ = 0;
  std::vector<std::pair<float, TokenID>> candidates_;
};

}  // namespace kivo::kit_local_lm
