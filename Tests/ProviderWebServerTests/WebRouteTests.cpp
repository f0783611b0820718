#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Json/Json.hpp"
#include "ProviderWebServer/WebAPICoding.hpp"
#include "ProviderWebServer/WebRouteRegistry.hpp"

namespace kivo::provider_web_server {
namespace {

namespace json = platform::json;

struct Named {
  std::string name;
};
void from_json(const json::Json& value, Named& named) { named.name = json::require<std::string>(value, "name"); }

struct Nothing {};
void from_json(const json::Json&, Nothing&) {}

WebRouteHandler answering(int status) {
  return [status](WebRouteRequest) -> platform::async::Task<WebRouteResponse> {
    co_return WebRouteResponse::text("", status);
  };
}

template <class F>
WebAPIError caught(F&& f) {
  try {
    f();
  } catch (const WebAPIError& error) {
    return error;
  }
  ADD_FAILURE() << "no WebAPIError";
  return WebAPIError::internalError("none");
}

TEST(WebRouteTests, ParameterAccessorsFailWithTheirTextsAndField) {
  WebRouteRequest request;
  request.pathParameters = {{"id", ""}, {"name", "a"}};
  request.queryParameters = {{"q", ""}};
  EXPECT_EQ(request.requirePathParameter("name"), "a");
  EXPECT_EQ(caught([&] { request.requirePathParameter("id"); }),
            WebAPIError::badRequest("Missing path parameter 'id'", "id"));
  EXPECT_EQ(caught([&] { request.requireQueryParameter("q"); }),
            WebAPIError::badRequest("Missing query parameter 'q'", "q"));
  EXPECT_EQ(request.queryParameter("q"), "");
  EXPECT_EQ(request.queryParameter("r"), std::nullopt);
}

TEST(WebRouteTests, DecodeBodyReplacesDecoderErrorsWithItsTwoTexts) {
  WebRouteRequest request;
  EXPECT_EQ(caught([&] { request.decodeBody<Nothing>("payload"); }),
            WebAPIError::badRequest("Request body is required", "payload"));
  request.body = "{}";
  EXPECT_EQ(caught([&] { request.decodeBody<Named>(); }),
            WebAPIError::badRequest("Request body is not valid JSON for the expected type"));
  EXPECT_THROW(request.decode<Named>(), json::JsonError);
  request.body = "not json";
  EXPECT_EQ(caught([&] { request.decodeBody<Named>("f"); }).message(),
            "Request body is not valid JSON for the expected type");
  request.body = R"({"name":"kivo"})";
  EXPECT_EQ(request.decodeBody<Named>().name, "kivo");
}

TEST(WebRouteTests, ResponseFactoriesSetTheirHeadersBodiesAndStatuses) {
  const auto json = WebRouteResponse::json(json::OrderedJson{{"b", 1}, {"a", 2}}, 201,
                                           {{"Content-Type", "text/html"}, {"content-type", "x"}});
  EXPECT_EQ(json.statusCode, 201);
  EXPECT_EQ(json.body, R"({"b":1,"a":2})");
  EXPECT_EQ(json.headers, (WebFields{{"Content-Type", "application/json"}, {"content-type", "x"}}));

  const auto text = WebRouteResponse::text("");
  EXPECT_EQ(text.body, "");
  EXPECT_EQ(text.headers, (WebFields{{"Content-Type", "text/plain; charset=utf-8"}}));

  const auto page = WebRouteResponse::page(WebPageResult<int>({}, 0, 0, 50), "r");
  EXPECT_EQ(page.statusCode, 200);
  EXPECT_EQ(page.body,
            R"({"data":{"items":[],"total":0,"offset":0,"limit":50,"hasMore":false},"requestID":"r","version":"v1"})");

  const auto unauthorized = WebRouteResponse::error(WebAPIError::unauthorized("no"));
  EXPECT_EQ(unauthorized.statusCode, 401);
  EXPECT_EQ(unauthorized.body, R"({"error":{"code":"unauthorized","message":"no"}})");
  const auto badRequest = WebRouteResponse::error(WebAPIError::badRequest("bad", "f"));
  EXPECT_EQ(badRequest.statusCode, 400);
  EXPECT_EQ(json::parse(badRequest.body)["error"]["field"], "f");

  EXPECT_EQ(WebRouteResponse::notFound(), (WebRouteResponse{404, {}, "Not Found"}));
  EXPECT_EQ(&WebRouteResponse::methodNotAllowed(), &WebRouteResponse::methodNotAllowed());
  EXPECT_EQ(WebRouteResponse::methodNotAllowed().body, "Method Not Allowed");
}

TEST(WebRouteTests, BuilderDerivesIdentifiersAndNeverChangesItsReceiver) {
  const struct {
    std::string prefix;
    HTTPMethod method;
    std::string path;
    std::string id;
  } cases[] = {
      {"files", HTTPMethod::get, "/items/:id", "files.get.items-by-id"},
      {"", HTTPMethod::post, "/items/:id/tags", "route.post.items-by-id-tags"},
      {"files", HTTPMethod::get, "/", "files.get."},
      {"", HTTPMethod::get, "//items//", "route.get.items"},
      {"x", HTTPMethod::delete_, "/a/:", "x.delete.a-by-"},
      {"x", HTTPMethod::options, "/a", "x.options.a"},
  };
  for (const auto& c : cases) {
    const auto built = WebRouteBuilder(c.prefix).route(c.method, c.path, std::nullopt, answering(200));
    ASSERT_EQ(built.routes().size(), 1u);
    EXPECT_EQ(built.routes()[0].id, c.id);
    EXPECT_EQ(built.routes()[0].path, c.path);
  }

  const WebRouteBuilder empty("p");
  const auto one = empty.get("/a", "first", answering(200));
  const auto other = empty.get("/b", std::nullopt, answering(200));
  EXPECT_TRUE(empty.routes().empty());
  ASSERT_EQ(one.routes().size(), 1u);
  ASSERT_EQ(other.routes().size(), 1u);
  EXPECT_EQ(other.routes()[0].id, "p.get.b");
  const auto two = one.patch("/a", std::nullopt, answering(200));
  EXPECT_EQ(two.routes()[1].method, HTTPMethod::patch);
}

TEST(WebRouteTests, RegistryReplacesRemovesAndSummarises) {
  WebRouteRegistry registry;
  EXPECT_EQ(registry.routeCount(), 0u);
  EXPECT_TRUE(registry.summaries().empty());

  const auto routes = WebRouteBuilder("b").get("/x", "lists", answering(200)).post("/x", std::nullopt, answering(201));
  registry.registerRoutes(routes.routes(), "plugin.b");
  registry.registerRoutes(WebRouteBuilder("a").put("/y", std::nullopt, answering(200)).routes(), "plugin.a");
  EXPECT_EQ(registry.routeCount(), 3u);
  EXPECT_EQ(registry.pluginIDs(), (std::vector<std::string>{"plugin.a", "plugin.b"}));
  EXPECT_EQ(registry.summaries(), (std::vector<WebRouteSummary>{
                                      {"plugin.a", "a.put.y", "PUT", "/y", std::nullopt},
                                      {"plugin.b", "b.get.x", "GET", "/x", "lists"},
                                      {"plugin.b", "b.post.x", "POST", "/x", std::nullopt},
                                  }));

  registry.registerRoutes({}, "plugin.b");
  EXPECT_EQ(registry.pluginIDs(), (std::vector<std::string>{"plugin.a"}));
  registry.removeAll();
  EXPECT_EQ(registry.routeCount(), 0u);
}

TEST(WebRouteTests, SummaryWithoutDescriptionRoundTrips) {
  const WebRouteSummary summary{"p", "r", "GET", "/", std::nullopt};
  const json::Json encoded = summary;
  EXPECT_FALSE(encoded.contains("description"));
  EXPECT_EQ(json::decode<WebRouteSummary>(encoded), summary);
  EXPECT_THROW(json::decode<WebRouteSummary>(json::parse(R"({"pluginID":"p","routeID":"r","method":"GET"})")),
               json::JsonError);
}

}  // namespace
}  // namespace kivo::provider_web_server
