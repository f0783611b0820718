#include <gtest/gtest.h>

#include <string>

#include "Platform/Foundation/Encoding.hpp"
#include "ProviderMessage/ImageBase64Decoder.hpp"

using namespace kivo::provider_message;
using kivo::platform::foundation::asBytes;
using kivo::platform::foundation::base64Encode;
using kivo::platform::foundation::toString;

namespace {

std::string encoded(const std::string& bytes) { return base64Encode(asBytes(bytes)); }

}  // namespace

TEST(ImageBase64DecoderTest, EmptyAndInvalidTextsAreNotRemembered) {
  ImageBase64Decoder decoder;
  EXPECT_FALSE(decoder.decode(""));
  EXPECT_EQ(decoder.decodeCounter().count(), 0);
  for (const char* invalid : {"QUJD\nREVG", "data:image/png;base64,QUJD", "QUJ"}) {
    EXPECT_FALSE(decoder.decode(invalid)) << invalid;
    EXPECT_FALSE(decoder.decode(invalid)) << invalid;
  }
  EXPECT_EQ(decoder.decodeCounter().count(), 6);
  EXPECT_EQ(decoder.actualDecodeCounter().count(), 0);
  EXPECT_EQ(decoder.statistics(), (ImageBase64Decoder::Statistics{0, 0}));
}

TEST(ImageBase64DecoderTest, RepeatedRequestsDecodeOnceAndRaiseTheBucketCount) {
  ImageBase64Decoder decoder;
  const std::string text = encoded("image bytes");
  EXPECT_EQ(toString(*decoder.decode(text)), "image bytes");
  EXPECT_EQ(toString(*decoder.decode(text)), "image bytes");
  EXPECT_EQ(decoder.decodeCounter().count(), 2);
  EXPECT_EQ(decoder.actualDecodeCounter().count(), 1);
  EXPECT_EQ(decoder.decodeCounter().mainThreadCount(), 2);  // the test runs on the main thread
  EXPECT_EQ(decoder.accessCount(ImageBase64Decoder::fingerprint(text)), 2);
  EXPECT_EQ(decoder.statistics(), (ImageBase64Decoder::Statistics{1, 11}));

  decoder.removeAll();
  EXPECT_EQ(decoder.statistics(), (ImageBase64Decoder::Statistics{0, 0}));
  EXPECT_EQ(decoder.decodeCounter().count(), 2);
  decoder.decodeCounter().reset();
  EXPECT_EQ(decoder.decodeCounter().count(), 0);
  EXPECT_EQ(decoder.decodeCounter().mainThreadCount(), 0);
}

TEST(ImageBase64DecoderTest, TextsSharingAFingerprintShareABucketButNotTheirBytes) {
  ImageBase64Decoder decoder;
  // Same length, same first, middle and last character.
  const std::string first = "QUFBQUJD";   // "AAAABC"
  const std::string second = "QUFBQUFD";  // "AAAAAC"
  ASSERT_EQ(ImageBase64Decoder::fingerprint(first), ImageBase64Decoder::fingerprint(second));
  EXPECT_EQ(toString(*decoder.decode(first)), "AAAABC");
  EXPECT_EQ(toString(*decoder.decode(second)), "AAAAAC");
  EXPECT_EQ(toString(*decoder.decode(first)), "AAAABC");
  EXPECT_EQ(decoder.actualDecodeCounter().count(), 2);
  EXPECT_EQ(decoder.statistics().entries, 2);
}

TEST(ImageBase64DecoderTest, FingerprintsTakeLengthAndFirstMiddleLastBytes) {
  using Fingerprint = ImageBase64Decoder::Fingerprint;
  EXPECT_EQ(ImageBase64Decoder::fingerprint(""), (Fingerprint{0, 0, 0, 0}));
  EXPECT_EQ(ImageBase64Decoder::fingerprint("A"), (Fingerprint{1, 'A', 'A', 'A'}));
  EXPECT_EQ(ImageBase64Decoder::fingerprint("AB"), (Fingerprint{2, 'A', 'B', 'B'}));
  EXPECT_EQ(ImageBase64Decoder::fingerprint("ABC"), (Fingerprint{3, 'A', 'B', 'C'}));
}

TEST(ImageBase64DecoderTest, ANewImageAmongWellUsedOnesIsReturnedButNotKept) {
  ImageBase64Decoder decoder;
  std::vector<std::string> images;  // valid base64 texts with distinct first characters
  for (int index = 0; index < 16; ++index) images.push_back(std::string(1, static_cast<char>('A' + index)) + "AAA");
  for (const auto& image : images) {
    decoder.decode(image);
    decoder.decode(image);
  }
  const std::string newcomer = encoded("newcomer image");
  EXPECT_EQ(toString(*decoder.decode(newcomer)), "newcomer image");
  EXPECT_EQ(decoder.actualDecodeCounter().count(), 17);
  EXPECT_EQ(decoder.statistics().entries, 16);
  EXPECT_EQ(decoder.accessCount(ImageBase64Decoder::fingerprint(newcomer)), 0);
  for (const auto& image : images) EXPECT_EQ(decoder.accessCount(ImageBase64Decoder::fingerprint(image)), 2);
}

TEST(ImageBase64DecoderTest, ByteLimitEvictsAndLimitsBelowOneBecomeOne) {
  ImageBase64Decoder bytesLimited(10, 8);
  const std::string small = encoded("12345");
  const std::string large = encoded("0123456789");
  bytesLimited.decode(small);
  bytesLimited.decode(small);
  EXPECT_EQ(toString(*bytesLimited.decode(large)), "0123456789");  // larger than the limit: returned, not kept
  EXPECT_EQ(bytesLimited.statistics(), (ImageBase64Decoder::Statistics{1, 5}));

  ImageBase64Decoder tiny(0, -5);
  EXPECT_EQ(toString(*tiny.decode(encoded("x"))), "x");
  EXPECT_EQ(tiny.statistics(), (ImageBase64Decoder::Statistics{1, 1}));
  tiny.decode(encoded("ab"));  // another fingerprint: one of the two buckets has to go
  EXPECT_EQ(tiny.statistics().entries, 1);
}
