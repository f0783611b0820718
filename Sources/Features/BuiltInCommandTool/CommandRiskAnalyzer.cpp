#include "BuiltInCommandTool/CommandRiskAnalyzer.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <unordered_set>

#include "BuiltInCommandTool/ReadOnlyArguments.hpp"
#include "BuiltInCommandTool/ShellWords.hpp"
#include "BuiltInFileTools/SensitivePaths.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::built_in_command_tool {
namespace {

using kit_agent_tool::CommandRiskLevel;
namespace unicode = platform::unicode;
constexpr auto npos = std::string_view::npos;

using NameSet = std::unordered_set<std::string_view>;

struct CommandTables {
  NameSet readOnly{"ls",   "cat",      "head",    "tail",     "grep", "rg",     "wc",     "stat",
                   "file", "du",       "df",      "pwd",      "echo", "printf", "date",   "whoami",
                   "id",   "uname",    "which",   "type",     "diff", "cmp",    "sort",   "cut",
                   "tr",   "basename", "dirname", "realpath", "md5",  "md5sum", "shasum", "sha256sum",
                   "xxd",  "od",       "jq",      "sed",      "awk",  "find"};
  NameSet network{"curl", "wget", "nc",     "ncat", "netcat", "socat", "scp",
                  "sftp", "ssh",  "telnet", "ftp",  "rsync",  "aria2c"};
  NameSet indirectExecutors{"bash",      "sh",      "zsh",        "fish", "ksh",     "dash",   "csh",
                            "tcsh",      "eval",    "source",     ".",    "xargs",   "env",    "command",
                            "exec",      "builtin", "nohup",      "time", "watch",   "screen", "tmux",
                            "python",    "python3", "perl",       "ruby", "node",    "nodejs", "php",
                            "osascript", "pwsh",    "powershell", "lua",  "rscript", "swift",  "java"};
  NameSet privilege{"sudo", "doas", "su", "chown", "chgrp", "chmod"};
  NameSet sideEffect{"rm",      "rmdir",    "mv",        "cp",       "dd",     "truncate", "shred",
                     "mkfs",    "diskutil", "launchctl", "defaults", "kill",   "killall",  "pkill",
                     "reboot",  "shutdown", "halt",      "ln",       "touch",  "tee",      "systemsetup",
                     "csrutil", "chflags",  "xattr",     "mount",    "umount", "open"};
};

// Built on first use, once per process (a function-local static is initialised exactly once, also
// when several threads ask at the same time).
const CommandTables& commandTables() {
  static const CommandTables tables;
  return tables;
}

// The closing backtick of the span opened at `open`; a backslash makes the next character ordinary.
std::optional<std::size_t> backtickSpan(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '`') {
      return i;
    }
  }
  return std::nullopt;
}

// `nesting` counts the expansions around the text within one level; past the analysis's depth limit
// an expansion is refused (opaque) instead of searched, which bounds the work and the recursion.
std::optional<std::size_t> collectExpansion(std::string_view text, std::size_t at, CommandSplit& split, int nesting);

// Every command substitution inside the text of an arithmetic or parameter expansion, where the
// shell expands them as in double quotes (single quotes protect nothing there).
void collectExpansions(std::string_view text, CommandSplit& split, int nesting) {
  if (nesting >= CommandRiskAnalyzer::maximumDepth) {
    split.hasOpaqueExpansion = true;
    return;
  }
  for (std::size_t i = 0; i < text.size() && !split.isMalformed; ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '$' || text[i] == '`') {
      const auto end = collectExpansion(text, i, split, nesting);
      if (!end) {
        split.isMalformed = true;
        return;
      }
      i = *end;
    }
  }
}

// Whether an arithmetic text assigns a variable: an "=" that is not part of "==" or "!=" (so "+=",
// "<<=" and, to be safe, "<=" too), or "++" and "--".
bool assignsInArithmetic(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') continue;
    if (i + 1 < text.size() && text[i + 1] == '=') {
      ++i;
    } else if (i == 0 || text[i - 1] != '!') {
      return true;
    }
  }
  return text.find("++") != npos || text.find("--") != npos;
}

// Whether the content of "${…}" assigns a variable, which changes what the rest of the line runs
// (PATH): the operation after the name is "=", ":=" or "::=", or arithmetic that zsh evaluates
// there assigns: a subscript "[…]" or an offset (":" before anything but an operator or a
// modifier letter).
bool expansionAssigns(std::string_view content) {
  std::size_t i = parameterNameEnd(content, 0);
  if (i < content.size() && content[i] == '[') {
    const auto close = balancedGroup(content, i, '[', ']', false);
    if (!close || assignsInArithmetic(content.substr(i + 1, *close - i - 1))) return true;
    i = *close + 1;
  }
  const std::string_view operation = content.substr(i);
  if (operation.starts_with('=') || operation.starts_with(":=") || operation.starts_with("::=")) return true;
  const bool offset = operation.size() > 1 && operation[0] == ':' && !isNameStart(operation[1]) &&
                      std::string_view("-+?#|*^&").find(operation[1]) == npos;
  return offset && assignsInArithmetic(operation.substr(1));
}

