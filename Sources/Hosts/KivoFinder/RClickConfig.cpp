/*
 * Turns the text of the configuration file into the entries and templates a menu is built from,
 * and back into text. `MenuConfigurationSource::current` compares the file's stamp with the last
 * one and, when they differ, calls `loadMenuConfiguration`, which reads the bytes, decodes them
 * strictly, cuts the lists to their limits and normalises what is left. Decoding is all or
 * nothing: the first problem is passed up through `problem`, gaining its position on the way, and
 * the fallback configuration takes the file's place. The built-in tables are static and handed out
 * as spans.
 */
#include "KivoFinder/RClickConfig.hpp"

#include <sys/stat.h>

#include <array>
#include <nlohmann/json.hpp>

#include "KivoFinder/BoundedFile.hpp"
#include "KivoFinder/FinderSync.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Unicode/CharacterSets.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kivo_finder {
namespace {

using nlohmann::json;
using Type = RClickActionType;

// Indexed by the number of the enum case, in both directions: `toString` casts the case to an
// index, `actionTypeFromString` casts the index back. The order must therefore stay that of
// `RClickActionType`; swapping two texts here would silently exchange two actions in files already
// written.
constexpr std::array<std::string_view, 10> rawValues = {
    "newFile",    "copyPath", "openInTerminal", "openInVSCode",    "openInKivo",
    "deleteFile", "hideFile", "unhideFile",     "showHiddenFiles", "listHiddenFiles",
};

RClickMenuItem entry(std::string id, Type type, bool enabled) {
  return RClickMenuItem{.id = std::move(id), .type = type, .customTitle = std::nullopt, .isEnabled = enabled};
}

// A key or value of the file as a decoding problem names it: in quotes, cut to a title's length.
std::string inQuotes(std::string_view text) { return "\"" + middleTruncated(text) + "\""; }

// The JSON types the format asks for, by name.
std::string jsonTypeName(json::value_t type) {
  // Only string, boolean and array are ever asked for here, so the default case stands for the
  // array; asking for another type needs a case of its own.
  switch (type) {
    case json::value_t::string:
      return "字符串";
    case json::value_t::boolean:
      return "布尔值";
    default:
      return "数组";
  }
}

// Whether the value is an object; the problem when it is not.
bool isObject(const json& value, std::string& problem) {
  // `problem` is written only on failure; a value that passes leaves it as it was.
  if (!value.is_object()) problem = std::string("应为对象，却是 ") + value.type_name();
  return value.is_object();
}

// A required key: present, not null, of the JSON type asked for; else absent, with the problem.
const json* required(const json& object, const char* key, json::value_t type, std::string& problem) {
  // The returned pointer leads into `object` and is valid only while that document lives
  // unchanged. A null value needs no test of its own: its type differs from the one asked for, so
  // it is reported as a wrong type, not as a missing key.
  auto found = object.find(key);
  if (found == object.end()) {
    problem = "缺少 " + inQuotes(key);
  } else if (found->type() != type) {
    problem = inQuotes(key) + " 应为" + jsonTypeName(type) + "，却是 " + found->type_name();
  } else {
    return &*found;
  }
  return nullptr;
}

// The lookups are chained: once one gives null the later ones are skipped and give null too.
// Testing the last pointer thus covers all three, and `problem` keeps the first fault instead of
// being overwritten by a later one.
std::optional<RClickMenuItem> decodeItem(const json& value, std::string& problem) {
  if (!isObject(value, problem)) return std::nullopt;
  const json* id = required(value, "id", json::value_t::string, problem);
  const json* type = id ? required(value, "type", json::value_t::string, problem) : nullptr;
  const json* enabled = type ? required(value, "isEnabled", json::value_t::boolean, problem) : nullptr;
  if (!enabled) return std::nullopt;
  auto actionType = actionTypeFromString(type->get_ref<const std::string&>());
  if (!actionType) {
    problem = "\"type\" 的值 " + inQuotes(type->get_ref<const std::string&>()) + " 不是已知的类型";
    return std::nullopt;
  }
  RClickMenuItem item{.id = id->get<std::string>(), .type = *actionType, .customTitle = std::nullopt,
                      .isEnabled = enabled->get<bool>()};
  // A null title is the same as no title, but "" is kept as a value, because the two are shown
  // differently.
  if (auto title = value.find("customTitle"); title != value.end() && !title->is_null()) {
    if (!title->is_string()) {
      problem = std::string("\"customTitle\" 应为字符串，却是 ") + title->type_name();
      return std::nullopt;
    }
    item.customTitle = title->get<std::string>();
  }
  return item;
}

// Uses the same chain as `decodeItem`, here over five keys. The texts are taken as they stand,
// empty ones included; names and extensions are cleaned only in `normalizedConfiguration`.
std::optional<NewFileTemplate> decodeTemplate(const json& value, std::string& problem) {
  if (!isObject(value, problem)) return std::nullopt;
  const json* id = required(value, "id", json::value_t::string, problem);
  const json* name = id ? required(value, "name", json::value_t::string, problem) : nullptr;
  const json* extensionName = name ? required(value, "extensionName", json::value_t::string, problem) : nullptr;
  const json* content = extensionName ? required(value, "content", json::value_t::string, problem) : nullptr;
  const json* enabled = content ? required(value, "isEnabled", json::value_t::boolean, problem) : nullptr;
  if (!enabled) return std::nullopt;
  return NewFileTemplate{.id = id->get<std::string>(),
                         .name = name->get<std::string>(),
                         .extensionName = extensionName->get<std::string>(),
                         .content = content->get<std::string>(),
                         .isEnabled = enabled->get<bool>()};
}

// Keeps the scalars `keep` accepts, in order.
template <class Keep>
std::string keepScalars(std::string_view text, Keep keep) {
  // Works on whole scalars, since a test on single bytes would damage text: "新" is E6 96 B0 in
  // UTF-8, and its byte 96 taken alone would look like a control character.
  std::string result;
  std::size_t position = 0;
  while (position < text.size()) {
    const auto scalar = platform::unicode::decodeUTF8(text, position);
    if (keep(scalar.value)) platform::unicode::appendUTF8(result, scalar.value);
    position += scalar.length;
  }
  return result;
}

// Covers 0x00 to 0x1F, 0x7F, and 0x80 to 0x9F; the space (0x20) and the no-break space (0xA0) lie
// just outside.
bool isControl(char32_t scalar) { return scalar < 0x20 || (scalar >= 0x7F && scalar < 0xA0); }

// Sets the templates explicitly, whereas `normalizedConfiguration` leaves them absent when the
// file has none.
MenuConfiguration fallbackConfiguration() {
  const auto fallback = fallbackMenuItems();
  const auto templates = defaultFileTemplates();
  return MenuConfiguration{.items = {fallback.begin(), fallback.end()},
                           .templates = std::vector<NewFileTemplate>(templates.begin(), templates.end())};
}

}  // namespace

