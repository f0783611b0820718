/*
 * Maps each window region to its text and back through one constant table, which also supplies the
 * list of all regions.
 */
#include "ProviderRootView/RootViewRegion.hpp"

#include "KivoUICore/RawValueTable.hpp"

namespace kivo::provider_root_view {

namespace {

// The row count is part of the type, so a region added to the enum needs both a row here and a
// larger number than 8.
constexpr ui_core::RawValueTable<RootViewRegion, 8> regionNames{{{
    {RootViewRegion::toolbar, "toolbar"},
    {RootViewRegion::activityBar, "activityBar"},
    {RootViewRegion::sidebar, "sidebar"},
    {RootViewRegion::rail, "rail"},
    {RootViewRegion::contentHeader, "contentHeader"},
    {RootViewRegion::content, "content"},
    {RootViewRegion::contentFooter, "contentFooter"},
    {RootViewRegion::statusBar, "statusBar"},
}}};

}  // namespace

const std::vector<RootViewRegion>& allRootViewRegions() {
  // Built on the first call and then shared by reference for the rest of the program.
  static const std::vector<RootViewRegion> all = regionNames.all();
  return all;
}

std::string_view toString(RootViewRegion region) { return regionNames.name(region); }

std::optional<RootViewRegion> rootViewRegionFromString(std::string_view text) { return regionNames.parse(text); }

}  // namespace kivo::provider_root_view