// A parameter expansion "${…}" starting at `at`: its content is searched for substitutions; "@"
// (transformations such as @P), zsh flags "(…)", glob substitution "~", bash's indirection "!"
// and an assignment make it opaque.
std::optional<std::size_t> parameterExpansionSpan(std::string_view text, std::size_t at, CommandSplit& split,
                                                  int nesting) {
  const auto close = balancedGroup(text, at + 1, '{', '}', false);
  if (!close) return std::nullopt;
  const std::string_view content = text.substr(at + 2, *close - at - 2);
  bool globSubstitution = false;
  for (std::size_t i = 0; i < content.size() && (content[i] == '~' || content[i] == '=' || content[i] == '^'); ++i) {
    globSubstitution = globSubstitution || content[i] == '~';
  }
  if (globSubstitution || content.find('@') != npos ||
      (!content.empty() && (content.front() == '(' || content.front() == '!')) || expansionAssigns(content)) {
    split.hasOpaqueExpansion = true;
  }
  collectExpansions(content, split, nesting + 1);
  return close;
}

// "$(" at `at`: an arithmetic expansion when the text is "$((…))" with the inner parentheses
// closing right before the outer one, else a command substitution (so "$((cmd) )" is one).
std::optional<std::size_t> dollarParenthesis(std::string_view text, std::size_t at, CommandSplit& split, int nesting) {
  const std::size_t open = at + 1;
  if (open + 1 < text.size() && text[open + 1] == '(') {
    const auto close = balancedGroup(text, open, '(', ')', false);
    const auto inner = close ? balancedGroup(text, open + 1, '(', ')', false) : std::nullopt;
    if (inner && *inner + 1 == *close) {
      const std::string_view content = text.substr(open + 2, *inner - open - 2);
      if (assignsInArithmetic(content)) split.hasOpaqueExpansion = true;
      collectExpansions(content, split, nesting + 1);
      return close;
    }
  }
  const auto close = balancedGroup(text, open, '(', ')', true);
  if (close) split.nestedCommands.emplace_back(text.substr(open + 1, *close - open - 1));
  return close;
}

// The expansion that starts with "$" or "`" at `at`, when it is one that nests: the position of its
// last character. A "$" that starts none of them gives `at` itself.
std::optional<std::size_t> collectExpansion(std::string_view text, std::size_t at, CommandSplit& split, int nesting) {
  if (text[at] == '`') {
    const auto close = backtickSpan(text, at);
    if (close) split.nestedCommands.emplace_back(text.substr(at + 1, *close - at - 1));
    return close;
  }
  const char next = at + 1 < text.size() ? text[at + 1] : '\0';
  if (next == '{') return parameterExpansionSpan(text, at, split, nesting);
  if (next == '(') return dollarParenthesis(text, at, split, nesting);
  // The old arithmetic form $[…] is rare enough to be refused whole.
  if (next == '[') split.hasOpaqueExpansion = true;
  // zsh's $name[…]: the subscript is arithmetic that zsh evaluates (an unclosed one is an error).
  const std::size_t nameEnd = parameterNameEnd(text, at + 1);
  if (nameEnd > at + 1 && nameEnd < text.size() && text[nameEnd] == '[') {
    const auto close = balancedGroup(text, nameEnd, '[', ']', false);
    if (!close) return std::nullopt;
    const std::string_view subscript = text.substr(nameEnd + 1, *close - nameEnd - 1);
    if (assignsInArithmetic(subscript)) split.hasOpaqueExpansion = true;
    collectExpansions(subscript, split, nesting + 1);
    return close;
  }
  // zsh's $~name (and $=~name, $^~name) turns on globbing of the value, qualifiers included.
  for (std::size_t i = at + 1; i < text.size() && (text[i] == '~' || text[i] == '=' || text[i] == '^'); ++i) {
    if (text[i] == '~') split.hasOpaqueExpansion = true;
  }
  return at;
}

// Where a "(" opens a subshell: at the start of a simple command, also after "!". Elsewhere zsh
// reads it as a glob group or glob qualifier.
bool atCommandPosition(const std::string& segment) {
  const std::string head = unicode::trimWhitespaceAndNewlines(segment);
  return head.empty() || head == "!";
}

