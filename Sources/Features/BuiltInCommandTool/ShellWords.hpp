#pragma once

// The words and redirections of one simple command as the shell (zsh) hands them to the program.
// Internal to the module: the command risk analyser's splitter and its segment analysis share it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::built_in_command_tool {

// Stands where the splitter took a command substitution, an arithmetic expansion or a process
// substitution out of a simple command: the shell puts their output there, inside the word. A
// command line holding a NUL byte is refused before it is split (no shell can receive one), so the
// byte is free for this.
inline constexpr char substitutionMark = '\0';

// The quoting a scanner is in: '…', $'…' (a backslash escapes inside), "…".
enum class Quote { none, single, ansi, double_ };

// After one of these (unquoted) a new word begins, and with it possibly a comment.
bool breaksWord(char c);

// The characters of a shell variable's name: a letter or "_" first, then letters, digits and "_".
bool isNameStart(char c);
bool isNameCharacter(char c);

// The end of a parameter's name at `at` (right after "$" or "${"), after zsh's flags "^", "=", "~",
// "#" and "+": a name, the digits of a positional parameter or one special character. `at` itself
// when there is none.
std::size_t parameterNameEnd(std::string_view text, std::size_t at);

// The position that closes the group opened by `opening` at `open`, or none when the text ends
// first. Quotes ('…', "…", $'…') and backslashes hide characters; with `comments`, a "#" that begins
// a word hides the rest of its line, as in the shell's command text.
std::optional<std::size_t> balancedGroup(std::string_view text, std::size_t open, char opening, char closing,
                                         bool comments);

// One word after quote removal, with the escapes of $'…' decoded and line continuations dropped;
// a NUL that an escape produces ends the word, as it ends a program's argument. `isKnown` is false
// when the shell makes part of the word only when it runs: a parameter expansion (its raw text
// stays in `text`), a substitution (a `substitutionMark` stays), a glob or an "=" expansion. Such
// a word may become any text, an option name among them, or several words.
struct ShellWord {
  std::string text;
  bool isKnown = true;
};

struct ShellRedirection {
  // Opens its target for writing (">", ">>", ">|", "&>", "<>", ">&word", …).
  bool writes = false;
  // ">&" or "<&": the target is a descriptor when it is digits or "-".
  bool duplicates = false;
  ShellWord target;
};

struct SimpleCommandWords {
  std::vector<ShellWord> words;
  std::vector<ShellRedirection> redirections;
};

// Takes one simple command (a segment of the splitter: no unquoted ";", "|" or line break, and
// every quote closed) apart into its words and redirections. Words are separated by spaces and
// tabs only, as in the shell: other white space belongs to the word. A "&" that is no part of a
// redirection is the rest of "&&" and is dropped.
SimpleCommandWords shellWords(std::string_view segment);

}  // namespace kivo::built_in_command_tool
