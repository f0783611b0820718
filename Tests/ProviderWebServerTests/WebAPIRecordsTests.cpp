/*
 * Pins down the records the web API exchanges: method and version texts, error codes with their
 * statuses, JSON envelopes, paging and the in-memory request log. Paging values have two ways in:
 * the constructor and the query reader clamp them, while decoded JSON is taken as it stands. The
 * code that cuts pages therefore has to cope with negative and huge numbers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Json/Json.hpp"
#include "ProviderWebServer/WebAPICoding.hpp"
#include "ProviderWebServer/WebRequestLog.hpp"

namespace kivo::provider_web_server {
namespace {

namespace json = platform::json;

TEST(WebAPIRecordsTests, MethodsAndVersionsReadOnlyTheirExactText) {
  EXPECT_EQ(httpMethodFromString("OPTIONS"), HTTPMethod::options);
  EXPECT_EQ(httpMethodFromString("DELETE"), HTTPMethod::delete_);
  EXPECT_EQ(httpMethodFromString("options"), std::nullopt);
  EXPECT_EQ(httpMethodFromString("Get"), std::nullopt);
  EXPECT_EQ(webAPIVersionFromString("v1"), WebAPIVersion::v1);
  EXPECT_EQ(webAPIVersionFromString("V1"), std::nullopt);
  EXPECT_EQ(pathPrefix(WebAPIVersion::v1), "/api/v1");
}

TEST(WebAPIRecordsTests, ErrorCasesHaveTheirCodesStatusesAndEquality) {
  const struct {
    WebAPIError error;
    std::string_view code;
    int status;
  } cases[] = {
      {WebAPIError::badRequest("m", "f"), "bad_request", 400},
      {WebAPIError::unauthorized("m"), "unauthorized", 401},
      {WebAPIError::forbidden("m"), "forbidden", 403},
      {WebAPIError::notFound("m"), "not_found", 404},
      {WebAPIError::methodNotAllowed("m"), "method_not_allowed", 405},
      {WebAPIError::conflict("m"), "conflict", 409},
      {WebAPIError::payloadTooLarge("m"), "payload_too_large", 413},
      {WebAPIError::unsupportedMediaType("m"), "unsupported_media_type", 415},
      {WebAPIError::internalError("m"), "internal_error", 500},
      {WebAPIError::unavailable("m"), "unavailable", 503},
      {WebAPIError::timeout("m"), "timeout", 504},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.httpStatus(), c.status) << c.code;
  }
  // Equality covers the kind, the message and the field, and a missing field differs from a
  // present one.
  EXPECT_NE(WebAPIError::badRequest("m", "a"), WebAPIError::badRequest("m", "b"));
  EXPECT_NE(WebAPIError::badRequest("m", "a"), WebAPIError::badRequest("m"));
  EXPECT_NE(WebAPIError::forbidden("m"), WebAPIError::unauthorized("m"));
  EXPECT_EQ(WebAPIError::notFound("m"), WebAPIError::notFound("m"));
  // A field passed along with the notFound kind is not kept.
  EXPECT_EQ(WebAPIError(WebAPIError::Kind::notFound, "m", "ignored").field(), std::nullopt);
}

TEST(WebAPIRecordsTests, EnvelopeAndErrorBodiesWriteOnlyPresentKeysInOrder) {
  json::OrderedJson envelope = WebAPIEnvelope<int>(7, std::nullopt);
  // An absent request id leaves its key out altogether and is not written as null.
  EXPECT_EQ(json::dump(envelope), R"({"data":7,"version":"v1"})");
  envelope = WebAPIEnvelope<std::string>("x", "r-1");
  EXPECT_EQ(json::dump(envelope), R"({"data":"x","requestID":"r-1","version":"v1"})");

  json::OrderedJson body = WebErrorResponse(WebAPIError::badRequest("Missing query parameter 'q'", "q"), std::nullopt);
  EXPECT_EQ(json::dump(body),
            R"({"error":{"code":"bad_request","message":"Missing query parameter 'q'","field":"q"}})");
  body = WebErrorResponse(WebAPIError::notFound("gone"), "r-2");
  EXPECT_EQ(json::dump(body), R"({"error":{"code":"not_found","message":"gone","requestID":"r-2"}})");

  // The unknown key x is ignored and the two optional keys may be absent, but a missing message
  // makes decoding throw.
  const auto read = json::decode<WebErrorResponse>(json::parse(R"({"error":{"code":"c","message":"m","x":1}})"));
  EXPECT_EQ(read.error, (WebErrorResponse::Body{"c", "m", std::nullopt, std::nullopt}));
  EXPECT_THROW(json::decode<WebErrorResponse>(json::parse(R"({"error":{"code":"c"}})")), json::JsonError);
}

TEST(WebAPIRecordsTests, DecodableEnvelopeTakesAnyVersionButRequiresIt) {
  const auto read =
      json::decode<WebAPIDecodableEnvelope<int>>(json::parse(R"({"data":3,"version":"v9","requestID":null})"));
  EXPECT_EQ(read.data, 3);
  // The version is kept as plain text and not checked against the known versions. A null request
  // id reads as an absent one.
  EXPECT_EQ(read.version, "v9");
  EXPECT_EQ(read.requestID, std::nullopt);
  EXPECT_THROW(json::decode<WebAPIDecodableEnvelope<int>>(json::parse(R"({"data":3})")), json::JsonError);
}

TEST(WebAPIRecordsTests, PaginationClampsAndReadsQueries) {
  // A negative offset becomes 0 and a limit of 0 becomes the default of 50, while a limit above
  // 500 is cut to 500.
  EXPECT_EQ(WebPagination(-5, 0), WebPagination(0, 50));
  EXPECT_EQ(WebPagination(0, 500).limit, 500);
  EXPECT_EQ(WebPagination(0, 501).limit, 500);

  // One leading plus is accepted, but a space, a second sign or a number beyond 64 bits makes a
  // value unreadable, and it then counts as absent. Key names are case-sensitive, so Limit is not
  // seen.
  const struct {
    QueryParameters query;
    std::int64_t offset;
    std::int64_t limit;
  } cases[] = {
      {{}, 0, 50},
      {{{"limit", "0"}, {"pageSize", "20"}}, 0, 20},
      {{{"limit", "many"}, {"pageSize", "20"}}, 0, 20},
      {{{"limit", "1000"}}, 0, 500},
      {{{"page", "3"}, {"limit", "20"}}, 40, 20},
      {{{"page", "2"}, {"limit", "1000"}}, 1000, 500},
      {{{"offset", "-5"}, {"page", "2"}}, 50, 50},
      {{{"page", "0"}}, 0, 50},
      {{{"limit", "+7"}}, 0, 7},
      {{{"limit", " 7"}}, 0, 50},
      {{{"limit", "+-7"}}, 0, 50},
      {{{"Limit", "7"}}, 0, 50},
      {{{"limit", "99999999999999999999"}}, 0, 50},
      {{{"offset", "12"}, {"page", "3"}}, 12, 50},
      // (page - 1) x limit beyond 64 bits starts at the beginning.
      {{{"page", "9223372036854775807"}, {"limit", "400"}}, 0, 400},
  };
  for (const auto& c : cases) {
    // A positive limit wins over pageSize, and 50 is used when neither can be read. A usable
    // offset wins over page; otherwise the offset is (page - 1) x limit. That product takes the
    // limit before the clamp: page 2 with limit 1000 starts at 1000, though the page itself holds
    // at most 500.
    const auto pagination = WebPagination::fromQuery(c.query);
    EXPECT_EQ(pagination.offset, c.offset);
    EXPECT_EQ(pagination.limit, c.limit);
  }
}

TEST(WebAPIRecordsTests, PagesAreCutSafelyAndKnowWhetherMoreFollow) {
  const std::vector<int> five{1, 2, 3, 4, 5};
  EXPECT_EQ(WebPagination(4, 50).apply(five), (std::vector<int>{5}));
  // Offset 5 equals the size and is the first position that holds nothing.
  const WebPageResult<int> pastTheEnd(five, WebPagination(5, 50));
  EXPECT_TRUE(pastTheEnd.items.empty());
  EXPECT_FALSE(pastTheEnd.hasMore);

  const std::vector<int> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const WebPageResult<int> first(ten, WebPagination(0, 3));
  EXPECT_EQ(first.items, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(first.total, 10);
  EXPECT_TRUE(first.hasMore);
  const WebPageResult<int> last(ten, WebPagination(9, 3));
  EXPECT_EQ(last.items, (std::vector<int>{9}));
  EXPECT_FALSE(last.hasMore);

  // Values that never went through the clamp, such as a decoded pagination.
  WebPagination huge = json::decode<WebPagination>(json::parse(R"({"offset":2,"limit":9223372036854775807})"));
  EXPECT_EQ(huge.limit, INT64_MAX);
  // 2 plus this limit would overflow 64 bits, so the end cannot be found by plain addition. The
  // remaining 10 - 2 = 8 items come back.
  EXPECT_EQ(huge.apply(ten).size(), 8u);
  huge.offset = INT64_MAX;
  EXPECT_TRUE(huge.apply(ten).empty());
  const WebPagination negative = json::decode<WebPagination>(json::parse(R"({"offset":-3,"limit":-1})"));
  EXPECT_TRUE(negative.apply(ten).empty());
  // A sum of offset and limit that wrapped round would be negative, look smaller than the total of
  // 10 and give true.
  EXPECT_FALSE(WebPageResult<int>({1}, 10, INT64_MAX, 5).hasMore);
  // Here -4 + 5 = 1 is below 10, so a plain comparison would claim that more follows; a negative
  // offset gives false instead.
  EXPECT_FALSE(WebPageResult<int>({1}, 10, -4, 5).hasMore);

  json::OrderedJson encoded = first;
  EXPECT_EQ(json::dump(encoded), R"({"items":[0,1,2],"total":10,"offset":0,"limit":3,"hasMore":true})");
}

TEST(WebAPIRecordsTests, InMemorySinkKeepsTheNewestWithinItsCapacity) {
  // The timestamp stays at its default value, so two logs with the same id compare equal.
  const auto log = [](std::string id) { return WebRequestLog{std::move(id), "GET", "/", std::nullopt, 200, 0.1, {}}; };
  // A capacity of 0 is raised to 1, so the sink can still hold the latest entry.
  WebInMemoryRequestLogSink single(0);
  EXPECT_EQ(single.capacity(), 1u);
  single.record(log("a"));
  single.record(log("b"));
  EXPECT_EQ(single.entries(), (std::vector<WebRequestLog>{log("b")}));

  WebInMemoryRequestLogSink two(2);
  for (const char* id : {"1", "2", "3"}) two.record(log(id));
  // Entries come newest first; 1 was pushed out when 3 arrived.
  EXPECT_EQ(two.entries(), (std::vector<WebRequestLog>{log("3"), log("2")}));
  two.removeAll();
  EXPECT_EQ(two.count(), 0u);

  WebRequestLog later = log("a");
  // A difference in the timestamp alone makes two logs unequal.
  later.timestamp += std::chrono::seconds(1);
  EXPECT_NE(later, log("a"));
}

}  // namespace
}  // namespace kivo::provider_web_server