std::string_view toString(RClickActionType type) { return rawValues[static_cast<std::size_t>(type)]; }

// Matches the whole text, case included. "listHiddenFiles" gives `hideHiddenFiles`, while the text
// "hideHiddenFiles" is no raw value and gives nothing.
std::optional<RClickActionType> actionTypeFromString(std::string_view raw) {
  for (std::size_t index = 0; index < rawValues.size(); ++index) {
    if (rawValues[index] == raw) return static_cast<RClickActionType>(index);
  }
  return std::nullopt;
}

// The array is built at the first call and lives until the program ends, so the span stays valid
// for callers that keep it; the same holds for the two tables below.
std::span<const RClickMenuItem> fallbackMenuItems() {
  static const std::array<RClickMenuItem, 10> items = {
      entry("1", Type::openInVSCode, true),     entry("2", Type::openInTerminal, true),
      entry("3", Type::openInKivo, true),       entry("4", Type::copyPath, true),
      entry("5", Type::newFile, true),          entry("6", Type::deleteFile, false),
      entry("7", Type::hideFile, false),        entry("8", Type::unhideFile, false),
      entry("9", Type::showHiddenFiles, false), entry("10", Type::hideHiddenFiles, false),
  };
  return items;
}

// The order matters: `normalizedConfiguration` appends missing entries in this order. It also
// relies on finding each type here once.
std::span<const RClickMenuItem> defaultMenuItems() {
  static const std::array<RClickMenuItem, 10> items = {
      entry("default-open-vscode", Type::openInVSCode, true),
      entry("default-open-terminal", Type::openInTerminal, true),
      entry("default-open-kivo", Type::openInKivo, true),
      entry("default-copy-path", Type::copyPath, true),
      entry("default-new-file", Type::newFile, true),
      entry("default-delete", Type::deleteFile, false),
      entry("default-hide", Type::hideFile, false),
      entry("default-unhide", Type::unhideFile, false),
      entry("default-show-hidden", Type::showHiddenFiles, false),
      entry("default-hide-hidden", Type::hideHiddenFiles, false),
  };
  return items;
}

