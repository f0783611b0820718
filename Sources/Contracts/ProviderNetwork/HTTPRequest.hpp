#pragma once

#include <map>
#include <optional>
#include <string>

#include "ProviderNetwork/HTTPMethod.hpp"

namespace kivo::provider_network {

// Header fields, name to value. Plain maps: no case folding and no merging, so a lookup finds a
// field only under exactly the name it was stored with, letter case included.
using HTTPHeaderMap = std::map<std::string, std::string>;

// What a caller asks the network service to send.
struct HTTPRequest {
  std::string url;  // absolute
  HTTPMethod method = HTTPMethod::get;
  HTTPHeaderMap headers;  // the complete header set of the request
  std::optional<std::string> body;
  double timeout = 60;  // seconds

  bool operator==(const HTTPRequest&) const = default;
};

}  // namespace kivo::provider_network
