#include <gtest/gtest.h>

#include "Platform/Http/HTTPHeaders.hpp"

using kivo::platform::http::HTTPHeaders;

TEST(HTTPHeadersTest, LooksUpNamesWithoutCaseAndJoinsRepeatedFields) {
  const HTTPHeaders headers{
      {"Retry-After", "5"}, {"Set-Thing", "a"}, {"content-type", "text/plain"}, {"set-thing", "b"}};
  EXPECT_EQ(headers.value("retry-after"), "5");
  EXPECT_EQ(headers.value("CONTENT-TYPE"), "text/plain");
  EXPECT_EQ(headers.value("Set-Thing"), "a, b");
  EXPECT_EQ(headers.value("Retry-Aftr"), std::nullopt);
  EXPECT_FALSE(headers.contains("Retry"));
}

TEST(HTTPHeadersTest, SetReplacesInPlaceAndAddAppends) {
  HTTPHeaders headers{{"Accept", "*/*"}, {"X-Key", "old"}, {"Content-Type", "a"}, {"x-key", "older"}};
  headers.set("X-KEY", "new");
  headers.set("Authorization", "Bearer k");
  headers.add("Accept", "text/event-stream");
  EXPECT_EQ(headers, (HTTPHeaders{{"Accept", "*/*"},
                                  {"X-Key", "new"},
                                  {"Content-Type", "a"},
                                  {"Authorization", "Bearer k"},
                                  {"Accept", "text/event-stream"}}));
}
