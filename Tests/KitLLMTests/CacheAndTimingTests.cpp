#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "KitLLM/Records/LLMStreamTiming.hpp"
#include "KitLLM/Vendor/ImageBase64Cache.hpp"
#include "Platform/Foundation/Encoding.hpp"

namespace kivo::kit_llm {
namespace {

using platform::foundation::asBytes;
using platform::foundation::Bytes;

TEST(LLMStreamTimingRecorderTest, MeasuresFromTheFirstMarkedOutput) {
  auto clock = std::make_shared<std::uint64_t>(1'000'000'000);
  LLMStreamTimingRecorder recorder([clock] { return *clock; });
  *clock += 4'000'000;
  EXPECT_EQ(recorder.timing(), (LLMStreamTiming{4.0, std::nullopt, std::nullopt}));

  LLMStreamTimingRecorder streamed([clock] { return *clock; });
  *clock += 2'500'000;
  streamed.markOutput();
  *clock += 1'000'000;
  streamed.markOutput();  // later outputs change nothing
  *clock += 500'000;
  EXPECT_EQ(streamed.timing(), (LLMStreamTiming{4.0, 2.5, 1.5}));
  *clock += 1'000'000;
  EXPECT_EQ(streamed.timing(), (LLMStreamTiming{5.0, 2.5, 2.5}));
}

TEST(LLMStreamTimingRecorderTest, AClockBeforeTheStartGivesZeroNotAWrappedValue) {
  auto clock = std::make_shared<std::uint64_t>(10'000'000);
  LLMStreamTimingRecorder recorder([clock] { return *clock; });
  *clock = 5'000'000;
  recorder.markOutput();
  EXPECT_EQ(recorder.timing(), (LLMStreamTiming{0.0, 0.0, 0.0}));
  LLMStreamTimingRecorder real;
  EXPECT_GE(real.timing().latencyMs, 0.0);
}

Bytes image(std::size_t size, std::uint8_t fill, std::uint8_t variant = 0) {
  Bytes bytes(size, std::byte{fill});
  if (size > 2) bytes[1] = std::byte{variant};  // changes neither length nor first, middle or last byte
  return bytes;
}

TEST(ImageBase64CacheTest, EncodesSameBytesOnceAndKeepsCollidingImagesApart) {
  ImageBase64Cache cache;
  EXPECT_EQ(cache.base64(Bytes{}), "");
  EXPECT_EQ(cache.entryCount(), 0u);

  const Bytes first = image(10, 7, 1);
  const Bytes second = image(10, 7, 2);
  const auto fingerprint = ImageBase64Cache::fingerprint(first);
  ASSERT_EQ(fingerprint, ImageBase64Cache::fingerprint(second));

  EXPECT_EQ(cache.base64(first), platform::foundation::base64Encode(first));
  EXPECT_EQ(cache.base64(first), platform::foundation::base64Encode(first));
  EXPECT_EQ(cache.useCount(fingerprint), 2);
  EXPECT_EQ(cache.base64(second), platform::foundation::base64Encode(second));
  EXPECT_EQ(cache.entryCount(), 2u);
  EXPECT_EQ(cache.totalCharacters(), 32);

  EXPECT_EQ(ImageBase64Cache::fingerprint(Bytes{}), ImageBase64Cache::Fingerprint{});
  const Bytes three{std::byte{1}, std::byte{2}, std::byte{3}};
  EXPECT_EQ(ImageBase64Cache::fingerprint(three), (ImageBase64Cache::Fingerprint{3, 1, 2, 3}));
}

TEST(ImageBase64CacheTest, EvictsTheLeastUsedGroupWhole) {
  ImageBase64Cache cache(3);
  const Bytes sharedA = image(10, 1, 1);
  const Bytes sharedB = image(10, 1, 2);  // same group as sharedA
  const Bytes popular = image(11, 2);
  cache.base64(sharedA);
  cache.base64(sharedB);
  cache.base64(popular);
  cache.base64(popular);
  cache.base64(popular);
  ASSERT_EQ(cache.entryCount(), 3u);

  // A fourth image overflows the limit: the group of sharedA and sharedB (2 uses) has fewer uses
  // than the popular one (3) but more than the newcomer (1), which therefore goes itself.
  cache.base64(image(12, 3));
  EXPECT_EQ(cache.entryCount(), 3u);
  EXPECT_EQ(cache.useCount(ImageBase64Cache::fingerprint(image(12, 3))), 0);

  cache.touch(ImageBase64Cache::fingerprint(image(12, 3)));
  cache.touch(ImageBase64Cache::fingerprint(image(12, 3)));
  cache.base64(image(12, 3));  // now count 3: the shared group (2) is the least used
  EXPECT_EQ(cache.entryCount(), 2u);
  EXPECT_EQ(cache.useCount(ImageBase64Cache::fingerprint(sharedA)), 0);
  EXPECT_EQ(cache.totalCharacters(), 16 + 16);
}

TEST(ImageBase64CacheTest, AnOversizedTextIsReturnedButNotKept) {
  ImageBase64Cache cache(24, 40);
  const Bytes small = image(3, 9);
  cache.base64(small);
  cache.base64(small);
  const Bytes big = image(60, 4);
  EXPECT_EQ(cache.base64(big), platform::foundation::base64Encode(big));
  EXPECT_EQ(cache.useCount(ImageBase64Cache::fingerprint(big)), 0);
  EXPECT_EQ(cache.entryCount(), 1u);
  EXPECT_EQ(cache.totalCharacters(), 4);

  cache.store(ImageBase64Cache::fingerprint(small), small, "AAAA");  // replacing keeps the total exact
  EXPECT_EQ(cache.entryCount(), 1u);
  EXPECT_EQ(cache.totalCharacters(), 4);
  EXPECT_EQ(cache.base64(small), "AAAA");
}

}  // namespace
}  // namespace kivo::kit_llm