std::span<const NewFileTemplate> defaultFileTemplates() {
  static const std::array<NewFileTemplate, 2> templates = {
      NewFileTemplate{.id = "t1", .name = "文本文档", .extensionName = "txt", .content = "", .isEnabled = true},
      NewFileTemplate{.id = "t2", .name = "Markdown", .extensionName = "md", .content = "", .isEnabled = true},
  };
  return templates;
}

std::optional<RClickConfig> decodeRClickConfig(std::string_view text) {
  std::string problem;
  return decodeRClickConfig(text, problem);
}

std::optional<RClickConfig> decodeRClickConfig(std::string_view text, std::string& problem) {
  // "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error …": the part
  // after the error's id.
  const auto reasonOf = [](const json::exception& error) {
    // The prefix is cut only when both its start and its end are found; a message of another shape
    // is passed on whole.
    std::string reason = error.what();
    if (const auto end = reason.find("] "); reason.starts_with("[json.") && end != std::string::npos) {
      reason.erase(0, end + 2);
    }
    return reason;
  };
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    // `parse_error` derives from `json::exception`, so it has to be caught first; only it carries
    // the byte position.
    problem = "第 " + std::to_string(error.byte) + " 字节处不是合法的 JSON：" + reasonOf(error);
    return std::nullopt;
  } catch (const json::exception& error) {
    problem = "不是合法的 JSON：" + reasonOf(error);  // a number too large for a double
    return std::nullopt;
  }
  if (!isObject(document, problem)) return std::nullopt;
  // The key must be there, but an empty array is accepted: normalising then fills the menu with
  // the ten default entries.
  const json* items = required(document, "items", json::value_t::array, problem);
  if (!items) return std::nullopt;
  RClickConfig config;
  config.items.reserve(items->size());
  for (std::size_t index = 0; index < items->size(); ++index) {
    auto item = decodeItem((*items)[index], problem);
    if (!item) {
      // The index counts from 0 and goes in front of what the item's decoder reported, so a fourth
      // entry without an id reads `items[3]：缺少 "id"`.
      problem = "items[" + std::to_string(index) + "]：" + problem;
      return std::nullopt;
    }
    config.items.push_back(std::move(*item));
  }
  // Null or a missing key leaves `fileTemplates` absent, but an empty array is kept as a list with
  // no templates; the two remain distinct through normalising.
  if (auto templates = document.find("fileTemplates"); templates != document.end() && !templates->is_null()) {
    if (!templates->is_array()) {
      problem = std::string("\"fileTemplates\" 应为数组，却是 ") + templates->type_name();
      return std::nullopt;
    }
    std::vector<NewFileTemplate> decoded;
    decoded.reserve(templates->size());
    for (std::size_t index = 0; index < templates->size(); ++index) {
      auto fileTemplate = decodeTemplate((*templates)[index], problem);
      if (!fileTemplate) {
        problem = "fileTemplates[" + std::to_string(index) + "]：" + problem;
        return std::nullopt;
      }
      decoded.push_back(std::move(*fileTemplate));
    }
    config.fileTemplates = std::move(decoded);
  }
  return config;
}

