/*
 * Turns a row of logits into one token id. The caller passes tokens to observe, which keeps a
 * bounded history, and then calls sample, which first applies the penalties for that history to
 * the logits in place and then returns the largest or draws from a filtered list. History and
 * random state carry over from call to call without a lock, so one sampler serves one generation
 * at a time.
 */
#include "KitLocalLM/Sampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace kivo::kit_local_lm {

Sampler::Sampler(const GenerateParameters& parameters)
    : parameters_(parameters), random_(parameters.seed ? *parameters.seed : std::random_device{}()) {
  const auto size = [](const std::optional<float>& penalty, int context) {
    return penalty ? static_cast<std::size_t>(std::max(context, 0)) : std::size_t{0};
  };
  // One history serves the three penalties, so it is as long as the largest context among those
  // set: repetition over 20 tokens and presence over 50 keep 50. With none set it is 0 and observe
  // stores nothing.
  window_ = std::max({size(parameters.repetitionPenalty, parameters.repetitionContextSize),
                      size(parameters.presencePenalty, parameters.presenceContextSize),
                      size(parameters.frequencyPenalty, parameters.frequencyContextSize)});
}

void Sampler::observe(TokenID token) {
  if (window_ == 0) return;
  recent_.push_back(token);
  while (recent_.size() > window_) recent_.pop_front();
}

void Sampler::applyPenalties(std::span<float> logits) const {
  if (recent_.empty()) return;
  const auto vocabulary = static_cast<TokenID>(logits.size());
  // Each penalty looks at its own number of the most recent tokens.
  const auto counts = [&](int context) {
    std::unordered_map<TokenID, int> seen;
    const auto take = std::min(recent_.size(), static_cast<std::size_t>(std::max(context, 0)));
    for (auto it = recent_.end() - static_cast<std::ptrdiff_t>(take); it != recent_.end(); ++it) {
      // Ids outside the row are skipped, because the keys index logits directly below.
      if (*it >= 0 && *it < vocabulary) ++seen[*it];
    }
    return seen;
  };
  if (parameters_.repetitionPenalty && *parameters_.repetitionPenalty > 0) {
    const float penalty = *parameters_.repetitionPenalty;
    for (const auto& [token, count] : counts(parameters_.repetitionContextSize)) {
      float& logit = logits[static_cast<std::size_t>(token)];
      // Dividing a negative logit would raise it, so it is multiplied instead: with penalty 2, 3
      // becomes 1.5 and -3 becomes -6. The count plays no part here.
      logit = logit > 0 ? logit / penalty : logit * penalty;
    }
  }
  if (parameters_.presencePenalty) {
    for (const auto& [token, count] : counts(parameters_.presenceContextSize)) {
      logits[static_cast<std::size_t>(token)] -= *parameters_.presencePenalty;
    }
  }
  if (parameters_.frequencyPenalty) {
    for (const auto& [token, count] : counts(parameters_.frequencyContextSize)) {
      logits[static_cast<std::size_t>(token)] -= *parameters_.frequencyPenalty * static_cast<float>(count);
    }
  }
}

TokenID Sampler::sample(std::span<float> logits) {
  applyPenalties(logits);
  const auto best = static_cast<TokenID>(std::max_element(logits.begin(), logits.end()) - logits.begin());
  if (!(parameters_.temperature > 0)) return best;

  // Probabilities relative to the best token; tokens below 1e-12 of it cannot be drawn in practice
  // and are left out, so that the filters below sort a short list.
  const float inverseTemperature = 1.0f / parameters_.temperature;
  const float top = logits[static_cast<std::size_t>(best)];
  constexpr float kFloor = -27.6f;  // ln(1e-12)
  candidates_.clear();
  for (std::size_t i = 0; i < logits.size(); ++i) {
    // With finite logits the best token scales to 0 and weighs 1, so the list is not empty. At
    // temperature 0.5 a logit 14 below the top scales to -28 and is dropped.
    const float scaled = (logits[i] - top) * inverseTemperature;
    if (scaled >= kFloor) candidates_.emplace_back(std::exp(scaled), static_cast<TokenID>(i));
  }
  const bool filters = parameters_.topK > 0 || parameters_.minP > 0 || parameters_.topP < 1;
  if (filters) {
    std::sort(candidates_.begin(), candidates_.end(), [](const auto& a, const auto& b) {
      return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::size_t keep = candidates_.size();
    if (parameters_.topK > 0) keep = std::min(keep, static_cast<std::size_t>(parameters_.topK));
    if (parameters_.minP > 0) {
      // The best candidate has weight 1: keep those of at least minP times it.
      std::size_t n = 0;
      while (n < keep && candidates_[n].first >= parameters_.minP) ++n;
      keep = std::max<std::size_t>(n, 1);
    }
    if (parameters_.topP < 1) {
      // The token that crosses the target is kept: weights 1, 0.5, 0.25 and 0.25 with topP 0.7
      // give a target of 1.4, so the first two stay.
      double total = 0;
      for (std::size_t i = 0; i < keep; ++i) total += candidates_[i].first;
      double cumulative = 0;
      std::size_t n = 0;
      while (n < keep) {
        cumulative += candidates_[n].first;
        ++n;
        if (cumulative >= parameters_.topP * total) break;
      }
      keep = std::max<std::size_t>(n, 1);
    }
    candidates_.resize(keep);
  }
  double total = 0;
  for (const auto& candidate : candidates_) total += candidate.first;
  std::uniform_real_distribution<double> draw(0.0, total);
  double point = draw(random_);
  for (const auto& [weight, token] : candidates_) {
    point -= weight;
    if (point < 0) return token;
  }
  // Rounding in the subtractions can leave point at 0 or just above it after the last weight.
  return candidates_.back().second;
}

}  // namespace kivo::kit_local_lm
