/*
 * Turns outside text, a URL or a plain path, into a typed request, or into none when any part does
 * not fit. URLs are checked from scheme to query before a value is used. Both entry points pass
 * folders through resolvedFolder, so a request carries a canonical path to a directory that
 * existed at that moment.
 */
#include "KivoDesktopShell/DesktopURLRequest.hpp"

#include <boost/url/parse.hpp>

#include <system_error>

namespace kivo::kivo_desktop {

namespace {

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The folder an absolute path without "." or ".." segments names, its symbolic links resolved (the
// file manager shows a folder by the path it was reached through); none unless it is an existing
// directory.
bool isPlainAbsolutePath(const std::string& text) {
  // A NUL byte would end the path early in system calls, so the folder opened could differ from
  // the text checked.
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) return false;
  // "/a/../b" is refused although it would resolve, while "/a/..b" passes because whole segments
  // are compared.
  for (const auto& segment : std::filesystem::path(text).relative_path())
    if (segment == "." || segment == "..") return false;
  return true;
}

std::optional<std::filesystem::path> resolvedFolder(const std::string& text) {
  if (!isPlainAbsolutePath(text)) return std::nullopt;
  std::error_code error;
  // canonical fails for a path that does not exist, so that case ends in nullopt too.
  const auto canonical = std::filesystem::canonical(text, error);
  if (error || !std::filesystem::is_directory(canonical, error) || error) return std::nullopt;
  return canonical;
}

}  // namespace

std::optional<DesktopURLRequest> parseDesktopURL(std::string_view text) {
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& url = *parsed;
  if (!equalsIgnoringCase(url.scheme(), KIVO_URL_SCHEME)) return std::nullopt;
  if (!url.has_authority() || url.has_userinfo() || url.has_port() || url.has_fragment()) return std::nullopt;
  if (url.host_type() != boost::urls::host_type::name || !equalsIgnoringCase(url.encoded_host(), "finder")) return std::nullopt;
  const auto params = url.encoded_params();
  if (params.size() != 1) return std::nullopt;
  const auto param = *params.begin();
  // "?path" has no value and stops here; "?path=" has an empty one, which resolvedFolder refuses.
  if (!param.has_value) return std::nullopt;
  // Percent-decoding only: a "+" in the value is a plus sign.
  const std::string key = param.key.decode();
  const std::string value = param.value.decode();
  const std::string path = url.encoded_path().decode();
  if (path == "/open-project" && key == "path") {
    if (const auto folder = resolvedFolder(value)) return OpenProjectRequest{*folder};
    return std::nullopt;
  }
  if (path == "/show-hidden" && key == "value") {
    // Only these exact lower-case words count; "True" or "1" falls through to nullopt.
    if (value == "true") return ShowHiddenFilesRequest{true};
    if (value == "false") return ShowHiddenFilesRequest{false};
  }
  return std::nullopt;
}

std::optional<OpenProjectRequest> openProjectRequestForPath(std::string_view path) {
  if (const auto folder = resolvedFolder(std::string(path))) return OpenProjectRequest{*folder};
  return std::nullopt;
}

// Meant for a path that was already refused: it repeats the checks in the same order, and the last
// answer is what remains, without testing for a directory.
std::string refusedPathReason(std::string_view path) {
  const std::string text(path);
  if (!isPlainAbsolutePath(text)) return "Only a folder given by its full path, without “.” or “..”, opens as a project.";
  std::error_code error;
  (void)std::filesystem::canonical(text, error);
  if (error) return "There is nothing at that path.";
  return "It is not a folder: only a folder opens as a project.";
}

std::string requestKind(const DesktopURLRequest& request) {
  return std::holds_alternative<OpenProjectRequest>(request) ? "open-project" : "show-hidden";
}

}  // namespace kivo::kivo_desktop
