/*
 * Combines base categories, the sets hidden by each source and the plugin states into the answer
 * whether an item shows, and maps categories to their names and back. The setters only store their
 * input; nothing derived is cached, so the visible categories are computed anew at each call.
 * isVisible() therefore takes that set as an argument, which lets a caller compute it once for a
 * whole list, while the owner is looked up item by item.
 */
#include "ProviderToolbar/ToolbarVisibility.hpp"

#include "KivoUICore/RawValueTable.hpp"

namespace kivo::provider_toolbar {

namespace {

// The list of all categories, their names and the parsing all read this table, so a new enumerator
// needs a row here and a higher count.
constexpr ui_core::RawValueTable<ToolbarItemCategory, 7> categoryNames{{{
    {ToolbarItemCategory::global, "global"},
    {ToolbarItemCategory::chat, "chat"},
    {ToolbarItemCategory::project, "project"},
    {ToolbarItemCategory::editor, "editor"},
    {ToolbarItemCategory::design, "design"},
    {ToolbarItemCategory::system, "system"},
    {ToolbarItemCategory::general, "general"},
}}};

}  // namespace

const std::vector<ToolbarItemCategory>& allToolbarItemCategories() {
  static const std::vector<ToolbarItemCategory> all = categoryNames.all();
  return all;
}

std::set<ToolbarItemCategory> allToolbarItemCategorySet() {
  const auto& all = allToolbarItemCategories();
  return {all.begin(), all.end()};
}

std::string_view toString(ToolbarItemCategory category) { return categoryNames.name(category); }

std::optional<ToolbarItemCategory> toolbarItemCategoryFromString(std::string_view text) {
  return categoryNames.parse(text);
}

std::set<ToolbarItemCategory> ToolbarVisibility::visibleCategories() const {
  auto visible = base_;
  // A category hidden by two sources stays hidden until both let go: with base {chat, editor} and
  // sources a and b both hiding chat, the result is {editor}, and it is still {editor} after a is
  // cleared.
  for (const auto& [source, hidden] : hiddenBySource_)
    for (auto category : hidden) visible.erase(category);
  return visible;
}

bool ToolbarVisibility::setBase(std::set<ToolbarItemCategory> categories) {
  if (categories == base_) return false;
  base_ = std::move(categories);
  return true;
}

// Returns nothing about a change, so a caller that publishes only real changes has to compare
// visibleCategories() itself.
void ToolbarVisibility::setHidden(std::set<ToolbarItemCategory> categories, const std::string& source) {
  if (categories.empty())
    hiddenBySource_.erase(source);
  else
    hiddenBySource_[source] = std::move(categories);
}

bool ToolbarVisibility::updatePluginStates(std::set<std::string> known, std::set<std::string> disabled) {
  if (known == knownPluginIDs_ && disabled == disabledPluginIDs_) return false;
  knownPluginIDs_ = std::move(known);
  disabledPluginIDs_ = std::move(disabled);
  return true;
}

std::optional<std::string> ToolbarVisibility::owner(const std::string& itemID,
                                                    const std::optional<std::string>& ownerPluginID) const {
  if (ownerPluginID) return ownerPluginID;
  std::optional<std::string> longest;
  for (const auto& known : knownPluginIDs_) {
    // The dot ends the match at a name boundary: with "x.a" and "x.a.b" known, "x.a.b.save" goes
    // to the longer "x.a.b", while "x.ab.save" matches neither.
    const bool prefixed =
        itemID.size() > known.size() && itemID.compare(0, known.size(), known) == 0 && itemID[known.size()] == '.';
    if (prefixed && (!longest || known.size() > longest->size())) longest = known;
  }
  return longest;
}

bool ToolbarVisibility::isVisible(ToolbarItemCategory category, const std::string& itemID,
                                  const std::optional<std::string>& ownerPluginID,
                                  const std::set<ToolbarItemCategory>& visibleCategories) const {
  if (!visibleCategories.contains(category)) return false;
  // An explicit owner is not checked against the known plugins, so a disabled id hides its items
  // even if it is not among them.
  const auto found = owner(itemID, ownerPluginID);
  return !found || !disabledPluginIDs_.contains(*found);
}

}  // namespace kivo::provider_toolbar
