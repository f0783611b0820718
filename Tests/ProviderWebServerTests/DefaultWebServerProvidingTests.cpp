/*
 * Feeds hand-built requests to the web server service and checks its answers, events and activity
 * records. A path is matched against the registered patterns, the first route that fits in path
 * and method runs its handler on the main actor, and a handler that returns leads to an activity
 * record. Route lists belong to the plugin id they were registered under. The test's own thread
 * has to run the main actor, either through await or by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderWebServer/DefaultWebServerProviding.hpp"
#include "Support/AwaitTask.hpp"

namespace kivo::provider_web_server {
namespace {

namespace async = platform::async;
using async::ScopedMainActor;

// A handler that answers its own path parameters as "name=value" lines (sorted) under `status`.
WebRouteHandler echoing(std::string tag, int status = 200) {
  // The lambda is a coroutine, so tag and status stay in the lambda object and are not copied into
  // the task. A handler therefore has to outlive the tasks it returns, while the request, taken by
  // value, lives in the task.
  return [tag, status](WebRouteRequest request) -> async::Task<WebRouteResponse> {
    std::map<std::string, std::string> sorted(request.pathParameters.begin(), request.pathParameters.end());
    std::string body = tag;
    for (const auto& [name, value] : sorted) body += " " + name + "=" + value;
    co_return WebRouteResponse::text(body, status);
  };
}

WebRouteRequest request(HTTPMethod method, std::string path) {
  WebRouteRequest request;
  request.method = method;
  request.path = std::move(path);
  return request;
}

TEST(DefaultWebServerProvidingTests, PostsStartStopOnlyOnChangeAndRouteChangesAlways) {
  ScopedMainActor mainActor;
  DefaultWebServerProviding service(8765);
  std::vector<WebServerEvent> events;
  auto handle = service.observe([&](const WebServerEvent& event) { events.push_back(event); });

  test::await(mainActor, service.start());
  test::await(mainActor, service.start());
  EXPECT_TRUE(service.isRunning());
  test::await(mainActor, service.stop());
  test::await(mainActor, service.stop());
  test::await(mainActor, service.start());
  service.registerRoutes({}, "empty");
  service.unregisterRoutes("never");
  // Five calls to start and stop give three events, since the second start and the second stop
  // find the state unchanged. Route events come even though no route was added or removed.
  EXPECT_EQ(events, (std::vector<WebServerEvent>{WebServerEvent::started(8765), WebServerEvent::stopped(),
                                                 WebServerEvent::started(8765), WebServerEvent::routesChanged("empty"),
                                                 WebServerEvent::routesChanged("never")}));
}

TEST(DefaultWebServerProvidingTests, ReleasedHandleKeepsListeningUntilCancelled) {
  DefaultWebServerProviding service(1);
  int calls = 0;
  (void)service.observe([&](const WebServerEvent&) { ++calls; });  // released at once
  // Dropping a handle does not unsubscribe, so the first observer still counts here. Whatever a
  // callback captures has to stay valid for as long as the service can post.
  auto kept = service.observe([&](const WebServerEvent&) { ++calls; });
  service.unregisterRoutes("a");
  EXPECT_EQ(calls, 2);
  kept->cancel();
  kept->cancel();
  service.unregisterRoutes("a");
  EXPECT_EQ(calls, 3);
}

TEST(DefaultWebServerProvidingTests, PatternsMatchSegmentsExactly) {
  const struct {
    std::string pattern;
    std::string path;
    std::optional<WebFields> parameters;
  } cases[] = {
      {"/", "/", WebFields{}},
      {"/", "", WebFields{}},
      {"/", "/items", std::nullopt},
      {"/items", "/items/", WebFields{}},
      {"/items", "//items", WebFields{}},
      {"/items", "/Items", std::nullopt},
      {"/items/:id", "/items/42", WebFields{{"id", "42"}}},
      {"/items/:id", "/items/42/tags", std::nullopt},
      {"/items/:id", "/items", std::nullopt},
      {"/:a/:a", "/x/y", WebFields{{"a", "y"}}},
      {"/files/:", "/files/f", WebFields{{"", "f"}}},
      {"/items", "/items?x=1", std::nullopt},
  };
  // Empty segments drop out, which is why /items/ and //items both match /items. With /:a/:a and
  // /x/y the later segment overwrites the first, giving a=y. A query is not cut off: items?x=1 is
  // one segment and differs from items. nullopt means no match, while empty fields mean a match
  // without parameters.
  for (const auto& c : cases)
    EXPECT_EQ(matchWebPathPattern(c.pattern, c.path), c.parameters) << c.pattern << " " << c.path;
}

TEST(DefaultWebServerProvidingTests, DispatchPicksTheFirstExactRouteElse405Else404) {
  ScopedMainActor mainActor;
  DefaultWebServerProviding service(8765);
  service.registerRoutes(WebRouteBuilder("a").post("/a", std::nullopt, echoing("post")).routes(), "plugin.a");
  // Only POST exists for /a, so a GET finds the path but not the method and gets 405; an unknown
  // path gets 404.
  EXPECT_EQ(test::await(mainActor, service.handle(request(HTTPMethod::get, "/a"))).statusCode, 405);
  EXPECT_EQ(test::await(mainActor, service.handle(request(HTTPMethod::get, "/b"))), WebRouteResponse::notFound());
  EXPECT_EQ(test::await(mainActor, service.handle(request(HTTPMethod::head, "/a"))),
            WebRouteResponse::methodNotAllowed());

  service.registerRoutes(WebRouteBuilder("b")
                             .get("/a", std::nullopt, echoing("get"))
                             .get("/items/:id", std::nullopt, echoing("by-id"))
                             .get("/items/new", std::nullopt, echoing("new"))
                             .routes(),
                         "plugin.b");
  EXPECT_EQ(test::await(mainActor, service.handle(request(HTTPMethod::get, "/a"))).body, "get");
  // Registration order decides, not how specific a pattern is: /items/:id comes first and takes
  // new as its id. A literal route has to be registered before a parameter route that covers it.
  EXPECT_EQ(test::await(mainActor, service.handle(request(HTTPMethod::get, "/items/new"))).body, "by-id id=new");

  auto spoofed = request(HTTPMethod::get, "/items/7");
  // These values are replaced as a whole by the ones from the path: admin disappears and id
  // becomes 7.
  spoofed.pathParameters = {{"admin", "yes"}, {"id", "0"}};
  EXPECT_EQ(test::await(mainActor, service.handle(spoofed)).body, "by-id id=7");

  // Registering again under the same plugin id replaces its list, so the earlier /items/:id route
  // is gone.
  service.registerRoutes(WebRouteBuilder("b").get("/other", std::nullopt, echoing("other")).routes(), "plugin.b");
  EXPECT_EQ(test::await(mainActor, service.handle(request(HTTPMethod::get, "/items/7"))).statusCode, 404);
}

TEST(DefaultWebServerProvidingTests, ActivityRecordsServedRequestsOnly) {
  ScopedMainActor mainActor;
  // Declared before the service so that it is destroyed after it, because the service's callback
  // writes into it.
  std::vector<WebRequestActivity> activities;
  DefaultWebServerProviding service(8765, [&](const WebRequestActivity& activity) { activities.push_back(activity); });
  const WebRouteHandler failing = [](WebRouteRequest) -> async::Task<WebRouteResponse> {
    throw std::runtime_error("handler failed");
    // Never reached, but a co_return makes the lambda a coroutine. The exception is then held in
    // the task and comes out when that is awaited, not when the handler is called.
    co_return WebRouteResponse::text("");
  };
  service.registerRoutes(WebRouteBuilder("f")
                             .get("/files/:name", "a file", echoing("file", 500))
                             .delete_("/broken", std::nullopt, failing)
                             .routes(),
                         "plugin.files");

  const auto served = test::await(mainActor, service.handle(request(HTTPMethod::get, "/files/a.txt")));
  EXPECT_EQ(served.statusCode, 500);
  EXPECT_THROW(test::await(mainActor, service.handle(request(HTTPMethod::delete_, "/broken"))), std::runtime_error);
  (void)test::await(mainActor, service.handle(request(HTTPMethod::get, "/nowhere")));

  // Of three requests only the first is recorded. A handler that returns 500 has still answered;
  // one that throws passes its exception to the caller, and an unmatched path has no route to
  // record.
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_EQ(activities[0].pluginID, "plugin.files");
  EXPECT_EQ(activities[0].method, "GET");
  // The pattern is recorded and not the requested /files/a.txt, so requests to one route share one
  // path.
  EXPECT_EQ(activities[0].path, "/files/:name");
  EXPECT_EQ(activities[0].description, "a file");
  EXPECT_EQ(activities[0].statusCode, 500);
  EXPECT_FALSE(activities[0].isSuccess());
}

TEST(DefaultWebServerProvidingTests, ActivityClassifiesStatusAndMethod) {
  const auto activity = [](std::string method, int status) {
    return WebRequestActivity{"p", std::move(method), "/", std::nullopt, status, {}};
  };
  EXPECT_FALSE(activity("GET", 199).isSuccess());
  EXPECT_TRUE(activity("GET", 200).isSuccess());
  EXPECT_TRUE(activity("GET", 299).isSuccess());
  EXPECT_FALSE(activity("GET", 300).isSuccess());
  EXPECT_TRUE(activity("delete", 200).isMutation());
  EXPECT_TRUE(activity("Patch", 200).isMutation());
  EXPECT_FALSE(activity("GET", 200).isMutation());
}

// A dispatch from another thread hands the handler to the main actor.
TEST(DefaultWebServerProvidingTests, HandlersRunOnTheMainActorWhoeverDispatches) {
  ScopedMainActor mainActor;
  DefaultWebServerProviding service(8765);
  bool ranOnMainActor = false;
  service.registerRoutes({WebRoute("r", HTTPMethod::get, "/",
                                   [&](WebRouteRequest) -> async::Task<WebRouteResponse> {
                                     ranOnMainActor = async::MainActor::isCurrent();
                                     co_return WebRouteResponse::text("ok");
                                   })},
                         "p");
  // The dispatching task runs on an executor that belongs to another thread.
  std::promise<async::ExecutorPtr> made;
  std::atomic<bool> done{false};
  std::thread other([&] {
    auto executor = async::ManualExecutor::make();
    made.set_value(executor);
    while (!done.load()) executor->runUntilIdle();
  });
  // The loop after this has to keep running the main actor. Blocking on the result instead would
  // leave the handler's work queued with nobody to run it, and the dispatch would not finish.
  auto handle = async::spawnOn(made.get_future().get(), service.handle(request(HTTPMethod::get, "/")));
  while (!handle.isFinished()) mainActor.runUntilIdle();
  // Set only after the task has finished, because the other thread stops running its executor once
  // it sees the flag.
  done.store(true);
  other.join();
  EXPECT_EQ(handle.result().body, "ok");
  EXPECT_TRUE(ranOnMainActor);
}

}  // namespace
}  // namespace kivo::provider_web_server
