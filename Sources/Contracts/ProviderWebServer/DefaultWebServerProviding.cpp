/*
 * Answers web requests from a route table held in memory. A request is matched under the lock, its
 * route is copied out, the handler runs on the main actor, and the activity callback hears of the
 * result last. Route changes, start and stop edit the same shared State under that lock and
 * release it before they post their event, because posting takes the lock again.
 */
#include "ProviderWebServer/DefaultWebServerProviding.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <variant>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderWebServer/WebRouteTable.hpp"

namespace kivo::provider_web_server {

namespace async = platform::async;

// Held through a shared_ptr so that observer handles can point to it weakly and outlive the
// service.
struct DefaultWebServerProviding::State {
  std::mutex mutex;
  detail::WebRouteTable table;
  bool isRunning = false;
  std::map<std::uint64_t, Observer> observers;  // by registration
  // Ids only grow, so the map's key order is the registration order.
  std::uint64_t nextObserverID = 1;
};

namespace {

class DefaultWebServerObserverHandle final : public WebServerObserverHandle {
 public:
  explicit DefaultWebServerObserverHandle(std::function<void()> cancellation)
      : cancellation_(std::move(cancellation)) {}

  // Only the first call runs the cancellation, and it runs after the handle's own lock is
  // released. Dropping the handle without calling this leaves the observer registered.
  void cancel() override {
    {
      std::lock_guard lock(mutex_);
      if (isCancelled_) return;
      isCancelled_ = true;
    }
    cancellation_();
  }

 private:
  std::function<void()> cancellation_;
  std::mutex mutex_;
  bool isCancelled_ = false;
};

struct Matched {
  WebRoute route;
  WebFields parameters;
  std::string pluginID;
};
struct MethodNotAllowed {};
struct NotFound {};
using MatchResult = std::variant<Matched, MethodNotAllowed, NotFound>;

// Copies the route into its result, so the caller can release the table's lock before it runs the
// handler.
MatchResult match(const detail::WebRouteTable& table, const WebRouteRequest& request) {
  bool methodMismatch = false;
  for (const auto& [pluginID, routes] : table.routesByPlugin()) {
    for (const WebRoute& route : routes) {
      auto parameters = matchWebPathPattern(route.path, request.path);
      if (!parameters) continue;
      if (route.method == request.method) return Matched{route, std::move(*parameters), pluginID};
      // The search goes on, because a later route may have the same path under the right method:
      // with GET and then POST on one path, a POST request passes the first and is served by the
      // second.
      methodMismatch = true;
    }
  }
  if (methodMismatch) return MethodNotAllowed{};
  return NotFound{};
}

// Route handlers belong to the main actor: a dispatch from elsewhere hands the handler over and
// waits for its answer.
async::Task<WebRouteResponse> runOnMainActor(WebRouteHandler handler, WebRouteRequest request) {
  if (async::MainActor::isCurrent()) co_return co_await handler(std::move(request));
  // The request is moved out when the callable runs, so it serves for a single call.
  auto makeTask = [handler = std::move(handler), request = std::move(request)]() mutable {
    return handler(std::move(request));
  };
  auto spawned = async::spawnOn(async::MainActor::executor(), std::move(makeTask));
  co_return co_await spawned.value();
}

}  // namespace

std::optional<WebFields> matchWebPathPattern(std::string_view pattern, std::string_view path) {
  const auto patternSegments = webPathSegments(pattern);
  const auto pathSegments = webPathSegments(path);
  // Parameters stand for exactly one segment, so differing counts can't match. Segments "items",
  // ":id" against "items", "42" give id = "42"; against "items" alone they give none.
  if (patternSegments.size() != pathSegments.size()) return std::nullopt;
  WebFields parameters;
  for (std::size_t index = 0; index < patternSegments.size(); ++index) {
    const std::string_view expected = patternSegments[index];
    if (expected.front() == ':') {
      parameters.insert_or_assign(std::string(expected.substr(1)), std::string(pathSegments[index]));
    } else if (expected != pathSegments[index]) {
      return std::nullopt;
    }
  }
  return parameters;
}

DefaultWebServerProviding::DefaultWebServerProviding(int port, ActivityCallback onActivity)
    : state_(std::make_shared<State>()), port_(port), onActivity_(std::move(onActivity)) {}

DefaultWebServerProviding::~DefaultWebServerProviding() = default;

bool DefaultWebServerProviding::isRunning() const {
  std::lock_guard lock(state_->mutex);
  return state_->isRunning;
}

std::shared_ptr<WebServerObserverHandle> DefaultWebServerProviding::observe(Observer callback) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    id = state_->nextObserverID++;
    state_->observers.emplace(id, std::move(callback));
  }
  // A weak pointer lets a handle be cancelled after the service is gone, when it does nothing, and
  // keeps a stored handle from holding the state alive.
  std::weak_ptr<State> weakState = state_;
  return std::make_shared<DefaultWebServerObserverHandle>([weakState, id] {
    if (auto state = weakState.lock()) {
      std::lock_guard lock(state->mutex);
      state->observers.erase(id);
    }
  });
}

