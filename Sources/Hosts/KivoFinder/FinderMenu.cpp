/*
 * Turns a configuration and one request into a menu of plain values. The enabled templates are
 * first gathered into a shared list; the entries are then filtered against the selection and given
 * titles and icons, while a snapshot records the paths the actions will need. Template items point
 * into the shared list by index, so a menu's items and its snapshot must refer to the same list.
 */
#include "KivoFinder/FinderMenu.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::kivo_finder {
namespace {

struct ActionLook {
  std::string_view title;
  std::string_view icon;
};

// In the order of RClickActionType.
constexpr std::array<ActionLook, 10> looks = {{
    {"新建文件", "document-new"},
    {"复制路径", "edit-copy"},
    {"在终端中打开", "utilities-terminal"},
    {"在 VS Code 中打开", "text-x-script"},
    {"在 Kivo 中打开", "starred"},
    {"删除文件", "user-trash"},
    {"隐藏文件", "view-conceal"},
    {"取消隐藏文件", "view-reveal"},
    {"显示隐藏文件", "view-reveal"},
    {"不显示隐藏文件", "view-conceal"},
}};

}  // namespace

std::string middleTruncated(std::string_view text, std::size_t maximum) {
  namespace unicode = platform::unicode;
  // Most titles are short: only a text with more bytes than the limit can have more characters.
  if (text.size() <= maximum) return std::string(text);
  // The boundaries are byte offsets, one more than there are characters, so cuts never split a
  // character. For 50 characters and a maximum of 40, 39 are kept: the first 20, then "…", then
  // the 19 from `boundaries[31]` on.
  const auto boundaries = unicode::graphemeBoundaries(text);
  const std::size_t count = boundaries.size() - 1;
  if (count <= maximum) return std::string(text);
  if (maximum == 0) return "";
  const std::size_t kept = maximum - 1;  // the ellipsis is one of them
  const std::size_t head = (kept + 1) / 2;
  const std::size_t tail = kept - head;
  std::string result(text.substr(0, boundaries[head]));
  result += "…";
  result += text.substr(boundaries[count - tail]);
  return result;
}

// The enum value is used as the index unchecked, so a new action needs its row in `looks` at the
// same position.
std::string_view defaultTitle(RClickActionType type) { return looks[static_cast<std::size_t>(type)].title; }
std::string_view iconName(RClickActionType type) { return looks[static_cast<std::size_t>(type)].icon; }

bool actsOnSelectionOnly(RClickActionType type) {
  return type == RClickActionType::deleteFile || type == RClickActionType::hideFile ||
         type == RClickActionType::unhideFile;
}

bool isFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

TemplateList offeredTemplates(const MenuConfiguration& configuration) {
  auto enabled = std::make_shared<std::vector<NewFileTemplate>>();
  const auto keepEnabled = [&](const auto& templates) {
    std::copy_if(templates.begin(), templates.end(), std::back_inserter(*enabled),
                 [](const NewFileTemplate& t) { return t.isEnabled; });
  };
  // A configured list that is empty or wholly disabled still counts as configured: the result is
  // then an empty list, never null, and the built-in templates stay out.
  if (configuration.templates) {
    keepEnabled(*configuration.templates);
  } else {
    keepEnabled(defaultFileTemplates());
  }
  return enabled;
}

FinderMenu buildMenu(const MenuConfiguration& configuration, const MenuRequest& request) {
  return buildMenu(configuration, offeredTemplates(configuration), request);
}

FinderMenu buildMenu(const MenuConfiguration& configuration, const TemplateList& offered, const MenuRequest& request) {
  auto snapshot = std::make_shared<MenuSnapshot>();
  snapshot->selectedURLs = request.selectedURLs;
  snapshot->targetURL = request.targetedURL;
  const bool folderSelected = std::any_of(request.selectedURLs.begin(), request.selectedURLs.end(), isFolder);
  const bool selection = !request.selectedURLs.empty();

  FinderMenu menu;
  for (const auto& entry : configuration.items) {
    if (!entry.isEnabled) continue;
    if (entry.type == RClickActionType::openInKivo && !folderSelected) continue;
    if (actsOnSelectionOnly(entry.type) && !selection) continue;
    FinderMenuItem item{.title = middleTruncated(entry.customTitle.value_or(std::string(defaultTitle(entry.type)))),
                        .iconName = std::string(iconName(entry.type)),
                        .action = entry.type};
    if (entry.type == RClickActionType::newFile) {
      // This item only opens its submenu, so it carries no action; its children carry `newFile`
      // with their index as the tag. Without enabled templates the item stays, with an empty
      // submenu.
      item.action.reset();
      item.submenuTitle = "New File";
      for (std::size_t index = 0; index < offered->size(); ++index) {
        const auto& offer = (*offered)[index];
        item.submenu.push_back(FinderMenuItem{.title = middleTruncated(offer.name + " (." + offer.extensionName + ")"),
                                              .iconName = "text-x-generic",
                                              .action = RClickActionType::newFile,
                                              .tag = index});
      }
      // Shares the list the tags were just counted from, which keeps each tag valid for as long as
      // the snapshot lives.
      snapshot->templates = offered;
    }
    menu.items.push_back(std::move(item));
  }
  menu.snapshot = std::move(snapshot);
  return menu;
}

}  // namespace kivo::kivo_finder
