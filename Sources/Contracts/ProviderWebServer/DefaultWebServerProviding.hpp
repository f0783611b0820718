#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "ProviderWebServer/WebServerProviding.hpp"

namespace kivo::provider_web_server {

// The in-memory route table with its dispatch. One lock guards the routes, the flag and the
// observers; callbacks run with no lock held, on the thread of the operation that caused the event.
// Observers are called in registration order.
class DefaultWebServerProviding final : public WebServerProviding {
 public:
  using ActivityCallback = std::function<void(const WebRequestActivity&)>;

  explicit DefaultWebServerProviding(int port, ActivityCallback onActivity = nullptr);
  ~DefaultWebServerProviding() override;

  int port() const override { return port_; }
  bool isRunning() const override;
  [[nodiscard]] std::shared_ptr<WebServerObserverHandle> observe(Observer callback) override;
  void registerRoutes(std::vector<WebRoute> routes, const std::string& pluginID) override;
  void unregisterRoutes(const std::string& pluginID) override;
  platform::async::Task<void> start() override;
  platform::async::Task<void> stop() override;

  // Answers a request from the routes, whether or not the service was started. The first route
  // (plugins in ascending order of their identifiers, each plugin's routes in list order) whose
  // pattern and method match serves it, with the path parameters it extracted; a pattern that
  // matches only under another method gives 405, no pattern 404. The handler runs on the main actor
  // and its failure reaches the caller unchanged; a served request is reported to the activity
  // callback afterwards, from the dispatching task.
  platform::async::Task<WebRouteResponse> handle(WebRouteRequest request);

 private:
  struct State;
  void post(const WebServerEvent& event);

  std::shared_ptr<State> state_;
  const int port_;
  const ActivityCallback onActivity_;
};

// The path parameters of `path` under `pattern` (segments compared exactly, ":name" taking the
// segment at its place, a later name overwriting an earlier one); none when they do not match.
std::optional<WebFields> matchWebPathPattern(std::string_view pattern, std::string_view path);

}  // namespace kivo::provider_web_server
