#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "KitLocalLMTensors/HalfFloat.hpp"
#include "KitLocalLMTensors/RotaryEmbedding.hpp"
#include "KitLocalLMTensors/RuntimeFailure.hpp"
#include "KitLocalLMTensors/SafetensorsFile.hpp"
#include "KitLocalLMTensors/ThreadPool.hpp"
#include "KitLocalLMTensors/VectorKernels.hpp"
#include "KitLocalLMTensorsTests/TensorTestSupport.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_NEAR(actual[i], expected[i], tolerance * std::max(1.0f, std::fabs(expected[i]))) << "at " << i;
  }
}

class VectorKernelOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(testing::oracleOutput().empty());
    ops = SafetensorsFile::open(testing::oracleOutput() / "ops.safetensors");
  }
  std::vector<float> tensor(const std::string& name) const { return toFloatVector(*ops->find(name)); }

  std::shared_ptr<const SafetensorsFile> ops;
};

TEST_F(VectorKernelOracleTest, RMSNormSoftmaxAndSwiGLUMatchMLX) {
  auto x = tensor("rms_x");
  rmsNorm(x, tensor("rms_w"), 1e-5f, x);  // in place
  expectClose(x, tensor("rms_y"), 1e-5f);

  auto logits = tensor("softmax_x");
  ASSERT_TRUE(std::any_of(logits.begin(), logits.end(), [](float v) { return std::isinf(v); }));
  softmax(logits, 17);
  expectClose(logits, tensor("softmax_y"), 1e-6f);

  std::vector<float> out(96);
  swiglu(tensor("swiglu_gate"), tensor("swiglu_up"), out);
  expectClose(out, tensor("swiglu_y"), 1e-5f);
}

TEST_F(VectorKernelOracleTest, RotaryEmbeddingMatchesMLX) {
  struct Case {
    const char* reference;
    RopeParameters parameters;
  };
  RopeScaling linear{"linear", 4.0};
  RopeScaling llama3{"llama3", 8.0, 1.0, 4.0, 8192};
  const std::vector<Case> cases = {
      {"rope_default", {64, 64, 10000, false, std::nullopt}},
      {"rope_traditional", {64, 64, 10000, true, std::nullopt}},
      {"rope_partial", {64, 32, 1000000, false, std::nullopt}},
      {"rope_linear", {64, 64, 10000, false, linear}},
      {"rope_llama3", {64, 64, 500000, false, llama3}},
  };
  // MLX's layout is [heads, positions, 64]; the kernel turns all heads of one position at a time.
  const auto input = tensor("rope_x");
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.reference);
    const RotaryEmbedding rope(entry.parameters);
    std::vector<float> result(input.size());
    for (std::int64_t position = 0; position < 5; ++position) {
      std::vector<float> token(4 * 64);
      for (int h = 0; h < 4; ++h) {
        std::copy_n(input.begin() + (h * 5 + position) * 64, 64, token.begin() + h * 64);
      }
      rope.apply(token, 4, 7 + position);
      for (int h = 0; h < 4; ++h) std::copy_n(token.begin() + h * 64, 64, result.begin() + (h * 5 + position) * 64);
    }
    expectClose(result, tensor(entry.reference), 2e-5f);
  }
}

TEST(VectorKernelTest, EdgeCasesAndRefusals) {
  std::vector<float> masked(4, -std::numeric_limits<float>::infinity());
  softmax(masked, 4);
  EXPECT_EQ(masked, std::vector<float>(4, 0.0f));

  std::vector<float> large = {1000.0f, 1000.0f};
  softmax(large, 2);
  EXPECT_FLOAT_EQ(large[0], 0.5f);

  std::vector<float> x(6), w(4);
  EXPECT_THROW(rmsNorm(x, w, 1e-6f, x), RuntimeFailure);
  EXPECT_THROW(softmax(x, 4), RuntimeFailure);
  EXPECT_THROW(RotaryEmbedding({64, 64, 10000, false, RopeScaling{"dynamic", 4.0}}), RuntimeFailure);
  EXPECT_THROW(RotaryEmbedding({64, 80, 10000, false, std::nullopt}), RuntimeFailure);
  const RotaryEmbedding rope({8, 8, 10000, false, std::nullopt});
  std::vector<float> head(12);
  EXPECT_THROW(rope.apply(head, 2, 0), RuntimeFailure);
}

