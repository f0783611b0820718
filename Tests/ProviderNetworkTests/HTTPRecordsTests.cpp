#include <gtest/gtest.h>

#include <string>

#include "ProviderNetwork/HTTPMethod.hpp"
#include "ProviderNetwork/HTTPNetworkError.hpp"
#include "ProviderNetwork/HTTPResponse.hpp"

namespace {

using namespace kivo::provider_network;

TEST(HTTPRecordsTest, MethodsConvertByTheirExactUpperCaseTokens) {
  for (HTTPMethod method : allHTTPMethods) {
    EXPECT_EQ(httpMethodFromString(toString(method)), method) << toString(method);
  }
  EXPECT_EQ(toString(HTTPMethod::delete_), "DELETE");
  for (const char* token : {"get", "Get", "GETS", "", "TRACE", " GET"}) {
    EXPECT_EQ(httpMethodFromString(token), std::nullopt) << token;
  }
}

TEST(HTTPRecordsTest, ResponseSuccessAndText) {
  const auto withStatus = [](std::int64_t status) { return HTTPResponse{status, {}, "", "http://x"}; };
  EXPECT_FALSE(withStatus(199).isSuccess());
  EXPECT_TRUE(withStatus(200).isSuccess());
  EXPECT_TRUE(withStatus(299).isSuccess());
  EXPECT_FALSE(withStatus(300).isSuccess());

  HTTPResponse response = withStatus(200);
  EXPECT_EQ(response.text(), "");
  response.body = "h\xC3\xA9";
  EXPECT_EQ(response.text(), "h\xC3\xA9");
  response.body = "\xFF\xFE";
  EXPECT_EQ(response.text(), std::nullopt);
}

HTTPNetworkError statusError(std::optional<std::string> body) {
  return HTTPNetworkError("https://api.example.com/v1", 500, {}, std::move(body), std::nullopt, std::nullopt);
}

TEST(HTTPRecordsTest, ErrorsBelowHTTPNameTheURLAndTheUnderlyingFailure) {
  EXPECT_STREQ(HTTPNetworkError("https://x.test/a", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt).what(),
               "Network request to 'https://x.test/a' failed: unknown error");
  EXPECT_STREQ(
      HTTPNetworkError("https://x.test/a", std::nullopt, {}, std::nullopt, "Non-HTTP response", std::nullopt).what(),
      "Network request to 'https://x.test/a' failed: Non-HTTP response");
}

TEST(HTTPRecordsTest, TheServerMessageIsLookedForInTheBodyInOrder) {
  const std::string long3000(3000, 'a');
  struct Case {
    const char* name;
    std::optional<std::string> body;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"nested message wins", R"({"error":{"message":"nested"},"message":"top"})", "nested"},
      {"error as a string", R"({"error":"e","message":"top"})", "top"},
      {"empty nested, detail", R"({"error":{"message":""},"detail":"the detail"})", "the detail"},
      {"message of another type", R"({"message":7,"detail":"d"})", "d"},
      {"strings untrimmed", R"({"message":"  spaced  "})", "  spaced  "},
      {"array: trimmed text", "  [1, 2]\n", "[1, 2]"},
      {"bare number", "42", "42"},
      {"object without a usable key", R"({"code":1})", R"({"code":1})"},
      {"not JSON, cut", long3000, std::string(2000, 'a')},
      {"blank", " \n\t\r\n ", std::nullopt},
      {"empty", "", std::nullopt},
      {"absent", std::nullopt, std::nullopt},
      {"not UTF-8", "\xFF\xFE", std::nullopt},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(statusError(testCase.body).serverMessage(), testCase.message) << testCase.name;
  }
  // Characters, not bytes: 2000 of the 2001 two-byte letters.
  std::string letters;
  for (int i = 0; i < 2001; ++i) letters += "\xC3\xA9";
  EXPECT_EQ(statusError(letters).serverMessage()->size(), 4000u);
}

TEST(HTTPRecordsTest, StatusErrorsShowTheServerMessageWhenThereIsOne) {
  EXPECT_STREQ(statusError(R"({"message":"overloaded"})").what(),
               "HTTP error 500 for 'https://api.example.com/v1': overloaded");
  EXPECT_STREQ(statusError(" \n ").what(), "HTTP error 500 for 'https://api.example.com/v1'");
  EXPECT_STREQ(statusError(std::nullopt).what(), "HTTP error 500 for 'https://api.example.com/v1'");
}

}  // namespace
