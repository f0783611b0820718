// The view library's block pools: what they keep goes back to the allocator when released.

#include <gtest/gtest.h>

#include <malloc.h>

#include <vector>

#include "KivoUICore/BlockPool.hpp"

namespace kivo::ui_core {
namespace {

TEST(BlockPool, KeptBlocksGoBackToTheAllocatorWhenReleasedAndThePoolKeepsServing) {
  if (!KIVO_BLOCK_POOL_KEEPS) GTEST_SKIP() << "every block goes to the allocator in this build";
  using Pool = detail::BlockPool<1000, 600>;
  using Other = detail::BlockPool<2000, 600>;
  std::vector<void*> blocks;
  for (int i = 0; i < 500; ++i) blocks.push_back(Pool::take());
  for (int i = 0; i < 100; ++i) blocks.push_back(Other::take());
  const auto inUse = ::mallinfo2().uordblks;
  for (int i = 0; i < 500; ++i) Pool::give(blocks[std::size_t(i)]);
  for (int i = 500; i < 600; ++i) Other::give(blocks[std::size_t(i)]);
  // Given back, they wait in the pools: the allocator still counts them.
  EXPECT_EQ(::mallinfo2().uordblks, inUse);
  releaseKeptBlocks();
  // (Less what the test's own bookkeeping takes meanwhile.)
  EXPECT_LE(::mallinfo2().uordblks + (500 * 1000 + 100 * 2000) * 9 / 10, inUse);
  // A pool released serves (and keeps) blocks again.
  void* again = Pool::take();
  ASSERT_NE(again, nullptr);
  Pool::give(again);
  EXPECT_EQ(Pool::take(), again);
  Pool::give(again);
  releaseKeptBlocks();
}

}  // namespace
}  // namespace kivo::ui_core
