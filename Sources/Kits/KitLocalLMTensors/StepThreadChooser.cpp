/*
 * Keeps a short history of step times for each candidate thread count and works out from it which
 * count the next step runs with. Each record() call advances the step counter, files the time,
 * then either checks the current count for drift or compares a probed count with it. It ends in
 * chooseNext(), which sets what next() returns.
 */
#include "KitLocalLMTensors/StepThreadChooser.hpp"

#include <algorithm>

namespace kivo::kit_local_lm_tensors {

double StepThreadChooser::Candidate::median() const {
  // At most kWindow times: an insertion sort (GCC 12 sees std::sort's unrolled threshold run past
  // so short an array and warns).
  std::array<double, kWindow> sorted = times;
  const auto count = static_cast<std::size_t>(filled);
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t j = i; j > 0 && sorted[j] < sorted[j - 1]; --j) std::swap(sorted[j], sorted[j - 1]);
  }
  // For an even number of times this is the upper of the middle two. It needs at least one time,
  // which the enough() checks of the callers ensure.
  return sorted[count / 2];
}

void StepThreadChooser::Candidate::add(double seconds) {
  times[static_cast<std::size_t>(nextSlot)] = seconds;
  nextSlot = (nextSlot + 1) % kWindow;
  filled = std::min(filled + 1, kWindow);
}

StepThreadChooser::StepThreadChooser(unsigned threads) {
  threads = std::max(threads, 1u);
  // Eight threads give 1, 4 and 8; two give only 1 and 2, because the middle count repeats the
  // first and is skipped.
  for (const unsigned count : {1u, (threads + 1) / 2, threads}) {
    if (candidates_.empty() || candidates_.back().threads < count) candidates_.push_back({.threads = count, .due = 1});
  }
  current_ = candidates_.size() - 1;
  next_ = threads;
}

void StepThreadChooser::record(unsigned threads, double seconds) {
  const auto found = std::find_if(candidates_.begin(), candidates_.end(),
                                  [&](const Candidate& candidate) { return candidate.threads == threads; });
  if (found == candidates_.end()) return;
  const auto index = static_cast<std::size_t>(found - candidates_.begin());
  ++step_;
  found->add(seconds);
  Candidate& held = candidates_[current_];
  if (index == current_) {
    if (held.enough()) {
      const double median = held.median();
      // With a reference of 10 ms, a median above 15 ms or below about 6.7 ms counts as drift.
      if (reference_ > 0 && (median > kDrift * reference_ || median * kDrift < reference_)) {
        // The machine changed: what the other counts did before says little now.
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
          if (i == current_) continue;
          candidates_[i].filled = 0;
          candidates_[i].interval = kFilling;
          candidates_[i].due = step_;
        }
        reference_ = median;
      } else if (reference_ == 0) {
        reference_ = median;
      }
    }
  } else {
    Candidate& probed = *found;
    if (probed.enough() && held.enough()) {
      const double theirs = probed.median();
      const double ours = held.median();
      reference_ = ours;
      // Against 10 ms, a median of 8 ms switches, 9 ms keeps the normal probe interval and 13 ms
      // doubles it, up to 128 steps.
      if (theirs < kSwitchBelow * ours) {
        held.interval = kInterval;
        held.due = step_ + kInterval;
        current_ = index;
        reference_ = theirs;
      } else if (theirs > kFarAbove * ours) {
        probed.interval = std::clamp(probed.interval * 2, kInterval, kLongestInterval);
      } else {
        probed.interval = kInterval;
      }
    }
    // After a switch the probed count is the current one and needs no probe date.
    if (index != current_) probed.due = step_ + (probed.enough() ? probed.interval : kFilling);
  }
  chooseNext();
}

void StepThreadChooser::chooseNext() {
  const Candidate* probe = nullptr;
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    const Candidate& candidate = candidates_[i];
    if (i == current_ || candidate.due > step_) continue;
    // The longest overdue count wins; on a tie the one with fewer threads does.
    if (!probe || candidate.due < probe->due) probe = &candidate;
  }
  next_ = probe ? probe->threads : candidates_[current_].threads;
}

}  // namespace kivo::kit_local_lm_tensors
