#include <gtest/gtest.h>

#include <chrono>

#include "KitDownload/RateLimiter.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::kit_download {
namespace {

using namespace std::chrono_literals;
namespace async = platform::async;

class RateLimiterTests : public ::testing::Test {
 protected:
  RateLimiter::Clock clock() {
    return [this] { return mainActor.executor().now(); };
  }
  async::TaskHandle<void> acquire(RateLimiter& limiter, std::int64_t bytes) {
    auto handle = async::spawn(limiter.acquire(bytes));
    mainActor.runUntilIdle();
    return handle;
  }
  async::ScopedMainActor mainActor;
};

TEST_F(RateLimiterTests, WithoutARateEveryRequestPassesAtOnce) {
  for (const auto rate : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(-5)}) {
    RateLimiter limiter(rate, clock());
    EXPECT_TRUE(acquire(limiter, 1 << 30).isFinished());
  }
  RateLimiter limited(10, clock());
  EXPECT_TRUE(acquire(limited, 0).isFinished());
  EXPECT_TRUE(acquire(limited, -1).isFinished());
}

TEST_F(RateLimiterTests, TheBucketStartsFullAndRefillsAtTheRate) {
  RateLimiter limiter(100000, clock());
  EXPECT_TRUE(acquire(limiter, 65536).isFinished());
  EXPECT_DOUBLE_EQ(limiter.availableTokens(), 34464);
  auto second = acquire(limiter, 65536);
  mainActor.advance(300ms);
  EXPECT_FALSE(second.isFinished());  // (65536 - 34464) / 100000 s = 0.31 s
  mainActor.advance(100ms);
  EXPECT_TRUE(second.isFinished());
}

TEST_F(RateLimiterTests, ARequestLargerThanOneSecondPassesOnceTheBucketFilledToItsSize) {
  RateLimiter limiter(1000, clock());
  auto large = acquire(limiter, 65536);
  mainActor.advance(64s);
  EXPECT_FALSE(large.isFinished());
  mainActor.advance(1s);
  EXPECT_TRUE(large.isFinished());
}

TEST_F(RateLimiterTests, ARateChangeReachesAWaiterWithinOnePause) {
  RateLimiter limiter(1000, clock());
  EXPECT_TRUE(acquire(limiter, 1000).isFinished());
  auto waiting = acquire(limiter, 50000);
  mainActor.advance(1s);
  limiter.setBytesPerSecond(50000);  // a full second's worth of the new rate
  mainActor.advance(100ms);
  EXPECT_TRUE(waiting.isFinished());

  auto next = acquire(limiter, 1'000'000);
  limiter.setBytesPerSecond(std::nullopt);
  mainActor.advance(100ms);
  EXPECT_TRUE(next.isFinished());
}

TEST_F(RateLimiterTests, ACancelledWaiterFailsWithTheCancellation) {
  RateLimiter limiter(10, clock());
  EXPECT_TRUE(acquire(limiter, 10).isFinished());
  auto waiting = acquire(limiter, 10);
  waiting.cancel();
  mainActor.runUntilIdle();
  ASSERT_TRUE(waiting.isFinished());
  EXPECT_THROW(waiting.result(), async::CancellationError);
}

}  // namespace
}  // namespace kivo::kit_download
