/*
 * Maps each rail category to its text and back through one constant table, which also supplies the
 * full list.
 */
#include "ProviderRailView/RailViewItems.hpp"

#include "KivoUICore/RawValueTable.hpp"

namespace kivo::provider_rail_view {

namespace {

// A new category needs a row here and a higher count.
constexpr ui_core::RawValueTable<RailViewCategory, 6> categoryNames{{{
    {RailViewCategory::chat, "chat"},
    {RailViewCategory::fileTree, "fileTree"},
    {RailViewCategory::project, "project"},
    {RailViewCategory::design, "design"},
    {RailViewCategory::system, "system"},
    {RailViewCategory::general, "general"},
}}};

}  // namespace

const std::vector<RailViewCategory>& allRailViewCategories() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<RailViewCategory> all = categoryNames.all();
  return all;
}

std::string_view toString(RailViewCategory category) { return categoryNames.name(category); }

std::optional<RailViewCategory> railViewCategoryFromString(std::string_view text) { return categoryNames.parse(text); }

}  // namespace kivo::provider_rail_view
