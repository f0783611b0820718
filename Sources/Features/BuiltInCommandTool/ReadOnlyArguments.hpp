#pragma once

// The argument rules of the command risk analyser's read-only commands. Internal to the module.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::built_in_command_tool {

// How many of the first arguments of the read-only command `name` (lower-cased, from the analyser's
// table) must be words the analysis knows: those where an option that writes or runs something may
// stand. All of them for most commands with rules below, the first one for printf (its options come
// first), none for the commands whose arguments can never make them write.
std::size_t argumentsThatMustBeKnown(std::string_view name);

// Whether the read-only command `name` stays read-only with these arguments, as the program gets
// them (quotes removed, escapes decoded). `tokens` are the command's own word and its arguments;
// `arguments` are the words after the command's own. Commands without rules are always safe.
bool readOnlyArgumentsAreSafe(std::string_view name, const std::vector<std::string>& tokens,
                              const std::vector<std::string>& arguments);

// Whether a sed script only reads: every command is recognised and none of them, nor a flag of an
// "s" command, runs a command ("e") or writes a file ("w", "W").
bool sedScriptIsReadOnly(std::string_view script);

}  // namespace kivo::built_in_command_tool
