/*
 * Checks the response model without building any view: status codes are sorted into tones and
 * phrases, and bodies are trimmed, tested for JSON and printed. The pieces build on one another,
 * as formattedBody works on the trimmed text and gives the pretty form only where prettyBody has
 * one. Most tests are tables of input and exact result.
 */
#include <gtest/gtest.h>

#include "KivoUI/Content/AppHTTPResponse.hpp"

namespace kivo::kivo_ui {
namespace {

TEST(HTTPResponse, StatusTonesAtTheBoundsOfEachClass) {
  // Each class is tested at its first and last code and just outside, so an off-by-one in a range
  // shows up. Negative codes, down to the smallest 64-bit value, are unknown.
  const std::pair<std::int64_t, AppHTTPStatusTone> cases[] = {
      {-1, AppHTTPStatusTone::unknown},        {0, AppHTTPStatusTone::unknown},          {99, AppHTTPStatusTone::unknown},
      {100, AppHTTPStatusTone::informational}, {199, AppHTTPStatusTone::informational}, {200, AppHTTPStatusTone::success},
      {299, AppHTTPStatusTone::success},       {300, AppHTTPStatusTone::redirect},       {399, AppHTTPStatusTone::redirect},
      {400, AppHTTPStatusTone::clientError},   {499, AppHTTPStatusTone::clientError},    {500, AppHTTPStatusTone::serverError},
      {599, AppHTTPStatusTone::serverError},   {600, AppHTTPStatusTone::unknown},        {INT64_MIN, AppHTTPStatusTone::unknown},
  };
  for (const auto& [code, tone] : cases) EXPECT_EQ(httpStatusTone(code), tone) << code;
}

TEST(HTTPResponse, ReasonPhrasesAreCapitalisedWithHyphensAsSpaces) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {200, "Ok"},
      {203, "Non Authoritative Information"},
      {207, "Multi Status"},
      {404, "Not Found"},
      {418, "Client Error"},  // unregistered: its class
      {505, "Http Version Not Supported"},
      {599, "Server Error"},
      {0, "Unknown Status"},
      {-7, "Unknown Status"},
  };
  for (const auto& [code, phrase] : cases) EXPECT_EQ(AppHTTPResponse::reasonPhrase(code), phrase) << code;
}

TEST(HTTPResponse, TrimmedBodyAndCopyText) {
  struct Case {
    AppHTTPResponse response;
    std::string trimmed, copy;
  };
  // The copy text joins the parts that exist with a line break and leaves out the others. A status
  // outside every class, such as -3, is still copied as given.
  const Case cases[] = {
      {{}, "", ""},
      {{404, std::nullopt}, "", "HTTP Status: 404"},
      {{-3, " \t\r\n"}, "", "HTTP Status: -3"},
      // No-break spaces, an ideographic space and a line separator are white space too.
      {{std::nullopt, "\u00A0\u3000 a\nb \u2028"}, "a\nb", "Response Body:\na\nb"},
      {{200, "\n{\"a\":1}\n\n"}, "{\"a\":1}", "HTTP Status: 200\nResponse Body:\n{\"a\":1}"},
      {{std::nullopt, "é"}, "é", "Response Body:\né"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.response.trimmedBody(), c.trimmed);
    EXPECT_EQ(c.response.hasBody(), !c.trimmed.empty());
    EXPECT_EQ(c.response.copyText(), c.copy);
  }
}

TEST(HTTPResponse, OnlyObjectsAndArraysAreJSON) {
  const std::pair<std::string, bool> cases[] = {
      {"{}", true}, {"[]", true}, {"  \n[1, 2.5e-3, -0, true, null, \"x\"]\n", true},
      {"{\"a\": {\"b\": [\"\\u00e9\\ud83d\\ude00\\n\"]}}", true},
      {"42", false}, {"\"text\"", false}, {"null", false}, {"true", false},
      {"{\"a\": 1} x", false}, {"{\"a\": 1,}", false}, {"[01]", false}, {"[1.]", false}, {"[NaN]", false},
      {"[Infinity]", false}, {"{'a': 1}", false}, {"[\"tab\there\"]", false}, {"[\"\\x\"]", false},
      {"[\"\xff\"]", false}, {"", false}, {"<html>", false},
  };
  for (const auto& [text, json] : cases) {
    EXPECT_EQ(AppHTTPResponse::isJSON(text), json) << text;
    // prettyBody must accept exactly what isJSON accepts, so a caller may use either one as the
    // test.
    EXPECT_EQ(AppHTTPResponse::prettyBody(text).has_value(), json) << text;
  }
}

TEST(HTTPResponse, DeepDocumentsAreRefusedNotOverflowed) {
  // 500 levels must pass and 100000 must be refused; the limit may lie anywhere between.
  EXPECT_TRUE(AppHTTPResponse::isJSON(std::string(500, '[') + std::string(500, ']')));
  EXPECT_FALSE(AppHTTPResponse::isJSON(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(HTTPResponse, PrettyFormSortsKeysAndKeepsNumbersAsWritten) {
  const std::string raw =
      R"({"z":123456789012345678901234567890,"a":[1e400,-0.10,{}],"m":{"y":"\u0041","b":[]},"a2":9007199254740993,"a":"last"})";
  const std::string expected =
      "{\n"
      "  \"a\": \"last\",\n"
      "  \"a2\": 9007199254740993,\n"
      "  \"m\": {\n"
      "    \"b\": [],\n"
      "    \"y\": \"\\u0041\"\n"
      "  },\n"
      "  \"z\": 123456789012345678901234567890\n"
      "}";
  EXPECT_EQ(AppHTTPResponse::prettyBody(raw), expected);
  EXPECT_EQ(AppHTTPResponse::prettyBody(expected), expected);  // printing again changes nothing

  const AppHTTPResponse response{200, "\n" + raw + "\n"};
  EXPECT_EQ(response.formattedBody(true), expected);
  EXPECT_EQ(response.formattedBody(false), raw);
  // Asking for the pretty form of something that is not JSON falls back to the trimmed text.
  const AppHTTPResponse plain{200, "  not json  "};
  EXPECT_EQ(plain.formattedBody(true), "not json");
}

}  // namespace
}  // namespace kivo::kivo_ui
