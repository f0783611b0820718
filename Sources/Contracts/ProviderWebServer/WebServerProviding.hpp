#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.hpp"
#include "ProviderWebServer/WebRoute.hpp"

namespace kivo::provider_web_server {

struct WebServerEvent {
  enum class Kind { started, routesChanged, stopped };

  static WebServerEvent started(int port) { return {Kind::started, port, {}}; }
  static WebServerEvent routesChanged(std::string pluginID) { return {Kind::routesChanged, 0, std::move(pluginID)}; }
  static WebServerEvent stopped() { return {Kind::stopped, 0, {}}; }

  Kind kind = Kind::stopped;
  int port = 0;          // started
  std::string pluginID;  // routesChanged

  friend bool operator==(const WebServerEvent&, const WebServerEvent&) = default;
};

// Ends one observation on cancel(), once, whichever thread calls it. Releasing a handle does not end
// its observation: the service keeps the callback until cancel().
class WebServerObserverHandle {
 public:
  virtual ~WebServerObserverHandle() = default;
  virtual void cancel() = 0;
};

class NoopWebServerObserverHandle final : public WebServerObserverHandle {
 public:
  void cancel() override {}
};

// What the dispatcher reports of one served request: the owner plugin, the route's method text
// and path pattern (not the concrete path), its description, the status and when it was made.
struct WebRequestActivity {
  std::string pluginID;
  std::string method;
  std::string path;
  std::optional<std::string> description;
  int statusCode = 0;
  std::chrono::system_clock::time_point timestamp;

  bool isSuccess() const noexcept { return statusCode >= 200 && statusCode <= 299; }
  // POST, PUT, PATCH or DELETE in any letter case.
  bool isMutation() const;

  friend bool operator==(const WebRequestActivity&, const WebRequestActivity&) = default;
};

// Where plugins publish their routes. In-process only: no socket is opened; `port` is the number a
// host would listen on. Any thread.
class WebServerProviding {
 public:
  using Observer = std::function<void(const WebServerEvent&)>;

  virtual ~WebServerProviding() = default;

  virtual int port() const = 0;
  virtual bool isRunning() const = 0;
  [[nodiscard]] virtual std::shared_ptr<WebServerObserverHandle> observe(Observer callback) = 0;
  // Replaces the plugin's routes (an empty list removes them); always sends routesChanged.
  virtual void registerRoutes(std::vector<WebRoute> routes, const std::string& pluginID) = 0;
  // Always sends routesChanged.
  virtual void unregisterRoutes(const std::string& pluginID) = 0;
  // Sets the running flag; sends started only when it was clear.
  virtual platform::async::Task<void> start() = 0;
  // Clears the running flag; sends stopped only when it was set.
  virtual platform::async::Task<void> stop() = 0;
};

}  // namespace kivo::provider_web_server
