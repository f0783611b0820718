#include <gtest/gtest.h>

#include <string>

#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Foundation/Random.hpp"

namespace foundation = kivo::platform::foundation;
using foundation::asBytes;
using foundation::Bytes;

TEST(Digest, SHA256KnownVectors) {
  const struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foundation::sha256Hex(c.text), c.hex) << c.text.substr(0, 20);
    EXPECT_EQ(foundation::hexEncode(foundation::sha256(asBytes(c.text))), c.hex);
  }
  // The bytes as given: composed and decomposed "é" are different keys.
  EXPECT_NE(foundation::sha256Hex("\xC3\xA9"), foundation::sha256Hex("e\xCC\x81"));
}

TEST(Encoding, Base64Vectors) {
  const struct {
    const char* bytes;
    const char* base64;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foundation::base64Encode(asBytes(c.bytes)), c.base64);
    EXPECT_EQ(foundation::base64Decode(c.base64), foundation::toBytes(c.bytes)) << c.base64;
  }

  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::byte>(i));
  for (std::size_t length : {0u, 1u, 2u, 3u, 255u, 256u}) {
    const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(foundation::base64Decode(foundation::base64Encode(part)), part) << length;
  }
}

TEST(Encoding, Base64RejectsAnythingButTheStrictForm) {
  for (const char* text : {
           "Zg",           // padding missing
           "Zg=",          // padding short
           "Z===",         // too much padding
           "====",         //
           "Zm=v",         // padding inside
           "Zg==Zm9v",     // padding before the end
           "Zm9v\n",       // line break
           " Zm9v",        // blank
           "Zm9v YmFy",    //
           "Zm9-",         // URL-safe alphabet
           "Zm9_",         //
           "Zm9\xC3\xA9",  // non-ASCII
       }) {
    EXPECT_FALSE(foundation::base64Decode(text).has_value()) << text;
  }
}

TEST(Encoding, HexAndRandomBytes) {
  EXPECT_EQ(foundation::hexEncode(Bytes{std::byte{0x00}, std::byte{0xFF}, std::byte{0x0A}}), "00ff0a");
  EXPECT_TRUE(foundation::randomBytes(0).empty());
  const Bytes first = foundation::randomBytes(32);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, foundation::randomBytes(32));
}