// A network channel or a sensitive path fragment in a lower-cased text.
bool touchesSensitivePath(std::string_view lowered) {
  if (lowered.find("/dev/tcp") != npos) return true;
  return built_in_file_tools::holdsSensitivePathFragment(lowered);
}

// Whether a redirection writes to a file other than the null device: ">&" followed by digits or
// "-" duplicates or closes a descriptor, any other word after it is a file, and so is a target the
// analysis cannot know. The target is taken as the shell opens it, untrimmed.
bool writesFile(const ShellRedirection& redirection) {
  if (!redirection.writes) return false;
  const ShellWord& target = redirection.target;
  if (!target.isKnown) return true;
  if (target.text == "/dev/null") return false;
  const bool descriptor =
      target.text == "-" || (!target.text.empty() && target.text.find_first_not_of("0123456789") == npos);
  return !(redirection.duplicates && descriptor);
}

// NAME=value, NAME being a letter or "_" and then letters, digits and "_".
bool isAssignment(std::string_view word) {
  const std::size_t equals = word.find('=');
  if (equals == npos || equals == 0 || !isNameStart(word[0])) return false;
  return std::all_of(word.begin() + 1, word.begin() + static_cast<std::ptrdiff_t>(equals), isNameCharacter);
}

// The folders of the system's own programs. A read-only name anywhere else (a program of the
// project, of a temporary folder) may do anything.
bool isSystemFolder(std::string_view folder) {
  return folder == "/bin" || folder == "/usr/bin" || folder == "/sbin" || folder == "/usr/sbin";
}

CommandRiskLevel analyzeSegment(const std::string& segment) {
  if (touchesSensitivePath(unicode::lowercased(segment))) return CommandRiskLevel::high;
  // The rest looks at what the shell hands the program: quotes removed, escapes decoded.
  const SimpleCommandWords command = shellWords(segment);
  for (const ShellRedirection& redirection : command.redirections) {
    if (writesFile(redirection) || touchesSensitivePath(unicode::lowercased(redirection.target.text))) {
      return CommandRiskLevel::high;
    }
  }
  const std::vector<ShellWord>& words = command.words;
  if (std::ranges::any_of(words,
                          [](const ShellWord& word) { return touchesSensitivePath(unicode::lowercased(word.text)); })) {
    return CommandRiskLevel::high;
  }
  std::size_t index = 0;
  while (index < words.size() && words[index].isKnown && words[index].text == "!") ++index;
  if (index == words.size()) return CommandRiskLevel::low;
  const ShellWord& commandWord = words[index];
  // An assignment (PATH, LD_PRELOAD, IFS, …) changes what this command or the rest of the line
  // runs; a command word the shell makes only when it runs may be any command.
  if (isAssignment(commandWord.text) || !commandWord.isKnown) return CommandRiskLevel::high;
  const std::size_t slash = commandWord.text.rfind('/');
  if (slash != npos && !isSystemFolder(std::string_view(commandWord.text).substr(0, slash))) {
    return CommandRiskLevel::high;
  }
  const std::string name =
      unicode::lowercased(slash == npos ? commandWord.text : std::string_view(commandWord.text).substr(slash + 1));
  if (name.empty()) return CommandRiskLevel::low;
  const CommandTables& tables = commandTables();
  if (tables.network.contains(name) || tables.indirectExecutors.contains(name) || tables.privilege.contains(name) ||
      tables.sideEffect.contains(name)) {
    return CommandRiskLevel::high;
  }
  if (!tables.readOnly.contains(name)) return CommandRiskLevel::high;
  // A word the analysis cannot know may be any option, so it is refused wherever an option can
  // write or run something.
  const auto arguments = std::span(words).subspan(index + 1);
  const auto checked = arguments.first(std::min(arguments.size(), argumentsThatMustBeKnown(name)));
  if (!std::ranges::all_of(checked, &ShellWord::isKnown)) return CommandRiskLevel::high;
  std::vector<std::string> tokens;
  tokens.reserve(words.size() - index);
  for (std::size_t i = index; i < words.size(); ++i) tokens.push_back(words[i].text);
  const std::vector<std::string> argumentTexts(tokens.begin() + 1, tokens.end());
  return readOnlyArgumentsAreSafe(name, tokens, argumentTexts) ? CommandRiskLevel::low : CommandRiskLevel::high;
}

}  // namespace

