/*
 * Picks icons for file-browser entries by looking up lower-cased names and extensions in tables
 * held in memory. The built-in theme fills its tables once, in its constructor: makeRules turns
 * the two constant arrays below into maps, adds the folder rows, merges overrides on top and hands
 * the result to a rule-based contributor, which answers the later icon requests. An entry that
 * matches no row yields no icon, which leaves the caller to ask for the default file or folder
 * icon.
 */
#include "KivoUI/Foundation/FileIconTheme.hpp"

#include <array>
#include <utility>

#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::kivo_ui {
namespace {

using platform::unicode::lowercased;

struct SymbolRow {
  std::string_view key;
  std::string_view symbol;
};

// Keys are whole names, so "readme" matches only a file without an extension, and each further
// ending needs a row of its own. "Package.swift" is found because the name is lower-cased before
// the lookup.
constexpr std::array<SymbolRow, 12> defaultFileNames{{
    {".gitignore", "arrow.triangle.branch"},
    {".gitattributes", "arrow.triangle.branch"},
    {".gitmodules", "arrow.triangle.branch"},
    {"package.swift", "swift"},
    {"package.json", "shippingbox"},
    {"readme", "book"},
    {"readme.md", "book"},
    {"readme.markdown", "book"},
    {"license", "checkmark.seal"},
    {"license.md", "checkmark.seal"},
    {"license.txt", "checkmark.seal"},
    {"makefile", "hammer"},
}};

// Used twice: makeRules copies the rows into a map and symbolName scans them directly, so a
// changed row affects both.
constexpr std::array<SymbolRow, 28> defaultExtensions{{
    {"swift", "swift"},
    {"m", "c.circle"},
    {"mm", "c.circle"},
    {"h", "c.circle"},
    {"json", "curlybraces"},
    {"yaml", "list.bullet.indent"},
    {"yml", "list.bullet.indent"},
    {"xml", "chevron.left.forwardslash.chevron.right"},
    {"plist", "gearshape"},
    {"xcworkspacedata", "square.stack.3d.up"},
    {"xcodeproj", "hammer"},
    {"png", "photo"},
    {"jpg", "photo"},
    {"jpeg", "photo"},
    {"gif", "photo"},
    {"webp", "photo"},
    {"svg", "photo"},
    {"icns", "photo"},
    {"ico", "photo"},
    {"pdf", "doc.richtext"},
    {"rtf", "doc.richtext"},
    {"md", "doc.text"},
    {"markdown", "doc.text"},
    {"txt", "doc.plaintext"},
    {"sh", "terminal"},
    {"bash", "terminal"},
    {"zsh", "terminal"},
    {"gitignore", "arrow.triangle.branch"},
}};

// emplace keeps a row that is already there, so of two rows with the same key the first wins, in
// agreement with the front-to-back scan in symbolName.
template <std::size_t Count>
std::map<std::string, KivoFileIcon> symbolTable(const std::array<SymbolRow, Count>& rows) {
  std::map<std::string, KivoFileIcon> table;
  for (const auto& [key, symbol] : rows) table.emplace(key, KivoFileIcon::systemImage(std::string(symbol)));
  return table;
}

// insert_or_assign lets an override replace a default row, where emplace would keep the default.
// With both "Docs" and "docs" given, "docs" sorts later, is written last and stays.
template <class Icon>
void mergeLowercased(std::map<std::string, Icon>& table, const std::map<std::string, Icon>& overrides) {
  for (const auto& [key, icon] : overrides) table.insert_or_assign(lowercased(key), icon);
}

// The pointer refers into the table and is valid while that entry exists; null means no row.
// Nothing of the key is kept, so callers may pass a temporary.
template <class Icon>
const Icon* find(const std::map<std::string, Icon>& table, const std::string& key) {
  const auto found = table.find(key);
  return found == table.end() ? nullptr : &found->second;
}

}  // namespace

