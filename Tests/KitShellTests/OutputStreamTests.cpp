#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitShell/BoundedOutputBuffer.hpp"
#include "KitShell/StreamingUTF8Decoder.hpp"
#include "Platform/Foundation/Bytes.hpp"

namespace kivo::kit_shell {
namespace {

using platform::foundation::asBytes;
using platform::foundation::toString;

TEST(BoundedOutputBuffer, KeepsTheLastBytesAndMarksEveryDrop) {
  struct Case {
    std::int64_t maxBytes;
    std::vector<std::string> chunks;
    std::string kept;
    bool truncated;
  };
  const Case cases[] = {
      {4, {"0123456789"}, "6789", true},
      {4, {"abc", "def"}, "cdef", true},
      {4, {"abcd"}, "abcd", false},
      {4, {""}, "", false},
      {4, {"ab", "cd"}, "abcd", false},
      {4, {"ab", "wxyz"}, "wxyz", true},            // a chunk of the whole capacity replaces what was kept
      {4, {"ab", "cde", "fg", "h"}, "efgh", true},  // round the ring more than once
      {5, {"abcde", "f", "g", "hijk", "lm"}, "ijklm", true},
      {0, {"x"}, "", true},
      {-3, {"x"}, "", true},
  };
  for (const auto& test : cases) {
    BoundedOutputBuffer buffer(test.maxBytes);
    for (const auto& chunk : test.chunks) buffer.append(asBytes(chunk));
    SCOPED_TRACE(test.kept);
    EXPECT_EQ(toString(buffer.data()), test.kept);
    EXPECT_EQ(buffer.truncated(), test.truncated);
  }
}

TEST(BoundedOutputBuffer, TextRepairsACharacterCutAtTheFront) {
  BoundedOutputBuffer buffer(3);
  buffer.append(asBytes("\xC3\xA9\xC3\xA9"));  // "éé" is four bytes; the first "é" loses its lead byte
  EXPECT_EQ(buffer.text(), "\xEF\xBF\xBD\xC3\xA9");
}

TEST(StreamingUTF8Decoder, DecodesAcrossChunksAndReplacesOnlyBrokenBytes) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::vector<std::string> feeds;
    std::vector<std::string> decoded;  // per feed, then the flush; "" = nothing
  };
  const Case cases[] = {
      {"split two-byte character", {"\xC3", "\xA9"}, {"", "\xC3\xA9", ""}},
      {"unfinished at the end", {"\xC3"}, {"", fffd}},
      {"lead then ASCII", {"\xC3\x41"}, {fffd + "A", ""}},
      {"a broken lead keeps the byte after it", {"\xE2\x41"}, {fffd + "A", ""}},
      {"broken lead met in a later chunk", {"\xE2", "\x41"}, {"", fffd + "A", ""}},
      {"surrogate", {"\xED\xA0\x80"}, {fffd + fffd + fffd, ""}},
      {"above U+10FFFF", {"\xF4\x90\x80\x80"}, {fffd + fffd + fffd + fffd, ""}},
      {"over-long", {"\xE0\x80\x80"}, {fffd + fffd + fffd, ""}},
      {"stray continuation and invalid lead", {"\x80z\xFF"}, {fffd + "z" + fffd, ""}},
      {"plain ASCII", {"plain text\n"}, {"plain text\n", ""}},
      {"four-byte emoji in three pieces", {"a\xF0\x9F", "\x98", "\x80z"}, {"a", "", "\xF0\x9F\x98\x80z", ""}},
      {"unfinished three-byte at the end", {"ok\xE2\x82"}, {"ok", fffd}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StreamingUTF8Decoder decoder;
    std::vector<std::string> decoded;
    for (const auto& feed : test.feeds) decoded.push_back(decoder.feed(asBytes(feed)).value_or(""));
    decoded.push_back(decoder.flush().value_or(""));
    EXPECT_EQ(decoded, test.decoded);
  }
}

}  // namespace
}  // namespace kivo::kit_shell
