#pragma once

#include <string_view>

namespace kivo::built_in_file_tools {

// The places that hold the user's credentials and private history (".ssh", key files, ".aws",
// ".gnupg", keychains, browser profiles, ".env", ".netrc", shell histories, ...): a command that
// names one and a file tool call that reaches one are high risk.

// Whether `loweredText` (a command line or path, lower-cased) holds one of the table's fragments.
bool holdsSensitivePathFragment(std::string_view loweredText);

// Whether the absolute path names a sensitive file or folder, or something inside one.
bool namesSensitivePath(std::string_view path);

}  // namespace kivo::built_in_file_tools
