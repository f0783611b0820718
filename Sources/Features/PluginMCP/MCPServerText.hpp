#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::plugin_mcp {

// The text forms of a server's arguments (one shell-like line) and environment (KEY=value lines),
// as the settings page shows them and the edit sheet reads them. Parsing the display text of any
// argument list gives the list back. Never fails; text is read one grapheme cluster at a time.
struct MCPServerText {
  MCPServerText() = delete;

  // Unchanged unless empty or holding white space, a quote or a backslash; else in double quotes
  // with `"` and `\` escaped.
  static std::string quotedArgument(std::string_view argument);
  static std::string argumentsDisplayText(const std::vector<std::string>& arguments);
  // White space separates; single quotes keep everything, double quotes everything but `\"` and
  // `\\`; a backslash outside quotes takes the next character as it is; an unclosed quote closes
  // at the end.
  static std::vector<std::string> parseArguments(std::string_view text);
  static std::string environmentText(const std::map<std::string, std::string>& environment);
  // One KEY=value per line: the line and the key trimmed of spaces and tabs, the value kept as it
  // is after the first "="; lines without "=" or with an empty key are skipped; a later line wins.
  static std::map<std::string, std::string> parseEnvironment(std::string_view text);
};

}  // namespace kivo::plugin_mcp