// `decodeRClickConfig` reads the result back as an equal configuration; an empty custom title is
// written as "", so it does not turn into an absent one.
std::string encodeRClickConfig(const RClickConfig& config) {
  json items = json::array();
  for (const auto& item : config.items) {
    json value = {{"id", item.id}, {"type", toString(item.type)}, {"isEnabled", item.isEnabled}};
    if (item.customTitle) value["customTitle"] = *item.customTitle;
    items.push_back(std::move(value));
  }
  json document = {{"items", std::move(items)}};
  if (config.fileTemplates) {
    json templates = json::array();
    for (const auto& fileTemplate : *config.fileTemplates) {
      templates.push_back({{"id", fileTemplate.id},
                           {"name", fileTemplate.name},
                           {"extensionName", fileTemplate.extensionName},
                           {"content", fileTemplate.content},
                           {"isEnabled", fileTemplate.isEnabled}});
    }
    document["fileTemplates"] = std::move(templates);
  }
  // `dump` throws when a string is not valid UTF-8, so the texts of the configuration must be.
  return document.dump();
}

// Works on copies and leaves `config` as it was. The file's entries keep their order, and several
// of one type all stay. With only "copyPath" and "newFile" in the file, the other eight types are
// appended, which makes ten entries.
MenuConfiguration normalizedConfiguration(const RClickConfig& config) {
  MenuConfiguration result;
  std::array<bool, rawValues.size()> present{};
  for (std::size_t position = 0; position < config.items.size(); ++position) {
    RClickMenuItem item = config.items[position];
    // The number is the entry's place in the whole list, counted from 0: a blank id in third place
    // becomes "menu-2", whether or not the ids before it were blank.
    if (platform::unicode::trimWhitespaceAndNewlines(item.id).empty()) item.id = "menu-" + std::to_string(position);
    // A disabled entry counts as present too; otherwise the default entry of its type, possibly an
    // enabled one, would be added beside it.
    present[static_cast<std::size_t>(item.type)] = true;
    result.items.push_back(std::move(item));
  }
  for (const auto& builtIn : defaultMenuItems()) {
    if (!present[static_cast<std::size_t>(builtIn.type)]) result.items.push_back(builtIn);
  }
  if (config.fileTemplates) {
    std::vector<NewFileTemplate> templates;
    templates.reserve(config.fileTemplates->size());
    for (NewFileTemplate fileTemplate : *config.fileTemplates) {
      // Disabled templates pass through with their texts unchanged.
      if (fileTemplate.isEnabled) {
        fileTemplate.name = cleanedTemplateName(fileTemplate.name);
        fileTemplate.extensionName = cleanedTemplateExtension(fileTemplate.extensionName);
      }
      templates.push_back(std::move(fileTemplate));
    }
    result.templates = std::move(templates);
  }
  return result;
}

MenuConfiguration loadMenuConfiguration(const std::optional<std::filesystem::path>& file) {
  using platform::log::priv;
  using platform::log::pub;
  if (!file) return fallbackConfiguration();
  auto read = readBoundedFile(*file, maximumConfigFileSize);
  // Only this unusable outcome is logged; the test below then sends it to the fallback along with
  // the silent ones.
  if (read.outcome == BoundedFile::Outcome::tooLarge) {
    finderLogger().error(pub(FinderSync::t()), "配置文件 ", priv(file->string()), " 有 ",
                         pub(std::to_string(read.size)), " 字节，超过上限 ", pub(std::to_string(maximumConfigFileSize)),
                         " 字节，改用内置菜单");
  }
  if (read.outcome != BoundedFile::Outcome::read) return fallbackConfiguration();
  std::string problem;
  auto config = decodeRClickConfig(read.bytes, problem);
  if (!config) {
    finderLogger().error(pub(FinderSync::t()), "配置文件 ", priv(file->string()), " 无法解码（", pub(problem),
                         "），改用内置菜单");
    return fallbackConfiguration();
  }
  // Counted before the lists are cut, so that the log line gives the numbers found in the file.
  const std::size_t items = config->items.size();
  const std::size_t templates = config->fileTemplates ? config->fileTemplates->size() : 0;
  if (items > maximumConfigItems || templates > maximumConfigTemplates) {
    if (items > maximumConfigItems) config->items.resize(maximumConfigItems);
    // `fileTemplates` surely has a value here: without one the count is 0, which is not above the
    // limit.
    if (templates > maximumConfigTemplates) config->fileTemplates->resize(maximumConfigTemplates);
    finderLogger().error(pub(FinderSync::t()), "配置文件有 ", pub(std::to_string(items)), " 个菜单项和 ",
                         pub(std::to_string(templates)), " 个模板，只用前 ", pub(std::to_string(maximumConfigItems)),
                         " 个菜单项和前 ", pub(std::to_string(maximumConfigTemplates)), " 个模板");
  }
  // The limits apply before the missing types are added, so a menu can exceed them: 20 entries of
  // a single type are followed by the other nine types, 29 in all.
  return normalizedConfiguration(*config);
}

