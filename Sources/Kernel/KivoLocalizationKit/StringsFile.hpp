#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kivo::localization_kit {

using StringsTable = std::unordered_map<std::string, std::string>;

// Parses the text of a ".strings" table in UTF-8 (a leading byte-order mark is skipped):
//   /* block comment */  // line comment
//   "key" = "value";
// Quoted strings understand \" \\ \n \t \r \0 and \Uxxxx (a UTF-16 unit; surrogate pairs combine).
// A later entry of the same key replaces the earlier one. Any syntax error gives none, as the
// platform drops a malformed table as a whole.
std::optional<StringsTable> parseStringsTable(std::string_view text);

// Reads and parses a table file; a missing, unreadable or malformed file gives none.
std::optional<StringsTable> loadStringsTable(const std::filesystem::path& file);

}  // namespace kivo::localization_kit
