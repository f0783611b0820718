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
  std::filesystem::path folder;  // absolute, canonical, an existing directory
  bool operator==(const OpenProjectRequest&) const = default;
};
struct ShowHiddenFilesRequest {
  bool show = false;
  bool operator==(const ShowHiddenFilesRequest&) const = default;
};
using DesktopURLRequest = std::variant<OpenProjectRequest, ShowHiddenFilesRequest>;

// "kivo://finder/open-project?path=<percent-encoded folder>" or
// "kivo://finder/show-hidden?value=true|false": the scheme and host exactly (in any case), no user,
// port or fragment, exactly the one query item, the value percent-decoded only ("+" stays "+").
// The folder must be absolute, free of "." and ".." segments and symbolic links, and exist as a
// directory. Anything else is none.
std::optional<DesktopURLRequest> parseDesktopURL(std::string_view text);

// What a request is, for the log: "open-project" or "show-hidden".
std::string requestKind(const DesktopURLRequest& request);

}  // namespace kivo::kivo_desktop