// Does not touch the file; the first call of `current` does.
MenuConfigurationSource::MenuConfigurationSource(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

// `stat` follows links, so a change to the target of a linked file is noticed. Any failure, not
// only a missing file, gives the default stamp, as does having no path.
MenuConfigurationSource::Stamp MenuConfigurationSource::stamp() const {
  struct stat status {};
  if (!file_ || ::stat(file_->c_str(), &status) != 0) return Stamp{};
  return Stamp{.exists = true,
               .device = static_cast<std::uintmax_t>(status.st_dev),
               .inode = static_cast<std::uintmax_t>(status.st_ino),
               .size = static_cast<std::uintmax_t>(status.st_size),
               .modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec),
               .modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

std::shared_ptr<const MenuConfiguration> MenuConfigurationSource::current() {
  // The stamp is taken before the file is read: a change while it is read shows as a new stamp at
  // the next menu, which reads the file again.
  Stamp now = stamp();
  // Without a path the stamp stays the default one, so the fallback is built once and then reused.
  // A file that failed to decode is likewise not tried again until its stamp changes.
  if (!configuration_ || !stamp_ || *stamp_ != now) {
    // A new object replaces the old one, which is never altered: whoever still holds the earlier
    // pointer keeps a consistent configuration, and a different pointer shows that the file was
    // loaded again.
    configuration_ = std::make_shared<const MenuConfiguration>(loadMenuConfiguration(file_));
    stamp_ = now;
    ++reads_;
  }
  return configuration_;
}

// For example, "../a:b" first becomes ".._a_b" and then, with its leading dots replaced, "___a_b".
// Dots further inside stay.
std::string cleanedTemplateName(std::string_view name) {
  std::string cleaned = platform::unicode::trimWhitespaceAndNewlines(name);
  // A file name holds no NUL (it would cut the name short) and, here, no other control character.
  cleaned = keepScalars(cleaned, [](char32_t scalar) { return !isControl(scalar); });
  // Going byte by byte is fine here: in UTF-8 the bytes of "/", ":" and "." never occur inside a
  // longer character.
  for (char& character : cleaned) {
    if (character == '/' || character == ':') character = '_';
  }
  // A name that began with "." would make a file the file manager hides (and ".." names no new file
  // at all): the leading dots become "_" too.
  for (char& character : cleaned) {
    if (character != '.') break;
    character = '_';
  }
  // Reached only when nothing is left after trimming and dropping; a name made only of dots, such
  // as "...", gives "___" instead.
  return cleaned.empty() ? "新建文件" : cleaned;
}

// Dots go wherever they stand: ".md" gives "md", "tar.gz" gives "targz", and "." alone leaves
// nothing and so gives "txt". Path separators are dropped by the same test, so the extension
// cannot lead into another folder.
std::string cleanedTemplateExtension(std::string_view extensionName) {
  const std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(extensionName);
  std::string cleaned = keepScalars(trimmed, [](char32_t scalar) {
    return scalar == U'_' || scalar == U'-' || platform::unicode::isAlphanumeric(scalar);
  });
  return cleaned.empty() ? "txt" : cleaned;
}

}  // namespace kivo::kivo_finder