KivoRuleBasedFileIconThemeContributor::KivoRuleBasedFileIconThemeContributor(
    std::string id, std::string displayName, std::map<std::string, KivoFileIcon> fileNameIcons,
    std::map<std::string, KivoFileIcon> extensionIcons, std::map<std::string, KivoFolderFileIcon> folderIcons,
    KivoFileIcon defaultFile, KivoFolderFileIcon defaultFolder)
    : id_(std::move(id)),
      displayName_(std::move(displayName)),
      fileNameIcons_(std::move(fileNameIcons)),
      extensionIcons_(std::move(extensionIcons)),
      folderIcons_(std::move(folderIcons)),
      defaultFile_(std::move(defaultFile)),
      defaultFolder_(std::move(defaultFolder)) {}

std::optional<KivoFileIcon> KivoRuleBasedFileIconThemeContributor::icon(const KivoFileIconContext& context) const {
  if (!context.isDirectory) {
    // The whole name goes first because it is more specific: with the built-in tables
    // "package.json" gives "shippingbox", though its extension alone would give "curlybraces".
    if (const auto* icon = find(fileNameIcons_, lowercased(context.fileName))) return *icon;
    if (const auto* icon = find(extensionIcons_, lowercased(context.fileExtension))) return *icon;
    return std::nullopt;
  }
  if (context.isSwiftPackageDirectory) {
    return KivoFileIcon::systemImage(context.isExpanded ? "shippingbox.fill" : "shippingbox");
  }
  if (const auto* folder = find(folderIcons_, lowercased(context.fileName))) return folder->icon(context.isExpanded);
  return std::nullopt;
}

// The names are copied into their own members and only then moved into makeRules. This relies on
// rules_ being declared last in the class, as members are initialised in declaration order.
KivoDefaultFileIconThemeContributor::KivoDefaultFileIconThemeContributor(std::string id, std::string displayName)
    : id_(id),
      displayName_(displayName),
      rules_(makeRules(std::move(id), std::move(displayName), KivoFileIcon::systemImage("doc"),
                       KivoFolderFileIcon::symbols("folder", "folder.fill"), {}, {}, {})) {}

KivoRuleBasedFileIconThemeContributor KivoDefaultFileIconThemeContributor::makeRules(
    std::string id, std::string displayName, KivoFileIcon defaultFile, KivoFolderFileIcon defaultFolder,
    const std::map<std::string, KivoFolderFileIcon>& folderIcons,
    const std::map<std::string, KivoFileIcon>& fileNameIcons,
    const std::map<std::string, KivoFileIcon>& extensionIcons) {
  const auto code =
      KivoFolderFileIcon::symbols("chevron.left.forwardslash.chevron.right", "chevron.left.forwardslash.chevron.right");
  const auto tests = KivoFolderFileIcon::symbols("folder.badge.gearshape", "folder.fill.badge.gearshape");
  // defaultFolder is copied into three rows here, so it must stay intact until the return
  // statement moves it.
  std::map<std::string, KivoFolderFileIcon> folders{
      {".github", code},      {"source", defaultFolder}, {"sources", defaultFolder},
      {"src", defaultFolder}, {"test", tests},           {"tests", tests}};
  mergeLowercased(folders, folderIcons);
  auto fileNames = symbolTable(defaultFileNames);
  mergeLowercased(fileNames, fileNameIcons);
  auto extensions = symbolTable(defaultExtensions);
  mergeLowercased(extensions, extensionIcons);
  // File names come before extensions, as in the constructor. Both maps have the same type, so
  // swapping them would still compile.
  return {std::move(id),      std::move(displayName), std::move(fileNames),    std::move(extensions),
          std::move(folders), std::move(defaultFile), std::move(defaultFolder)};
}

// Overrides given to makeRules have no effect here. An extension passed with its dot, such as
// ".swift", finds nothing.
std::optional<std::string> KivoDefaultFileIconThemeContributor::symbolName(std::string_view fileExtension) {
  const std::string key = lowercased(fileExtension);
  for (const auto& [extension, symbol] : defaultExtensions)
    if (extension == key) return std::string(symbol);
  return std::nullopt;
}

}  // namespace kivo::kivo_ui