CommandSplit CommandRiskAnalyzer::split(std::string_view text) {
  CommandSplit split;
  std::string segment;
  Quote quote = Quote::none;
  bool wordStart = true;
  const auto endSegment = [&] {
    std::string trimmed = unicode::trimWhitespaceAndNewlines(segment);
    if (!trimmed.empty()) split.segments.push_back(std::move(trimmed));
    segment.clear();
  };
  for (std::size_t i = 0; i < text.size() && !split.isMalformed; ++i) {
    const char c = text[i];
    if (quote == Quote::single) {
      segment += c;
      if (c == '\'') quote = Quote::none;
      continue;
    }
    if (c == '\\') {
      if (i + 1 == text.size()) {
        split.isMalformed = true;
        break;
      }
      segment += c;
      segment += text[++i];
      wordStart = false;
      continue;
    }
    if (quote == Quote::ansi) {
      segment += c;
      if (c == '\'') quote = Quote::none;
      continue;
    }
    if (c == '$' || c == '`') {
      wordStart = false;
      if (quote == Quote::none && c == '$' && i + 1 < text.size() && text[i + 1] == '\'') {
        segment += "$'";
        quote = Quote::ansi;
        ++i;
        continue;
      }
      const auto end = collectExpansion(text, i, split, 0);
      if (!end) {
        split.isMalformed = true;
        break;
      }
      if (*end == i) {
        segment += c;
      } else if (c == '$' && text[i + 1] != '(') {
        // A parameter expansion stays as written: ${…} or $name[…].
        segment.append(text.substr(i, *end - i + 1));
      } else {
        // The output becomes part of the word here ("-e$(echo xec)" is one word).
        segment += substitutionMark;
      }
      i = *end;
      continue;
    }
    if (quote == Quote::double_) {
      segment += c;
      if (c == '"') quote = Quote::none;
      continue;
    }
    const bool atWordStart = wordStart;
    wordStart = false;
    switch (c) {
      case '\'':
        segment += c;
        quote = Quote::single;
        break;
      case '"':
        segment += c;
        quote = Quote::double_;
        break;
      case '#':
        if (atWordStart) {
          const std::size_t lineEnd = text.find('\n', i);
          i = (lineEnd == npos ? text.size() : lineEnd) - 1;
        } else {
          segment += c;
        }
        break;
      case '(':
      case '{': {
        const bool processSubstitution =
            c == '(' && i > 0 && (text[i - 1] == '<' || text[i - 1] == '>') && (i == 1 || breaksWord(text[i - 2]));
        if (c == '(' && !processSubstitution && !atCommandPosition(segment)) split.hasOpaqueExpansion = true;
        const auto close = balancedGroup(text, i, c, c == '(' ? ')' : '}', true);
        if (!close) {
          split.isMalformed = true;
          break;
        }
        split.nestedCommands.emplace_back(text.substr(i + 1, *close - i - 1));
        if (processSubstitution) {
          // "<(…)" is a word (a file name the shell makes), not a redirection.
          segment.back() = substitutionMark;
        } else {
          segment += ' ';
        }
        i = *close;
        break;
      }
      case '|':
      case ';':
      case '\n':
        endSegment();
        wordStart = true;
        break;
      case '\r':
        endSegment();
        break;
      case '&': {
        const char before = i > 0 ? text[i - 1] : ' ';
        const char after = i + 1 < text.size() ? text[i + 1] : ' ';
        if (before == '>' || after == '>' || after == '&') {
          segment += c;
        } else {
          endSegment();
          wordStart = true;
        }
        break;
      }
      case ' ':
      case '\t':
        segment += c;
        wordStart = true;
        break;
      default:
        segment += c;
    }
  }
  if (quote != Quote::none) split.isMalformed = true;
  if (!split.isMalformed) endSegment();
  return split;
}

CommandRiskLevel CommandRiskAnalyzer::analyze(std::string_view command, int depth) {
  if (depth >= maximumDepth || command.size() > maximumCommandBytes) return CommandRiskLevel::high;
  // The shell gets the line as a C string: it would run only what comes before a NUL.
  if (command.find('\0') != std::string_view::npos) return CommandRiskLevel::high;
  // Only what the shell passes over itself is trimmed: spaces, tabs and line feeds. Any other white
  // space (a CR, a no-break space) belongs to the first word for zsh, so "\r# x; touch x" is no
  // comment but a command named "\r#" and then touch.
  const std::size_t first = command.find_first_not_of(" \t\n");
  if (first == npos) return CommandRiskLevel::low;
  const CommandSplit parts = split(command.substr(first, command.find_last_not_of(" \t\n") + 1 - first));
  if (parts.isMalformed || parts.hasOpaqueExpansion) return CommandRiskLevel::high;
  for (const std::string& nested : parts.nestedCommands) {
    if (analyze(nested, depth + 1) == CommandRiskLevel::high) return CommandRiskLevel::high;
  }
  for (const std::string& segment : parts.segments) {
    if (analyzeSegment(segment) == CommandRiskLevel::high) return CommandRiskLevel::high;
  }
  return CommandRiskLevel::low;
}

}  // namespace kivo::built_in_command_tool
