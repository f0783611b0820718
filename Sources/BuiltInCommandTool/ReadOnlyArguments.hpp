#pragma once

// The argument rules of the command risk analyser's read-only commands. Internal to the module.

#include <string>
#include <string_view>
#include <vector>

namespace kivo::built_in_command_tool {

// Whether the read-only command `name` (lower-cased, from the analyser's table) stays read-only with
// these arguments. `tokens` are all tokens of the segment, the command itself included;
// `arguments` are the tokens after the command's own; `loweredSegment` is the lower-cased segment
// text. Commands without rules are always safe.
bool readOnlyArgumentsAreSafe(std::string_view name, const std::vector<std::string>& tokens,
                              const std::vector<std::string>& arguments, std::string_view loweredSegment);

// Whether a sed script only reads: every command is recognised and none of them, nor a flag of an
// "s" command, runs a command ("e") or writes a file ("w", "W").
bool sedScriptIsReadOnly(std::string_view script);

}  // namespace kivo::built_in_command_tool