TEST(HalfFloatTest, EveryHalfAndBFloat16RoundTripsAndTiesGoToEven) {
  for (std::uint32_t bits = 0; bits < 0x10000; ++bits) {
    const auto h = static_cast<std::uint16_t>(bits);
    const bool halfNaN = (h & 0x7c00) == 0x7c00 && (h & 0x3ff) != 0;
    if (halfNaN) {
      ASSERT_TRUE(std::isnan(halfToFloat(h)));
    } else {
      ASSERT_EQ(floatToHalf(halfToFloat(h)), h) << std::hex << bits;
    }
    const bool bfloatNaN = (h & 0x7f80) == 0x7f80 && (h & 0x7f) != 0;
    if (!bfloatNaN) {
      ASSERT_EQ(floatToBFloat16(bfloat16ToFloat(h)), h) << std::hex << bits;
    }
  }
  EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));             // smallest subnormal
  EXPECT_EQ(floatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3c00);      // tie to even, down
  EXPECT_EQ(floatToHalf(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3c02);  // tie to even, up
  EXPECT_EQ(floatToHalf(65520.0f), 0x7c00);                          // rounds past the largest half
  EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -25)), 0x0000);             // tie between 0 and the smallest
  EXPECT_EQ(floatToBFloat16(1.0f + std::ldexp(1.0f, -8)), 0x3f80);
  EXPECT_EQ(floatToBFloat16(1.0f + 3 * std::ldexp(1.0f, -8)), 0x3f82);
}

TEST(ThreadPoolTest, CoversTheRangeOnceAndPassesFailuresBack) {
  ThreadPool pool(4);
  EXPECT_EQ(pool.threadCount(), 4u);
  for (std::int64_t count : {1, 7, 1000}) {
    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(count));
    pool.parallelFor(count, [&](std::int64_t begin, std::int64_t end) {
      for (auto i = begin; i < end; ++i) hits[static_cast<std::size_t>(i)]++;
    });
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const auto& hit) { return hit == 1; })) << count;
  }
  EXPECT_THROW(pool.parallelFor(100,
                                [](std::int64_t begin, std::int64_t) {
                                  if (begin > 50) throw RuntimeFailure("chunk failed");
                                }),
               RuntimeFailure);
  // The pool is still usable after a failure.
  std::atomic<std::int64_t> sum{0};
  pool.parallelFor(100, [&](std::int64_t begin, std::int64_t end) {
    for (auto i = begin; i < end; ++i) sum += i;
  });
  EXPECT_EQ(sum, 4950);
}

// A thread that stops in the middle of its chunk (here: waits until the call has returned, as a
// thread the system took off its core would) does not hold the call up: the caller computes the
// chunk again, every chunk is committed once with its value, and the late result is dropped.
TEST(ThreadPoolTest, RedundantChunksDoNotWaitForALateThread) {
  const auto caller = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
  int workersInside = 0;
  bool workerFinishedBeforeReturn = false;
  constexpr std::int64_t count = 64;
  std::vector<int> out(count, -1);
  std::vector<std::atomic<int>> commits(count);
  thread_local std::vector<int> results;
  // Made after what its late workers touch, so that it is destroyed (and joins them) first.
  ThreadPool pool(4);

  auto compute = [&](std::int64_t begin, std::int64_t end) {
    results.assign(static_cast<std::size_t>(count), 0);
    for (auto i = begin; i < end; ++i) results[static_cast<std::size_t>(i)] = static_cast<int>(i * i);
    std::unique_lock lock(mutex);
    if (std::this_thread::get_id() == caller) {
      // The caller's first chunk waits until a worker is stuck inside one of its own.
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return workersInside > 0; });
      return;
    }
    ++workersInside;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return returned; });
    if (!returned) workerFinishedBeforeReturn = true;
  };
  auto commit = [&](std::int64_t begin, std::int64_t end) {
    for (auto i = begin; i < end; ++i) {
      out[static_cast<std::size_t>(i)] = results[static_cast<std::size_t>(i)];
      commits[static_cast<std::size_t>(i)]++;
    }
  };
  pool.parallelForRedundant(count, compute, commit);
  {
    std::lock_guard lock(mutex);
    returned = true;
    EXPECT_GT(workersInside, 0) << "no worker took a chunk";
    EXPECT_FALSE(workerFinishedBeforeReturn);
  }
  changed.notify_all();
  for (std::int64_t i = 0; i < count; ++i) {
    EXPECT_EQ(out[static_cast<std::size_t>(i)], i * i);
    EXPECT_EQ(commits[static_cast<std::size_t>(i)], 1) << "chunk " << i;
  }
  // The late workers end their chunks without committing, and the pool goes on.
  std::atomic<std::int64_t> sum{0};
  pool.parallelFor(100, [&](std::int64_t begin, std::int64_t end) {
    for (auto i = begin; i < end; ++i) sum += i;
  });
  EXPECT_EQ(sum, 4950);
}

