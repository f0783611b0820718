#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "KitLocalLMTensors/ThreadPool.hpp"

namespace kivo::benchmarks {

// 512 MiB of distinct words: pages of equal content could be merged by the system into one, which
// the caches would then serve.
inline const std::vector<std::uint64_t>& streamingBuffer() {
  static const std::vector<std::uint64_t> buffer = [] {
    std::vector<std::uint64_t> words(std::size_t{512} << 17);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = (i + 1) * 0x9e3779b97f4a7c15ull;
    return words;
  }();
  return buffer;
}

// Best of five passes of a plain read of 512 MiB, split over the pool's threads, in bytes per
// second: the yardstick of what a decode step that reads its weights once could reach.
inline double streamingReadBandwidth(kit_local_lm_tensors::ThreadPool& pool) {
  const auto& buffer = streamingBuffer();
  double best = 0;
  for (int pass = 0; pass < 5; ++pass) {
    std::vector<std::uint64_t> sums(1024);
    const auto start = std::chrono::steady_clock::now();
    const auto words = static_cast<std::int64_t>(buffer.size());
    pool.parallelFor(
        1024,
        [&](std::int64_t begin, std::int64_t end) {
          for (auto part = begin; part < end; ++part) {
            const std::uint64_t* first = buffer.data() + part * (words / 1024);
            std::uint64_t sum = 0;
            for (std::int64_t i = 0; i < words / 1024; ++i) sum += first[i];
            sums[static_cast<std::size_t>(part)] = sum;
          }
        },
        1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(sums.data());
    best = std::max(best, static_cast<double>(buffer.size() * 8) / seconds);
  }
  return best;
}

}  // namespace kivo::benchmarks
