#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "KitAgentTool/CommandRiskLevel.hpp"

namespace kivo::built_in_command_tool {

// One level of a command line taken apart by CommandRiskAnalyzer::split.
struct CommandSplit {
  // The simple commands of this level, in order, trimmed, never empty. Quotes and backslashes stay;
  // comments are left out. A command, arithmetic or process substitution leaves a NUL byte in its
  // place, inside its word; a subshell or brace group leaves a space.
  std::vector<std::string> segments;
  // The texts of the command substitutions (both forms), subshells, brace groups and process
  // substitutions of this level, including those inside arithmetic and parameter expansions, in the
  // order met.
  std::vector<std::string> nestedCommands;
  // A quote, escape, group, substitution or parameter expansion is left open.
  bool isMalformed = false;
  // An expansion that can run code or assign a variable in a way the split cannot follow: a
  // parameter expansion with "@", with zsh flags "(…)", with glob substitution "~", with "!" or
  // with an assignment ("${PATH:=bin}"), an arithmetic expansion that assigns, the old arithmetic
  // form "$[…]", or a parenthesis in argument position (a zsh glob group or glob qualifier, whose
  // "e:…:" and "+…" forms run commands).
  bool hasOpaqueExpansion = false;

  friend bool operator==(const CommandSplit&, const CommandSplit&) = default;
};

// Decides without running anything whether a shell command line is low or high risk. Fail-safe:
// low only when every simple command at every nesting level is a recognised read-only command used
// in a read-only way, touching no sensitive path, no network channel and no output file. Anything
// it cannot parse or does not recognise is high. Never answers safe or medium.
//
// It judges what the shell (zsh) will run, not the raw text: each simple command's words are taken
// with quotes removed, $'…' escapes decoded and line continuations dropped. A word the shell makes
// only when it runs (a parameter expansion, a substitution, a glob) is unknown: it may be any
// command, and any option of a command whose options can write or run something. An assignment
// before a command and a command named by a path outside the system's program folders are high.
//
// The scan works on the bytes of the UTF-8 text, as the shell does: every character that means
// something to the shell is ASCII, so a combining mark after a quote or a CR LF pair does not hide
// the quote or the line feed. Pure and callable from any thread.
struct CommandRiskAnalyzer {
  CommandRiskAnalyzer() = delete;

  // An analysis at this depth or deeper is high risk (the top level is depth 0).
  static constexpr int maximumDepth = 7;
  // A longer command line (in UTF-8 bytes, before trimming) is high risk; so is one holding a NUL.
  static constexpr std::size_t maximumCommandBytes = 100000;

  static kit_agent_tool::CommandRiskLevel analyze(std::string_view command, int depth = 0);

  // Splits one level of a command line into simple commands and nested command texts.
  static CommandSplit split(std::string_view command);
};

}  // namespace kivo::built_in_command_tool
