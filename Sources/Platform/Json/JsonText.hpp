#pragma once

// Writing JSON text piece by piece, for hot paths that produce large bodies without building a
// document first. The pieces come out byte for byte as `dump` writes them.

#include <string>
#include <string_view>

namespace kivo::platform::json {

// Appends `text` as a JSON string: quotes, backslashes and control characters escaped (short forms
// where JSON has them, else \u00xx), everything else as it is; ill-formed UTF-8 replaced as `dump`
// replaces it.
void appendQuoted(std::string_view text, std::string& out);

}  // namespace kivo::platform::json
