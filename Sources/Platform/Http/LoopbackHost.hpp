#pragma once

#include <string_view>

namespace kivo::platform::http {

// Whether a URL's host names this machine: "localhost" (or a name below it), an address of
// 127.0.0.0/8 or ::1. `host` is in lower case, an IPv6 literal without its brackets.
bool isLoopbackHost(std::string_view host);

}  // namespace kivo::platform::http
