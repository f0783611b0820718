#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The two requests the extension sends to the desktop application, as URLs of its scheme with the
// host "finder". Query values are percent-encoded strictly: every byte but the RFC 3986 unreserved
// characters (letters, digits, "-", ".", "_", "~") is escaped, so "/", "+", "&" and "=" never reach
// the receiver unescaped; the receiver only percent-decodes.
namespace kivo::kivo_finder {

std::string percentEncodedQueryValue(std::string_view value);

// Whether the text is a URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool isURLScheme(std::string_view scheme);

// The path as the requests and the clipboard give it: dot segments removed, no trailing "/".
std::string standardizedPath(const std::filesystem::path& path);

// "<scheme>://finder/open-project?path=<folder>"; absent when the scheme is no scheme.
std::optional<std::string> makeOpenProjectURL(std::string_view scheme, const std::filesystem::path& folder);
// "<scheme>://finder/show-hidden?value=true" (or "false"); absent when the scheme is no scheme.
std::optional<std::string> makeShowHiddenURL(std::string_view scheme, bool show);

}  // namespace kivo::kivo_finder
