#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The file-manager extension's configuration: which entries its menu shows, in which order, under
// which titles, and the templates of its new-file submenu. The desktop application writes the file
// "RClickConfig.json"; the extension only reads it, again whenever it changed.
namespace kivo::kivo_finder {

// The action of a menu entry, stored in the file as its raw value. The raw value of
// `hideHiddenFiles` is "listHiddenFiles"; every other raw value equals the case name.
enum class RClickActionType {
  newFile,
  copyPath,
  openInTerminal,
  openInVSCode,
  openInKivo,
  deleteFile,
  hideFile,
  unhideFile,
  showHiddenFiles,
  hideHiddenFiles,
};

std::string_view toString(RClickActionType type);
std::optional<RClickActionType> actionTypeFromString(std::string_view raw);

struct RClickMenuItem {
  std::string id;
  RClickActionType type = RClickActionType::newFile;
  // Absent: the action's default title; an empty text is shown as an empty title.
  std::optional<std::string> customTitle;
  bool isEnabled = false;

  bool operator==(const RClickMenuItem&) const = default;
};

struct NewFileTemplate {
  std::string id;
  std::string name;
  std::string extensionName;  // without the dot
  std::string content;        // written as UTF-8
  bool isEnabled = false;

  bool operator==(const NewFileTemplate&) const = default;
};

struct RClickConfig {
  std::vector<RClickMenuItem> items;
  // Absent (or null in the file): no templates of the file, so the menu offers the built-in ones.
  std::optional<std::vector<NewFileTemplate>> fileTemplates;

  bool operator==(const RClickConfig&) const = default;
};

// The entries and templates a menu is built from.
struct MenuConfiguration {
  std::vector<RClickMenuItem> items;
  std::optional<std::vector<NewFileTemplate>> templates;

  bool operator==(const MenuConfiguration&) const = default;
};

inline constexpr std::string_view configFilename = "RClickConfig.json";

// Used in place of a file that cannot be used (ids "1"..."10"; the first five enabled).
std::span<const RClickMenuItem> fallbackMenuItems();
// The entries whose types a file lacks are added from these (same order and flags, ids "default-…").
std::span<const RClickMenuItem> defaultMenuItems();
// "文本文档" (.txt) and "Markdown" (.md), used whenever no templates come from the file.
std::span<const NewFileTemplate> defaultFileTemplates();

// Strict decoding: exact keys (others ignored), the JSON types of the format, no null for a required
// key and only the ten raw values in "type". Any problem rejects the whole text; `problem` then says
// where it lies: the byte at which the text stops being JSON, or the entry ("items[3]: …") and key.
std::optional<RClickConfig> decodeRClickConfig(std::string_view json);
std::optional<RClickConfig> decodeRClickConfig(std::string_view json, std::string& problem);
// The same keys; "customTitle" and "fileTemplates" are left out when they have no value.
std::string encodeRClickConfig(const RClickConfig& config);

// Blank ids become "menu-<position>", the built-in entries of missing types are appended, and the
// enabled templates get the name and extension clean-ups.
MenuConfiguration normalizedConfiguration(const RClickConfig& config);

// What a file may hold. The file is read on the file manager's main thread, and every entry is a
// row of its menu: a larger file is not read at all, and of more entries or templates only the
// first are kept, so that no file makes the file manager wait or its menu outgrow the screen.
inline constexpr std::uintmax_t maximumConfigFileSize = 256 * 1024;
inline constexpr std::size_t maximumConfigItems = 20;
inline constexpr std::size_t maximumConfigTemplates = 20;

// Reads and decodes the file at `file` and normalises it; a missing path, an unreadable file or one
// that is no regular file gives the fallback entries and the built-in templates, silently. A file
// that does not decode or is larger than maximumConfigFileSize gives them too, and the entries and
// templates beyond maximumConfigItems and maximumConfigTemplates are dropped (before the missing
// types are added); each is logged in one line, the decoding problem with where it lies.
MenuConfiguration loadMenuConfiguration(const std::optional<std::filesystem::path>& file);

// The configuration for each menu: the file is looked at (one stat) every time, and read and decoded
// again only when it changed, that is when its device, inode, size or modification time differ from
// the last time (a missing file counts as one state), so a file's log line comes once, at the first
// menu after it changed. Used on one thread.
class MenuConfigurationSource {
 public:
  explicit MenuConfigurationSource(std::optional<std::filesystem::path> file);

  std::shared_ptr<const MenuConfiguration> current();
  // How many times the file was read; for tests and benchmarks.
  std::size_t reads() const { return reads_; }

 private:
  struct Stamp {
    bool exists = false;
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    std::uintmax_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const Stamp&) const = default;
  };
  Stamp stamp() const;

  std::optional<std::filesystem::path> file_;
  std::optional<Stamp> stamp_;
  std::shared_ptr<const MenuConfiguration> configuration_;
  std::size_t reads_ = 0;
};

// Trimmed, control characters dropped, "/", ":" and leading "." replaced by "_"; empty: "新建文件".
std::string cleanedTemplateName(std::string_view name);
// Trimmed, "." removed, only letters, marks, numbers, "_" and "-" kept; empty: "txt".
std::string cleanedTemplateExtension(std::string_view extensionName);

}  // namespace kivo::kivo_finder
