#pragma once

#include <map>
#include <string>
#include <vector>

#include "ProviderWebServer/WebRoute.hpp"

namespace kivo::provider_web_server::detail {

// The routes of each plugin, plugins in ascending order of their identifiers. Not locked: the
// registry and the web server service guard it with their own locks.
class WebRouteTable {
 public:
  // A non-empty list replaces the plugin's; an empty one removes the plugin's entry.
  void replace(const std::string& pluginID, std::vector<WebRoute> routes) {
    if (routes.empty()) {
      routesByPlugin_.erase(pluginID);
    } else {
      routesByPlugin_.insert_or_assign(pluginID, std::move(routes));
    }
  }
  void remove(const std::string& pluginID) { routesByPlugin_.erase(pluginID); }
  void clear() { routesByPlugin_.clear(); }

  const std::map<std::string, std::vector<WebRoute>>& routesByPlugin() const { return routesByPlugin_; }

 private:
  std::map<std::string, std::vector<WebRoute>> routesByPlugin_;
};

}  // namespace kivo::provider_web_server::detail
