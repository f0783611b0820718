#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Json/Json.hpp"

namespace foundation = kivo::platform::foundation;
namespace json = kivo::platform::json;
using foundation::Bytes;
using foundation::Date;
using foundation::UUID;
using json::Json;
using json::JsonError;
using json::OrderedJson;

namespace {

struct Item {
  UUID id;
  std::string name;
  std::optional<std::int64_t> count;
  std::optional<Date> seenAt;
  bool operator==(const Item&) const = default;
};

void to_json(Json& value, const Item& item) {
  value = Json::object();
  value["id"] = item.id;
  value["name"] = item.name;
  json::setOptional(value, "count", item.count);
  json::setOptional(value, "seenAt", item.seenAt);
}

void from_json(const Json& value, Item& item) {
  item.id = json::require<UUID>(value, "id");
  item.name = json::require<std::string>(value, "name");
  item.count = json::getOptional<std::int64_t>(value, "count");
  item.seenAt = json::getOptional<Date>(value, "seenAt");
}

const UUID kId = *UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

template <typename Call>
JsonError failure(Call call) {
  try {
    call();
  } catch (const JsonError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return JsonError(JsonError::Kind::invalidValue, "none");
}

}  // namespace

TEST(JsonCoding, UUIDAndDateForms) {
  EXPECT_EQ(Json(kId), Json("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  EXPECT_EQ(OrderedJson(kId), OrderedJson("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
  EXPECT_EQ(json::decode<UUID>(Json("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")), kId);
  EXPECT_EQ(failure([] { json::decode<UUID>(Json("e621e1f8")); }).kind(), JsonError::Kind::invalidValue);
  EXPECT_EQ(failure([] { json::decode<UUID>(Json(12)); }).kind(), JsonError::Kind::typeMismatch);

  EXPECT_EQ(json::dump(Json(Date::fromTimeIntervalSinceReferenceDate(762505200.25))), "762505200.25");
  EXPECT_EQ(json::decode<Date>(json::parse("0")), Date());
  EXPECT_EQ(json::decode<Date>(OrderedJson(-0.5)), Date::fromTimeIntervalSinceReferenceDate(-0.5));
  EXPECT_EQ(failure([] { json::decode<Date>(Json("2025-03-01T07:00:00Z")); }).kind(), JsonError::Kind::typeMismatch);
}

TEST(JsonCoding, DatesRoundTripExactlyThroughText) {
  for (const double seconds : {0.1, 1.0 / 3.0, 762505200.123456789, -978307200.000001, 5e-324, 1.7976931348623157e308,
                               std::nextafter(762505200.0, 0.0)}) {
    const Date date = Date::fromTimeIntervalSinceReferenceDate(seconds);
    const Date back = json::decode<Date>(json::parse(json::dump(Json({{"at", date}})))["at"]);
    EXPECT_EQ(back.timeIntervalSinceReferenceDate(), seconds);
  }
}

TEST(JsonCoding, BytesAreBase64Text) {
  const Bytes bytes{std::byte{0xFB}, std::byte{0xFF}, std::byte{0x00}};
  EXPECT_EQ(Json(bytes), Json("+/8A"));
  EXPECT_EQ(json::decode<Bytes>(Json("+/8A")), bytes);
  EXPECT_EQ(json::decode<Bytes>(Json("")), Bytes{});
  EXPECT_EQ(failure([] { json::decode<Bytes>(Json("+/8A\n")); }).kind(), JsonError::Kind::invalidValue);
  EXPECT_EQ(failure([] { json::decode<Bytes>(Json::array({1, 2})); }).kind(), JsonError::Kind::typeMismatch);
}

TEST(JsonCoding, OptionalFieldsAreWrittenOnlyWhenPresentAndReadAbsentWhenMissingOrNull) {
  const Item bare{kId, "a", std::nullopt, std::nullopt};
  EXPECT_EQ(json::dump(Json(bare)), R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a"})");
  const Item full{kId, "a", 3, Date::fromTimeIntervalSinceReferenceDate(1.5)};
  EXPECT_EQ(json::dump(Json(full)),
            R"({"count":3,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a","seenAt":1.5})");
  EXPECT_EQ(json::decode<Item>(Json(full)), full);

  EXPECT_EQ(json::decode<Item>(json::parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"a","count":null})")),
            bare);

  // Setting an absent value removes a key written before.
  Json object = {{"count", 1}};
  json::setOptional(object, "count", std::optional<int>{});
  EXPECT_EQ(object, Json::object());
}

TEST(JsonCoding, ErrorsNameTheKeyAndKind) {
  const struct {
    const char* text;
    JsonError::Kind kind;
    const char* codingPath;
  } cases[] = {
      {R"({"name":"a"})", JsonError::Kind::missingKey, "id"},
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})", JsonError::Kind::missingKey, "name"},
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":null})", JsonError::Kind::typeMismatch, "name"},
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":7})", JsonError::Kind::typeMismatch, "name"},
      {R"({"id":"nope","name":"a"})", JsonError::Kind::invalidValue, "id"},
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a","count":"3"})", JsonError::Kind::typeMismatch,
       "count"},
      {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a","seenAt":"2025"})", JsonError::Kind::typeMismatch,
       "seenAt"},
      {R"([1])", JsonError::Kind::typeMismatch, ""},
  };
  for (const auto& c : cases) {
    const JsonError error = failure([&] { json::decode<Item>(json::parse(c.text)); });
    EXPECT_EQ(error.kind(), c.kind) << c.text;
    EXPECT_EQ(error.codingPath(), c.codingPath) << c.text;
    if (*c.codingPath != '\0') {
      EXPECT_NE(std::string(error.what()).find(c.codingPath), std::string::npos);
    }
  }

  // Nested records report the whole path.
  const Json outer = {{"items", {{{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}, {"name", false}}}}};
  const JsonError nested = failure([&] { json::require<std::vector<Item>>(outer, "items"); });
  EXPECT_EQ(nested.codingPath(), "items.name");
  EXPECT_EQ(nested.kind(), JsonError::Kind::typeMismatch);
}

TEST(JsonCoding, IntegersAreNeverCutOrWrapped) {
  const Json value = json::parse(
      R"({"small":-5,"whole":3.0,"fraction":1.5,"big":1099511627776,"max":18446744073709551615,"text":"1","huge":1e30})");
  EXPECT_EQ(json::require<int>(value, "small"), -5);
  EXPECT_EQ(json::require<std::int64_t>(value, "whole"), 3);
  EXPECT_EQ(json::require<std::int64_t>(value, "big"), 1099511627776);
  EXPECT_EQ(json::require<std::uint64_t>(value, "max"), 18446744073709551615ULL);
  EXPECT_EQ(json::require<double>(value, "small"), -5.0);
  for (const auto& [key, type] : std::vector<std::pair<const char*, int>>{
           {"fraction", 64}, {"big", 32}, {"max", 64}, {"small", 0}, {"text", 64}, {"huge", 64}}) {
    const JsonError error = failure([&] {
      if (type == 32) json::require<std::int32_t>(value, key);
      if (type == 64) json::require<std::int64_t>(value, key);
      if (type == 0) json::require<std::uint32_t>(value, key);
    });
    EXPECT_EQ(error.kind(), JsonError::Kind::typeMismatch) << key;
    EXPECT_EQ(error.codingPath(), key);
  }
  EXPECT_EQ(failure([&] { json::getOptional<bool>(value, "small"); }).codingPath(), "small");
}