void DefaultWebServerProviding::registerRoutes(std::vector<WebRoute> routes, const std::string& pluginID) {
  {
    std::lock_guard lock(state_->mutex);
    state_->table.replace(pluginID, std::move(routes));
  }
  post(WebServerEvent::routesChanged(pluginID));
}

void DefaultWebServerProviding::unregisterRoutes(const std::string& pluginID) {
  {
    std::lock_guard lock(state_->mutex);
    state_->table.remove(pluginID);
  }
  // Posted even when the plugin had no routes registered.
  post(WebServerEvent::routesChanged(pluginID));
}

async::Task<void> DefaultWebServerProviding::start() {
  bool changed = false;
  {
    std::lock_guard lock(state_->mutex);
    // The old flag is read and the new one set under one lock, so of two concurrent starts only
    // one posts the event.
    changed = !state_->isRunning;
    state_->isRunning = true;
  }
  if (changed) post(WebServerEvent::started(port_));
  co_return;
}

async::Task<void> DefaultWebServerProviding::stop() {
  bool changed = false;
  {
    std::lock_guard lock(state_->mutex);
    changed = state_->isRunning;
    state_->isRunning = false;
  }
  if (changed) post(WebServerEvent::stopped());
  co_return;
}

// Calls copies of the callbacks, so a callback may itself observe, cancel or change routes without
// deadlocking on the mutex. An observer added meanwhile first hears the next event, and one
// cancelled meanwhile may still get this one.
void DefaultWebServerProviding::post(const WebServerEvent& event) {
  std::vector<Observer> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    callbacks.reserve(state_->observers.size());
    for (const auto& [id, callback] : state_->observers) callbacks.push_back(callback);
  }
  for (const Observer& callback : callbacks) callback(event);
}

async::Task<WebRouteResponse> DefaultWebServerProviding::handle(WebRouteRequest request) {
  MatchResult result = NotFound{};
  {
    std::lock_guard lock(state_->mutex);
    result = match(state_->table, request);
  }
  // Unmatched requests return here and are not reported as activity.
  if (std::holds_alternative<NotFound>(result)) co_return WebRouteResponse::notFound();
  if (std::holds_alternative<MethodNotAllowed>(result)) co_return WebRouteResponse::methodNotAllowed();

  Matched matched = std::get<Matched>(std::move(result));
  request.pathParameters = std::move(matched.parameters);
  // Nothing of the service is touched after the handler: it may have gone meanwhile.
  const ActivityCallback onActivity = onActivity_;
  // If the handler throws, the exception leaves from here and no activity is reported.
  WebRouteResponse response = co_await runOnMainActor(matched.route.handler, std::move(request));
  if (onActivity) {
    // Built from the matched route, since the request was moved into the handler. The path
    // reported is therefore the route's pattern, not the concrete path requested.
    onActivity(WebRequestActivity{
        .pluginID = matched.pluginID,
        .method = std::string(toString(matched.route.method)),
        .path = matched.route.path,
        .description = matched.route.description,
        .statusCode = response.statusCode,
        .timestamp = std::chrono::system_clock::now(),
    });
  }
  co_return response;
}

}  // namespace kivo::provider_web_server
