#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoFinder/RClickConfig.hpp"

// The menu the extension offers for one request of the file manager, as plain values: the file
// manager's module turns it into its own menu items.
namespace kivo::kivo_finder {

// What the file manager reports when it asks for a menu: the selected items (none for the menu of
// a folder's background) and the folder the menu belongs to.
struct MenuRequest {
  std::vector<std::filesystem::path> selectedURLs;
  std::optional<std::filesystem::path> targetedURL;
};

// What the actions of one menu work on. Every item of a menu holds its own menu's snapshot, so an
// action always acts on the selection, folder and templates of the menu it was chosen from, however
// many menus were built since.
// A list of templates, shared by all the menus built from one configuration.
using TemplateList = std::shared_ptr<const std::vector<NewFileTemplate>>;

struct MenuSnapshot {
  std::vector<std::filesystem::path> selectedURLs;
  std::optional<std::filesystem::path> targetURL;
  TemplateList templates;  // the enabled templates of the new-file submenu; absent without one
};

struct FinderMenuItem {
  std::string title;
  std::string iconName;                    // a freedesktop icon name
  std::optional<RClickActionType> action;  // absent for the item holding the new-file submenu
  std::optional<std::size_t> tag;          // a template item's index in the snapshot's templates
  std::string submenuTitle;                // "New File" for the new-file item
  std::vector<FinderMenuItem> submenu;

  bool operator==(const FinderMenuItem&) const = default;
};

struct FinderMenu {
  std::string title = "Kivo";
  std::vector<FinderMenuItem> items;
  std::shared_ptr<const MenuSnapshot> snapshot;
};

// Menu titles and the names the alerts show are cut to this many characters (grapheme clusters),
// so that no template name or custom title widens a menu or a dialog past the screen.
inline constexpr std::size_t maximumShownLength = 40;

// The text itself when it has at most `maximum` characters; else its first and last characters
// around "…", `maximum` characters in all, the first half the longer when they cannot be equal.
std::string middleTruncated(std::string_view text, std::size_t maximum = maximumShownLength);

std::string_view defaultTitle(RClickActionType type);
std::string_view iconName(RClickActionType type);

// Whether the path names a folder (a link to one counts); unreadable: no folder.
bool isFolder(const std::filesystem::path& path);

// Whether the action works on the selected items alone, with nothing to fall back to: move to the
// Trash, hide and unhide.
bool actsOnSelectionOnly(RClickActionType type);

// The menu for the enabled entries in their order; an open-in-Kivo entry only while at least one
// selected item is a folder, the entries that act on the selection alone only while something is
// selected (so not in a folder's background menu), and the new-file entry with a submenu of the
// enabled templates (the configuration's, else the built-in ones). Titles are cut by
// `middleTruncated`.
FinderMenu buildMenu(const MenuConfiguration& configuration, const MenuRequest& request);
// The same with the configuration's `offeredTemplates`, found once for all its menus.
FinderMenu buildMenu(const MenuConfiguration& configuration, const TemplateList& offered, const MenuRequest& request);

// The enabled templates, in order, of the configuration, else of the built-in ones.
TemplateList offeredTemplates(const MenuConfiguration& configuration);

}  // namespace kivo::kivo_finder
