#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kivo::kivo_desktop {

// The requests other programs (the file manager's extension among them) send the desktop
// application as kivo:// URLs. Anyone can open such a URL, so each is parsed strictly and nothing
// in it runs or starts anything by itself.
struct OpenProjectRequest {
  std::filesystem::path folder;  // absolute, canonical (links resolved), an existing directory
  bool operator==(const OpenProjectRequest&) const = default;
};
struct ShowHiddenFilesRequest {
  bool show = false;
  bool operator==(const ShowHiddenFilesRequest&) const = default;
};
using DesktopURLRequest = std::variant<OpenProjectRequest, ShowHiddenFilesRequest>;

// "kivo://finder/open-project?path=<percent-encoded folder>" or
// "kivo://finder/show-hidden?value=true|false" (the scheme is the build's, the one the file
// manager's extension sends): the scheme and host exactly (in any case), no user, port or
// fragment, exactly the one query item, the value percent-decoded only ("+" stays "+"). The folder
// must be absolute, free of "." and ".." segments, and be (or lead through symbolic links to) an
// existing directory; the request names the folder it resolves to. Anything else is none.
std::optional<DesktopURLRequest> parseDesktopURL(std::string_view text);

// A folder the application is asked to open as a file (from the command line or the desktop), under
// the rules of the open-project request's path; none for anything else (a file among them).
std::optional<OpenProjectRequest> openProjectRequestForPath(std::string_view path);
// Why openProjectRequestForPath refuses `path`, as the user is told: its English text (the host
// module's string key).
std::string refusedPathReason(std::string_view path);

// What a request is, for the log: "open-project" or "show-hidden".
std::string requestKind(const DesktopURLRequest& request);

}  // namespace kivo::kivo_desktop
