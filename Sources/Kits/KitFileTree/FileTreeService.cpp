/*
 * Lists, sorts, labels and changes the entries of folders for display as a tree. children reads
 * one folder and passes the entries to sortedForDisplay, which drops excluded names and puts
 * directories first. The labels come from the name, the extension table and the modification date.
 * Creating and renaming check the new name first and leave the test for an existing target to the
 * kernel, so no other process can slip in between. Those changes report failure as an empty result
 * or false, while children throws when the folder cannot be read.
 */
#include "KitFileTree/FileTreeService.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>     // renameat2
#include <sys/stat.h>  // mkdir
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "KitFileTree/PathComponents.hpp"
#include "KivoLocalizationKit/Locale.hpp"
#include "Platform/Paths/FileAttributes.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Formatting.hpp"

namespace kivo::kit_file_tree {

namespace fs = std::filesystem;

namespace {

// Maps a lower-case extension to its symbol name. The groups are written by symbol and turned
// round once, on the first call, so that a lookup is a single hash access.
const std::unordered_map<std::string, std::string>& fileIconNames() {
  static const auto* names = [] {
    const std::pair<const char*, std::vector<const char*>> groups[] = {
        {"swift", {"swift"}},
        {"hammer", {"xcodeproj", "xcworkspace"}},
        {"paintpalette", {"xcassets"}},
        {"gearshape", {"plist", "env", "rs"}},
        {"lock.shield", {"entitlements"}},
        {"checkmark.circle", {"xctestplan"}},
        {"globe", {"html", "htm"}},
        {"paintbrush", {"css"}},
        {"curlybraces", {"js", "ts", "tsx", "jsx", "vue", "svelte"}},
        {"brace", {"json"}},
        {"doc.text", {"xml", "yaml", "yml", "toml", "ini", "conf"}},
        {"doc.richtext", {"md", "mdx", "rtf", "pdf"}},
        {"doc.plaintext", {"txt"}},
        {"terminal", {"sh", "bash", "zsh", "fish"}},
        {"doc.text.below.ecg", {"py"}},
        {"diamond", {"rb"}},
        {"arrow.right", {"go"}},
        {"text.append", {"c", "h", "m", "mm", "cpp", "hpp", "cc"}},
        {"cup.and.saucer", {"java", "kt", "kts"}},
        {"photo", {"png", "jpg", "jpeg", "gif", "svg", "ico", "webp"}},
        {"cylinder", {"sqlite", "db", "sql"}},
        {"doc.zipper", {"zip", "gz", "tar", "rar", "7z"}},
        {"lock", {"lock"}},
        {"arrow.triangle.branch", {"gitignore", "gitattributes", "gitmodules"}},
        {"shippingbox", {"dockerfile"}},
        {"list.bullet.rectangle", {"log"}},
        {"tablecells", {"csv", "tsv"}},
    };
    // The map is never deleted, so it can still be used while other static objects are destroyed
    // at exit.
    auto* map = new std::unordered_map<std::string, std::string>();
    // emplace keeps the first entry: an extension listed in two groups would get the symbol of the
    // earlier one.
    for (const auto& [symbol, extensions] : groups)
      for (const auto* extension : extensions) map->emplace(extension, symbol);
    return map;
  }();
  return *names;
}

// The extension as a URL names it: the text after the last "." of the last component, so that
// ".gitignore" has the extension "gitignore".
std::string pathExtension(const fs::path& item) {
  const auto name = detail::lastPathComponent(item);
  const auto dot = name.rfind('.');
  // "archive.tar.gz" gives "gz", while "README" and "name." give an empty extension.
  if (dot == std::string::npos || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

// The name is joined to a folder and passed on as a C string. A "/" would lead to another folder,
// and a name starting with one would replace the folder altogether. A zero byte would cut the name
// short, and "." and ".." name existing directories.
bool isValidItemName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A process without a language ("C", "POSIX") formats in English and sorts by the root order;
// the POSIX collation tailoring would order by ASCII, capitals first.
icu::Locale collationLocale(const std::string& identifier) {
  return identifier.empty() ? icu::Locale::getRoot() : icu::Locale(identifier.c_str());
}

// Case-insensitive, with digit runs compared by value: the locale's standard order of names.
std::unique_ptr<icu::Collator> standardCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(collationLocale(localization_kit::Locale::current().identifier), status));
  // ICU reports failure through status and does not throw. Without a collator the sort falls back
  // to byte order.
  if (U_FAILURE(status) || !collator) return nullptr;
  // Secondary strength ignores case but still tells accents apart: "a" equals "A", while "e" and
  // "é" differ.
  collator->setStrength(icu::Collator::SECONDARY);
  // Digit runs count as numbers, so "file2" comes before "file10".
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  return collator;
}

}  // namespace

const std::set<std::string>& FileTreeService::defaultExcludedNames() {
  static const std::set<std::string> names{".DS_Store", ".git"};
  return names;
}

// The iterator leaves out "." and ".." by itself. It throws std::filesystem::filesystem_error when
// the folder cannot be opened.
std::vector<fs::path> FileTreeService::children(const fs::path& folder, const std::set<std::string>& excluding) {
  std::vector<fs::path> items;
  for (const auto& entry : fs::directory_iterator(folder)) items.push_back(folder / entry.path().filename());
  return sortedForDisplay(items, excluding);
}

std::vector<fs::path> FileTreeService::sortedForDisplay(const std::vector<fs::path>& items,
                                                        const std::set<std::string>& excluding) {
  // Kind and name are worked out once for each item. The comparison then needs no file access, and
  // an entry that changes during the sort cannot make its answers contradict each other.
  struct Item {
    fs::path url;
    std::string name;
    bool directory;
  };
  std::vector<Item> kept;
  kept.reserve(items.size());
  for (const auto& url : items) {
    const bool directory = isDirectory(url);
    auto name = detail::lastPathComponent(url);
    if (excluding.contains(name)) continue;
    kept.push_back(Item{url, std::move(name), directory});
  }
  const auto collator = standardCollator();
  // Names that compare equal, such as "a.txt" and "A.txt", keep their input order. A folder "z"
  // with files "file10" and "file2" gives "z", "file2", "file10".
  std::stable_sort(kept.begin(), kept.end(), [&](const Item& a, const Item& b) {
    if (a.directory != b.directory) return a.directory;
    // One missing collator applies to the whole sort, so the two orders are never mixed.
    if (!collator) return a.name < b.name;
    UErrorCode status = U_ZERO_ERROR;
    return collator->compareUTF8(a.name, b.name, status) == UCOL_LESS;
  });
  std::vector<fs::path> sorted;
  sorted.reserve(kept.size());
  for (auto& item : kept) sorted.push_back(std::move(item.url));
  return sorted;
}

bool FileTreeService::isDirectory(const fs::path& item) {
  std::error_code error;
  // symlink_status looks at the link itself, so a link to a directory counts as a file: it sorts
  // among the files and gets no folder icon. An entry that cannot be looked at also gives false.
  return fs::is_directory(fs::symlink_status(item, error));
}

std::string FileTreeService::iconName(const fs::path& item) {
  // Tested before the extension, so a directory named "App.swift" still gets the folder symbol.
  if (isDirectory(item)) return "folder.fill";
  return iconNameForExtension(pathExtension(item));
}

std::string FileTreeService::iconNameForExtension(std::string_view extension) {
  const auto& names = fileIconNames();
  // The table holds lower-case keys, so "PNG" finds the same symbol as "png". Unknown and empty
  // extensions get "doc".
  const auto found = names.find(platform::unicode::lowercased(extension));
  return found == names.end() ? "doc" : found->second;
}

std::string FileTreeService::displayName(const fs::path& item) { return detail::lastPathComponent(item); }

std::optional<FileTreeService::Date> FileTreeService::modificationDate(const fs::path& item) {
  std::error_code error;
  // The error code is dropped: whatever fails here, the caller gets no date, which
  // relativeDateText turns into an empty text.
  const auto attributes = platform::paths::fileAttributes(item, platform::paths::LinkHandling::entry, error);
  return attributes ? attributes->modifiedAt : std::nullopt;
}

std::string FileTreeService::relativeDateText(const std::optional<Date>& date) {
  // Supplies the clock and the locale; the overload below takes both as arguments, so a fixed
  // moment can be passed in.
  return relativeDateText(date, std::chrono::system_clock::now(), localization_kit::Locale::current().identifier);
}

std::string FileTreeService::relativeDateText(const std::optional<Date>& date, Date now,
                                              const std::string& localeIdentifier) {
  if (!date) return {};
  return platform::unicode::relativeDateText(*date, now, localeIdentifier,
                                             platform::unicode::RelativeDateStyle::abbreviated);
}

// Makes an empty file and closes it at once. The umask is taken off 0666, so a umask of 022 leaves
// 0644.
std::optional<fs::path> FileTreeService::createFile(const fs::path& folder, std::string_view name) {
  if (!isValidItemName(name)) return std::nullopt;
  const auto target = folder / name;
  // Exclusive creation: anything already there, a dangling link included, is left alone.
  const int descriptor = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return std::nullopt;
  ::close(descriptor);
  return target;
}

std::optional<fs::path> FileTreeService::createFolder(const fs::path& folder, std::string_view name) {
  if (!isValidItemName(name)) return std::nullopt;
  const auto target = folder / name;
  // mkdir fails when anything has the name already, and it makes one level only, so the parent
  // folder must exist. A umask of 022 leaves 0755.
  if (::mkdir(target.c_str(), 0777) != 0) return std::nullopt;
  return target;
}

std::optional<fs::path> FileTreeService::rename(const fs::path& item, std::string_view newName) {
  if (!isValidItemName(newName)) return std::nullopt;
  // Trailing slashes must go first: the parent of "/a/b/" is "/a/b", which would place the target
  // inside the item itself, while the parent of "/a/b" is "/a".
  auto text = item.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const auto target = fs::path(text).parent_path() / newName;
  // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the move. A
  // new name equal to the old one is therefore refused too, and so is a file system that does not
  // support the flag.
  if (::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return std::nullopt;
  return target;
}

// The item is left to the desktop's trash through GIO; when that fails, nothing is deleted in its
// place and the result is false.
bool FileTreeService::moveToTrash(const fs::path& item) {
  GFile* file = g_file_new_for_path(item.c_str());
  GError* error = nullptr;
  const bool trashed = g_file_trash(file, nullptr, &error) != FALSE;
  // GIO sets the error only on failure and hands it to the caller, who must free it. The GFile
  // reference is owned here as well and is released on both outcomes.
  if (error) g_error_free(error);
  g_object_unref(file);
  return trashed;
}

}  // namespace kivo::kit_file_tree
