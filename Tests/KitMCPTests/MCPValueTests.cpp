/*
 * Checks the JSON value type, its conversion to and from nlohmann values, and the flattening of
 * tool results into text and images. Conversions that can fail return an empty optional, which the
 * tests keep apart from a JSON null. Expected values are built with the type's own factories, so
 * the later tests lean on the equality rules that the first one checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "KitMCP/MCPJSONValue.hpp"

namespace kivo::kit_mcp {
namespace {

using nlohmann::json;
using V = MCPJSONValue;

TEST(MCPValueTests, EqualityKeepsIntegersDoublesAndBooleansApart) {
  EXPECT_NE(V::integer(1), V::number(1.0));
  EXPECT_NE(V::boolean(true), V::integer(1));
  // The two zeros differ in their bits but compare equal, so they must hash alike or lookups in
  // hashed containers would miss.
  EXPECT_EQ(V::number(0.0), V::number(-0.0));
  EXPECT_EQ(V::number(0.0).hashValue(), V::number(-0.0).hashValue());
  // Member order does not count in an object, for equality or for the hash; element order in an
  // array does.
  const auto a = V::object({{"x", V::integer(1)}, {"y", V::string("z")}});
  const auto b = V::object({{"y", V::string("z")}, {"x", V::integer(1)}});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashValue(), b.hashValue());
  EXPECT_NE(V::array({V::integer(1), V::integer(2)}), V::array({V::integer(2), V::integer(1)}));
}

TEST(MCPValueTests, DynamicValuesConvertByKind) {
  // 2.0 has no fraction and becomes the integer 2, while 2.5 stays a number; true must stay a
  // boolean and not turn into 1.
  const json numbers = json::array({2.0, 2.5, true, 1});
  const auto converted = MCPValueCoding::jsonValueFromAny(&numbers);
  ASSERT_TRUE(converted);
  EXPECT_EQ(*converted, V::array({V::integer(2), V::number(2.5), V::boolean(true), V::integer(1)}));
  EXPECT_EQ(MCPValueCoding::jsonValueFromAny(nullptr), V::null());

  // Raw bytes are not JSON: dropped inside an array, fatal inside an object.
  const json bytes = json::binary({1, 2, 3});
  const json list = json::array({1, bytes, "x"});
  EXPECT_EQ(MCPValueCoding::jsonValueFromAny(&list), V::array({V::integer(1), V::string("x")}));
  const json object = json{{"a", 1}, {"when", bytes}};
  EXPECT_FALSE(MCPValueCoding::jsonValueFromAny(&object).has_value());
  // At the top level of the arguments, bytes cost only their own entry: b is dropped and a is
  // kept, unlike in the object above.
  const auto arguments = MCPValueCoding::protocolArguments({{"a", 1}, {"b", bytes}});
  EXPECT_EQ(arguments.size(), 1U);
  EXPECT_EQ(arguments.at("a"), json(1));
}

TEST(MCPValueTests, ProtocolBinaryBecomesBase64Text) {
  // Three bytes make four characters; the fourth byte makes two more plus the padding ==.
  // Converting back gives that text, not binary again.
  const json image = json::binary({0x89, 0x50, 0x4E, 0x47});
  const auto value = MCPValueCoding::jsonValueFromProtocolValue(image);
  EXPECT_EQ(value, V::string("iVBORw=="));
  EXPECT_EQ(MCPValueCoding::protocolValue(value), json("iVBORw=="));
  // The largest unsigned 64-bit value does not fit a signed 64-bit integer, so it comes out as a
  // number.
  const json big = json(18446744073709551615ULL);
  EXPECT_EQ(MCPValueCoding::jsonValueFromProtocolValue(big).kind(), V::Kind::number);
}

TEST(MCPValueTests, WritesSortedCompactText) {
  const auto value = MCPValueCoding::jsonValueFromProtocolValue(json::parse(R"({"b":1,"a":[true,null],"u":"x/y"})"));
  // Keys are sorted and the slash is escaped as \/, so the text differs from what nlohmann's
  // dump() would write.
  EXPECT_EQ(MCPValueCoding::jsonString(value), R"({"a":[true,null],"b":1,"u":"x\/y"})");
  EXPECT_FALSE(MCPValueCoding::jsonString(V::string("x")).has_value());
  // NaN has no JSON form, and one such element makes the whole array fail.
  EXPECT_FALSE(MCPValueCoding::jsonString(V::array({V::number(NAN)})).has_value());
}

TEST(MCPValueTests, ContentBlocksBecomeOneTextAndImages) {
  struct Case {
    const char* content;
    const char* structured;
    std::string text;
    std::size_t images;
  };
  // Text blocks are joined with line feeds and an image leaves no line behind, so a, image, b
  // gives "a\nb"; an empty text block still counts, giving "\nb". A resource's text wins over its
  // blob, and a blob alone is described by the length of its base64 text, here 8. Structured
  // objects are appended as sorted text even when a block already says the same, but a bare string
  // or number adds nothing.
  const std::vector<Case> cases = {
      {"[]", nullptr, "", 0},
      {R"([{"type":"text","text":"a"},{"type":"image","data":"AAAA","mimeType":"image/png"},{"type":"text","text":"b"}])",
       nullptr, "a\nb", 1},
      {R"([{"type":"text","text":""},{"type":"text","text":"b"}])", nullptr, "\nb", 0},
      {R"([{"type":"resource","resource":{"uri":"u","text":"t","blob":"QUJD"}}])", nullptr, "t", 0},
      {R"([{"type":"resource","resource":{"uri":"u","blob":"QUJDREVG"}}])", nullptr,
       "[binary resource application/octet-stream, base64 8 chars]", 0},
      {R"([{"type":"resource","resource":{"uri":"file:///x"}}])", nullptr, "[resource file:///x]", 0},
      {R"([{"type":"audio","data":"AAAAAAAAAAAA","mimeType":"audio/wav"}])", nullptr,
       "[audio audio/wav, base64 12 bytes]", 0},
      {R"([{"type":"resource_link","uri":"file:///r","name":"r"}])", nullptr, "[resource r: file:///r]", 0},
      {R"([{"type":"text","text":"{\"a\":1}"}])", R"({"a":1})", "{\"a\":1}\n{\"a\":1}", 0},
      {"[]", R"({"b":1,"a":[true,null]})", R"({"a":[true,null],"b":1})", 0},
      {"[]", R"("bare")", "", 0},
      {"[]", "42", "", 0},
  };
  for (const auto& c : cases) {
    // A case without structured content passes a null pointer, not a pointer to a JSON null.
    const json structured = c.structured ? json::parse(c.structured) : json();
    const auto result = MCPContentCodec::callResult(json::parse(c.content), c.structured ? &structured : nullptr, true);
    EXPECT_EQ(result.text, c.text) << c.content;
    EXPECT_EQ(result.images.size(), c.images) << c.content;
    EXPECT_TRUE(result.isError);
  }
  // Image data is kept as base64 text, paired with its media type.
  const auto withImage = MCPContentCodec::callResult(
      json::parse(R"([{"type":"image","data":"AAAA","mimeType":"image/png"}])"), nullptr, false);
  EXPECT_EQ(withImage.images, (std::vector<MCPImageContent>{{"AAAA", "image/png"}}));
}

}  // namespace
}  // namespace kivo::kit_mcp
