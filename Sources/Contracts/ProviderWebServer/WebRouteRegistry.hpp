#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ProviderWebServer/WebRoute.hpp"
#include "ProviderWebServer/WebRouteTable.hpp"

namespace kivo::provider_web_server {

// A route table per plugin, safe to share across threads. Plugins are listed in ascending order of
// their identifiers, each plugin's routes in list order. It posts no events.
class WebRouteRegistry {
 public:
  // A non-empty list replaces the plugin's; an empty one removes it.
  void registerRoutes(std::vector<WebRoute> routes, const std::string& pluginID);
  void unregisterRoutes(const std::string& pluginID);
  void removeAll();

  std::size_t routeCount() const;
  std::vector<std::string> pluginIDs() const;
  std::vector<std::pair<std::string, WebRoute>> allRoutes() const;
  std::vector<WebRouteSummary> summaries() const;

 private:
  mutable std::mutex mutex_;
  detail::WebRouteTable table_;
};

}  // namespace kivo::provider_web_server