// Limited to fewer threads, a call runs its chunks on that many threads at most (one: the caller
// alone), each chunk once; a timed step takes its count from the chooser and gives the pool back
// whole when it ends.
TEST(ThreadPoolTest, RunsOnAsManyThreadsAsItIsLimitedTo) {
  ThreadPool pool(4);
  const auto caller = std::this_thread::get_id();
  for (unsigned limit : {1u, 2u, 0u}) {
    pool.limitThreads(limit);
    EXPECT_EQ(pool.activeThreadCount(), limit == 0 ? 4u : limit);
    for (int round = 0; round < 5; ++round) {
      std::mutex mutex;
      std::set<std::thread::id> threads;
      constexpr std::int64_t count = 64;
      std::vector<std::atomic<int>> hits(count), commits(count);
      const auto note = [&] {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      };
      pool.parallelFor(count, [&](std::int64_t begin, std::int64_t end) {
        note();
        for (auto i = begin; i < end; ++i) hits[static_cast<std::size_t>(i)]++;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      });
      pool.parallelForRedundant(
          count,
          [&](std::int64_t, std::int64_t) {
            note();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
          },
          [&](std::int64_t begin, std::int64_t end) {
            for (auto i = begin; i < end; ++i) commits[static_cast<std::size_t>(i)]++;
          });
      EXPECT_LE(threads.size(), limit == 0 ? 4u : limit) << "limit " << limit;
      if (limit == 1) {
        EXPECT_EQ(threads, std::set<std::thread::id>{caller});
      }
      for (std::int64_t i = 0; i < count; ++i) {
        ASSERT_EQ(hits[static_cast<std::size_t>(i)], 1) << "limit " << limit << ", chunk " << i;
        ASSERT_EQ(commits[static_cast<std::size_t>(i)], 1) << "limit " << limit << ", chunk " << i;
      }
    }
  }
  // The chooser starts on the whole pool, then probes one thread, then two (StepThreadChooser).
  {
    const ThreadPool::TimedStep step(&pool);
    EXPECT_EQ(pool.activeThreadCount(), 4u);
  }
  {
    const ThreadPool::TimedStep step(&pool);
    EXPECT_EQ(pool.activeThreadCount(), 1u);
  }
  EXPECT_EQ(pool.activeThreadCount(), 4u);
  // A step that fails is not counted: the one after it runs the same count again.
  try {
    const ThreadPool::TimedStep step(&pool);
    EXPECT_EQ(pool.activeThreadCount(), 2u);
    throw RuntimeFailure("step failed");
  } catch (const RuntimeFailure&) {
  }
  EXPECT_EQ(pool.activeThreadCount(), 4u);
  const ThreadPool::TimedStep step(&pool);
  EXPECT_EQ(pool.activeThreadCount(), 2u);
}

}  // namespace
}  // namespace kivo::kit_local_lm_tensors
