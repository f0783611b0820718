#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kivo::provider_root_view {

// The regions of the workbench window; the raw values are the case names.
enum class RootViewRegion { toolbar, activityBar, sidebar, rail, contentHeader, content, contentFooter, statusBar };

const std::vector<RootViewRegion>& allRootViewRegions();
std::string_view toString(RootViewRegion region);
// None for any other text (case-sensitive).
std::optional<RootViewRegion> rootViewRegionFromString(std::string_view text);

}  // namespace kivo::provider_root_view
