/*
 * Rates a shell command as low or high risk from its text alone, without running it. The analysis
 * cuts the trimmed text at unquoted separators into simple commands, collects the commands hidden
 * in substitutions, subshells and brace groups, and calls itself on those with a growing depth.
 * Each simple command is then judged by sensitive text in it, by its redirections, and by its name
 * and arguments. One high part makes the whole command high, and so does anything that cannot be
 * read fully: unbalanced quotes or brackets, opaque expansions, unknown command names, too much
 * nesting or length. The splitter and the expansion helpers share one CommandSplit, and its
 * malformed flag has to be checked before its segments are used.
 */
#include "BuiltInCommandTool/CommandRiskAnalyzer.hpp"

#include <array>
#include <optional>
#include <unordered_set>

#include "BuiltInCommandTool/ReadOnlyArguments.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::built_in_command_tool {
namespace {

using kit_agent_tool::CommandRiskLevel;
namespace unicode = platform::unicode;
// Spares the lookups below the qualified name; every search result has to be compared with it
// before it is used as an offset.
constexpr auto npos = std::string_view::npos;

using NameSet = std::unordered_set<std::string_view>;

// Looked up with the lower-cased last path component, so every entry has to be lower case:
// "Rscript" is found as "rscript". The entries are views of string literals, which live as long as
// the process.
struct CommandTables {
  // A name here is not yet low risk: readOnlyArgumentsAreSafe still judges the arguments, which
  // matters for sed, awk and find, since these can also write files or start programs.
  NameSet readOnly{"ls",   "cat",      "head",    "tail",     "grep", "rg",     "wc",     "stat",
                   "file", "du",       "df",      "pwd",      "echo", "printf", "date",   "whoami",
                   "id",   "uname",    "which",   "type",     "diff", "cmp",    "sort",   "cut",
                   "tr",   "basename", "dirname", "realpath", "md5",  "md5sum", "shasum", "sha256sum",
                   "xxd",  "od",       "jq",      "sed",      "awk",  "find"};
  NameSet network{"curl", "wget", "nc",     "ncat", "netcat", "socat", "scp",
                  "sftp", "ssh",  "telnet", "ftp",  "rsync",  "aria2c"};
  // Commands that run code or another command given to them. In bash -c "rm x" the inner command
  // is one quoted word, which the splitter does not look into, so the outer name has to decide.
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

// Searched in the lower-cased segment, in this order.
constexpr std::array<std::string_view, 23> sensitivePathFragments{"../",
                                                                  "~/.ssh",
                                                                  "$home/.ssh",
                                                                  ".ssh/",
                                                                  "id_rsa",
                                                                  "id_ed25519",
                                                                  "~/.aws",
                                                                  "$home/.aws",
                                                                  ".aws/",
                                                                  "~/.gnupg",
                                                                  "$home/.gnupg",
                                                                  ".gnupg/",
                                                                  "keychains",
                                                                  "library/safari",
                                                                  "library/application support/google/chrome",
                                                                  "library/application support/firefox",
                                                                  ".env",
                                                                  ".git-credentials",
                                                                  ".netrc",
                                                                  ".npmrc",
                                                                  ".docker/config.json",
                                                                  ".bash_history",
                                                                  ".zsh_history"};

// The modes differ in what stays active inside: nothing in single, backslashes in ansi (the $'…'
// form), backslashes and expansions in double_.
enum class Quote { none, single, ansi, double_ };

// After one of these (unquoted) a new word begins, and with it possibly a comment.
bool breaksWord(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '|' || c == '&'; }

// The byte length of the Unicode white-space character at `i`, 0 when there is none.
std::size_t whitespaceAt(std::string_view text, std::size_t i) {
  // Needs i < text.size(). The cast matters where char is signed: a byte of 0x80 or more would be
  // negative and pass for ASCII.
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) return (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) ? 1 : 0;
  const unicode::DecodedScalar scalar = unicode::decodeUTF8(text, i);
  // Bytes that do not decode as UTF-8 count as ordinary characters, so they end up in a token
  // instead of separating two.
  return scalar.valid && unicode::isWhitespaceOrNewline(scalar.value) ? scalar.length : 0;
}

// The position that closes the group opened by `opening` at `open`, or none when the text ends
// first. Quotes ('…', "…", $'…') and backslashes hide characters; with `comments`, a "#" that begins
// a word hides the rest of its line, as in the shell's command text.
std::optional<std::size_t> balancedGroup(std::string_view text, std::size_t open, char opening, char closing,
                                         bool comments) {
  // Starts at 1 for the group already open at `open`. Only this one bracket pair is counted; the
  // other kinds pass as ordinary text.
  int depth = 1;
  Quote quote = Quote::none;
  bool wordStart = false;
  char previous = opening;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == Quote::single) {
      if (c == '\'') quote = Quote::none;
      continue;
    }
    if (quote == Quote::ansi || quote == Quote::double_) {
      if (c == '\\') {
        // Skips the escaped character, so that an escaped quote does not end the quoting.
        ++i;
      } else if (c == (quote == Quote::ansi ? '\'' : '"')) {
        quote = Quote::none;
      }
      continue;
    }
    // Both values describe the character before c and have to be read before the next two lines
    // overwrite them.
    const bool atWordStart = wordStart;
    const bool afterDollar = previous == '$';
    wordStart = breaksWord(c);
    previous = c;
    if (c == '\\') {
      ++i;
      // An escaped dollar must not turn the next quote into $'…'. In \$'a\' the quoting ends at
      // the second quote; read as $'…', the backslash would hide that quote and the scan would run
      // on.
      previous = 0;
    } else if (c == '\'') {
      quote = afterDollar ? Quote::ansi : Quote::single;
    } else if (c == '"') {
      quote = Quote::double_;
    } else if (c == '#' && comments && atWordStart) {
      const std::size_t lineEnd = text.find('\n', i);
      // A comment without a line end reaches to the end of the text, so no closing bracket can
      // follow.
      if (lineEnd == npos) return std::nullopt;
      // The loop's increment lands on the newline itself, which sets wordStart for the next line.
      i = lineEnd - 1;
    } else if (c == opening) {
      ++depth;
    } else if (c == closing && --depth == 0) {
      return i;
    }
  }
  return std::nullopt;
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

// Declared ahead because the helpers call each other: an expansion's content is searched for
// further expansions. Each round gets the text strictly inside a bracket pair, so the recursion
// ends.
std::optional<std::size_t> collectExpansion(std::string_view text, std::size_t at, CommandSplit& split);

// Every command substitution inside the text of an arithmetic or parameter expansion, where the
// shell expands them as in double quotes (single quotes protect nothing there).
void collectExpansions(std::string_view text, CommandSplit& split) {
  // The flag has to be tested as well as the returned position: for ${a:-$(b} the braces balance
  // and a position comes back, while the unclosed "$(" inside has only set isMalformed.
  for (std::size_t i = 0; i < text.size() && !split.isMalformed; ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '$' || text[i] == '`') {
      const auto end = collectExpansion(text, i, split);
      if (!end) {
        split.isMalformed = true;
        return;
      }
      i = *end;
    }
  }
}

// A parameter expansion "${…}" starting at `at`: its content is searched for substitutions; "@"
// (transformations such as @P), zsh flags "(…)" and glob substitution "~" make it opaque.
std::optional<std::size_t> parameterExpansionSpan(std::string_view text, std::size_t at, CommandSplit& split) {
  const auto close = balancedGroup(text, at + 1, '{', '}', false);
  if (!close) return std::nullopt;
  const std::string_view content = text.substr(at + 2, *close - at - 2);
  bool globSubstitution = false;
  // Walks over the leading run of zsh flag characters, so the "~" is found in ${=~x} as well as in
  // ${~x}.
  for (std::size_t i = 0; i < content.size() && (content[i] == '~' || content[i] == '=' || content[i] == '^'); ++i) {
    globSubstitution = globSubstitution || content[i] == '~';
  }
  // "@" counts anywhere in the content, so a plain array expansion such as ${list[@]} is opaque
  // too.
  if (globSubstitution || content.find('@') != npos || (!content.empty() && content.front() == '(')) {
    split.hasOpaqueExpansion = true;
  }
  collectExpansions(content, split);
  return close;
}

// "$(" at `at`: an arithmetic expansion when the text is "$((…))" with the inner parentheses
// closing right before the outer one, else a command substitution (so "$((cmd) )" is one).
std::optional<std::size_t> dollarParenthesis(std::string_view text, std::size_t at, CommandSplit& split) {
  const std::size_t open = at + 1;
  if (open + 1 < text.size() && text[open + 1] == '(') {
    // Two scans, one from each parenthesis. In $((1+2)) the outer one closes at 7 and the inner at
    // 6, so the content "1+2" is arithmetic. In $((cmd) ) they close at 8 and 6, and the text
    // falls through to a command substitution with the content "(cmd) ".
    const auto close = balancedGroup(text, open, '(', ')', false);
    const auto inner = close ? balancedGroup(text, open + 1, '(', ')', false) : std::nullopt;
    if (inner && *inner + 1 == *close) {
      collectExpansions(text.substr(open + 2, *inner - open - 2), split);
      return close;
    }
  }
  // Scanned anew with comments on, since the content is command text now and a parenthesis in a
  // comment must not close it.
  const auto close = balancedGroup(text, open, '(', ')', true);
  if (close) split.nestedCommands.emplace_back(text.substr(open + 1, *close - open - 1));
  return close;
}

// The expansion that starts with "$" or "`" at `at`, when it is one that nests: the position of its
// last character. A "$" that starts none of them gives `at` itself.
std::optional<std::size_t> collectExpansion(std::string_view text, std::size_t at, CommandSplit& split) {
  if (text[at] == '`') {
    const auto close = backtickSpan(text, at);
    if (close) split.nestedCommands.emplace_back(text.substr(at + 1, *close - at - 1));
    return close;
  }
  // A "$" at the very end of the text gets '\0' here, matches neither bracket and is returned as
  // an ordinary character.
  const char next = at + 1 < text.size() ? text[at + 1] : '\0';
  if (next == '{') return parameterExpansionSpan(text, at, split);
  if (next == '(') return dollarParenthesis(text, at, split);
  // zsh's $~name (and $=~name, $^~name) turns on globbing of the value, qualifiers included.
  for (std::size_t i = at + 1; i < text.size() && (text[i] == '~' || text[i] == '=' || text[i] == '^'); ++i) {
    if (text[i] == '~') split.hasOpaqueExpansion = true;
  }
  return at;
}

// Where a "(" opens a subshell: at the start of a simple command, also after "!". Elsewhere zsh
// reads it as a glob group or glob qualifier.
bool atCommandPosition(const std::string& segment) {
  // The segment holds what the splitter has gathered since the last separator. Earlier groups have
  // left only a blank in it, so the second subshell of "(a) (b)" is at a command position too,
  // while in "echo (x)" it is not.
  const std::string head = unicode::trimWhitespaceAndNewlines(segment);
  return head.empty() || head == "!";
}

// Whether a redirection writes to a file other than the null device. Quotes and backslashes as in
// the splitter; ">&" followed by digits or "-" duplicates or closes a descriptor, any other word
// after it is a file.
bool writesToNonNullTarget(std::string_view segment) {
  // Runs on one segment of the splitter. A ">" counts only outside quotes, and the first target
  // that is neither the null device nor a descriptor decides.
  Quote quote = Quote::none;
  char previous = 0;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const char c = segment[i];
    if (quote == Quote::single) {
      if (c == '\'') quote = Quote::none;
      continue;
    }
    if (quote == Quote::ansi) {
      if (c == '\\') {
        ++i;
      } else if (c == '\'') {
        quote = Quote::none;
      }
      continue;
    }
    const bool afterDollar = previous == '$';
    previous = c;
    // Tested before the double-quote branch because a backslash also escapes inside "…", where it
    // keeps \" from ending the quoting.
    if (c == '\\') {
      ++i;
      previous = 0;
      continue;
    }
    if (quote == Quote::double_) {
      if (c == '"') quote = Quote::none;
      continue;
    }
    if (c == '\'') {
      quote = afterDollar ? Quote::ansi : Quote::single;
    } else if (c == '"') {
      quote = Quote::double_;
    } else if (c == '>') {
      std::size_t j = i + 1;
      // Steps over the second ">" of an appending redirection; an append is judged like an
      // overwrite.
      if (j < segment.size() && segment[j] == '>') ++j;
      const bool duplicates = j < segment.size() && segment[j] == '&';
      if (duplicates) ++j;
      while (j < segment.size()) {
        const std::size_t blank = whitespaceAt(segment, j);
        if (blank == 0) break;
        j += blank;
      }
      // Gathers the target with its quoting removed, so that > "/dev/null" is still recognised as
      // the null device.
      std::string word;
      Quote wordQuote = Quote::none;
      for (; j < segment.size(); ++j) {
        const char w = segment[j];
        if (wordQuote == Quote::none) {
          if (whitespaceAt(segment, j) > 0 || w == '|' || w == ';' || w == '&') break;
          if (w == '\'') {
            wordQuote = Quote::single;
          } else if (w == '"') {
            wordQuote = Quote::double_;
          } else if (w == '\\' && j + 1 < segment.size()) {
            word += segment[++j];
          } else {
            word += w;
          }
        } else if (w == (wordQuote == Quote::single ? '\'' : '"')) {
          wordQuote = Quote::none;
        } else if (w != '\'' && w != '"') {
          word += w;
        }
      }
      word = unicode::trimWhitespaceAndNewlines(word);
      // 2>&1 gives the word "1" and >&- gives "-", both descriptors. >&out gives "out", a file,
      // and without the "&" a target named 1 is a file as well.
      const bool descriptor =
          duplicates && (word == "-" || (!word.empty() && word.find_first_not_of("0123456789") == npos));
      // An empty word counts as a write. The splitter cuts "echo a >| f" at the bar, which leaves
      // "echo a >" with no target, and that is high.
      if (!descriptor && word != "/dev/null") return true;
      // Goes on at the character that ended the word, so a further redirection is still seen: ">
      // /dev/null > out" is reported for its second target.
      i = j - 1;
      previous = 0;
    }
  }
  return false;
}

// Splits on white space outside quotes and removes the quoting: literal inside '…'; a backslash
// makes the next character literal inside "…", $'…' and outside quotes. An opening quote starts a
// token, so '' alone is one empty token.
std::vector<std::string> tokenize(std::string_view segment) {
  // Removing the quoting joins the pieces of a word, so r'm' "a b" gives the two tokens "rm" and
  // "a b", and the name tables see the name the shell would run.
  std::vector<std::string> tokens;
  std::string token;
  bool inToken = false;
  Quote quote = Quote::none;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const char c = segment[i];
    if (quote != Quote::none) {
      // Both single and $'…' quoting end at an apostrophe; they differ in the next branch, where a
      // backslash has no effect in single quotes.
      const char closing = quote == Quote::double_ ? '"' : '\'';
      if (c == closing) {
        quote = Quote::none;
      } else if (c == '\\' && quote != Quote::single && i + 1 < segment.size()) {
        token += segment[++i];
      } else {
        token += c;
      }
      continue;
    }
    if (const std::size_t blank = whitespaceAt(segment, i); blank > 0) {
      // Tests inToken, not whether the token is empty; otherwise an argument written as '' would
      // be lost.
      if (inToken) tokens.push_back(std::move(token));
      token.clear();
      inToken = false;
      // A white-space character can take several bytes; the loop's increment accounts for the last
      // of them.
      i += blank - 1;
      continue;
    }
    inToken = true;
    if (c == '\\') {
      if (i + 1 < segment.size()) token += segment[++i];
    } else if (c == '\'') {
      quote = Quote::single;
    } else if (c == '"') {
      quote = Quote::double_;
    } else if (c == '$' && i + 1 < segment.size() && segment[i + 1] == '\'') {
      quote = Quote::ansi;
      ++i;
    } else {
      token += c;
    }
  }
  if (inToken) tokens.push_back(std::move(token));
  return tokens;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// NAME=value, NAME being a letter or "_" and then letters, digits and "_".
bool isAssignment(std::string_view token) {
  const std::size_t equals = token.find('=');
  // Also keeps the next line in bounds: an empty token has no "=" and returns here, before
  // token[0] is read.
  if (equals == npos || equals == 0) return false;
  if (!isAsciiLetter(token[0]) && token[0] != '_') return false;
  for (std::size_t i = 1; i < equals; ++i) {
    const char c = token[i];
    if (!isAsciiLetter(c) && c != '_' && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The position of the command's own token: the first that is neither "!" nor an assignment.
std::size_t commandTokenIndex(const std::vector<std::string>& tokens) {
  // For "! LANG=C ls" the result is 2. It equals tokens.size() when no command follows, which
  // callers have to test before indexing.
  std::size_t index = 0;
  while (index < tokens.size() && (tokens[index] == "!" || isAssignment(tokens[index]))) ++index;
  return index;
}

// The command's name: the lower-cased last path component of its token; none when empty.
std::optional<std::string> commandName(const std::vector<std::string>& tokens, std::size_t index) {
  if (index >= tokens.size()) return std::nullopt;
  const std::string_view token = tokens[index];
  const std::size_t slash = token.rfind('/');
  // "/bin/RM" gives "rm". A token ending in a slash leaves an empty name, reported as none.
  std::string name = unicode::lowercased(slash == npos ? token : token.substr(slash + 1));
  if (name.empty()) return std::nullopt;
  return name;
}

// The text checks come first and apply whatever the command is; the name is looked at only when
// they find nothing.
CommandRiskLevel analyzeSegment(const std::string& segment) {
  const std::string lowered = unicode::lowercased(segment);
  if (lowered.find("/dev/tcp") != npos) return CommandRiskLevel::high;
  // Plain substring matches, so longer names are caught as well: "cat .envrc" contains ".env" and
  // is high.
  for (const std::string_view fragment : sensitivePathFragments) {
    if (lowered.find(fragment) != npos) return CommandRiskLevel::high;
  }
  if (writesToNonNullTarget(segment)) return CommandRiskLevel::high;
  const std::vector<std::string> tokens = tokenize(segment);
  const std::size_t nameIndex = commandTokenIndex(tokens);
  const auto name = commandName(tokens, nameIndex);
  // Reached by a segment of assignments alone, such as X=1. Substitutions in its value are in
  // nestedCommands already and are judged by analyze.
  if (!name) return CommandRiskLevel::low;
  const CommandTables& tables = commandTables();
  // Unknown names end up high as well, but the order matters: a name in one of these tables stays
  // high even if it is also added to readOnly.
  if (tables.network.contains(*name) || tables.indirectExecutors.contains(*name) || tables.privilege.contains(*name) ||
      tables.sideEffect.contains(*name)) {
    return CommandRiskLevel::high;
  }
  if (tables.readOnly.contains(*name)) {
    // A name was found, so nameIndex is below tokens.size() and the iterator is valid; for a
    // command without arguments the list is empty.
    const std::vector<std::string> arguments(tokens.begin() + static_cast<std::ptrdiff_t>(nameIndex) + 1, tokens.end());
    return readOnlyArgumentsAreSafe(*name, tokens, arguments, lowered) ? CommandRiskLevel::low : CommandRiskLevel::high;
  }
  // The default for a name in no table: a new command is high until it is added to readOnly.
  return CommandRiskLevel::high;
}

}  // namespace

// A single pass with the quoting state carried along. "ls | wc -l" gives the segments "ls" and "wc
// -l"; "echo $(rm a)" gives the segment "echo" and the nested command "rm a". Quotes and
// backslashes stay in the segments, because the redirection check and the tokenizer interpret them
// again.
CommandSplit CommandRiskAnalyzer::split(std::string_view text) {
  CommandSplit split;
  std::string segment;
  Quote quote = Quote::none;
  bool wordStart = true;
  const auto endSegment = [&] {
    std::string trimmed = unicode::trimWhitespaceAndNewlines(segment);
    // Blank segments are dropped, so "||", ";;" or a line break after a separator adds nothing.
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
    // Placed after the single-quote branch, where a backslash is literal, and before the other
    // two, where it escapes the next character.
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
    // Comes after the $'…' branch, where nothing is expanded, and before the double-quote branch,
    // because "…" still expands substitutions.
    if (c == '$' || c == '`') {
      wordStart = false;
      if (quote == Quote::none && c == '$' && i + 1 < text.size() && text[i + 1] == '\'') {
        segment += "$'";
        quote = Quote::ansi;
        ++i;
        continue;
      }
      const auto end = collectExpansion(text, i, split);
      if (!end) {
        split.isMalformed = true;
        break;
      }
      // A plain $name: the "$" is kept, and the name follows as ordinary characters in the next
      // rounds.
      if (*end == i) {
        segment += c;
      } else if (text[i + 1] == '{') {
        segment.append(text.substr(i, *end - i + 1));
      } else {
        // A command substitution leaves a blank here, since its text is in nestedCommands and is
        // judged there.
        segment += ' ';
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
          // Stops one short, so that the next round reads the newline and ends the segment, or the
          // loop ends with the text.
          i = (lineEnd == npos ? text.size() : lineEnd) - 1;
        } else {
          segment += c;
        }
        break;
      case '(':
      case '{': {
        if (c == '(') {
          // In "diff <(ls a) b" the "<" follows a blank, so this is a process substitution,
          // allowed in the middle of a command. In "x<(y)" it follows a letter, and the
          // parenthesis is treated as opaque.
          const bool processSubstitution =
              i > 0 && (text[i - 1] == '<' || text[i - 1] == '>') && (i == 1 || breaksWord(text[i - 2]));
          if (!processSubstitution && !atCommandPosition(segment)) split.hasOpaqueExpansion = true;
        }
        const auto close = balancedGroup(text, i, c, c == '(' ? ')' : '}', true);
        if (!close) {
          split.isMalformed = true;
          // Leaves only the switch; the loop then stops through its isMalformed condition.
          break;
        }
        // Braces are taken for a command group wherever they stand. "echo {a,b}" yields the nested
        // command "a,b", which no table knows and which makes the whole high; "{}" yields an empty
        // one, which is low.
        split.nestedCommands.emplace_back(text.substr(i + 1, *close - i - 1));
        segment += ' ';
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
        // Ends the segment but leaves wordStart false, so a "#" directly after it is not taken for
        // a comment and the text behind it is still examined.
        endSegment();
        break;
      case '&': {
        const char before = i > 0 ? text[i - 1] : ' ';
        const char after = i + 1 < text.size() ? text[i + 1] : ' ';
        // Keeps the "&" of 2>&1 and &>log, which belongs to a redirection the segment check has to
        // see. Of "&&" the first stays in the segment and the second ends it.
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
  // For malformed text the unfinished segment is left out, though earlier ones may already be in
  // the list.
  if (!split.isMalformed) endSegment();
  return split;
}

CommandRiskLevel CommandRiskAnalyzer::analyze(std::string_view command, int depth) {
  // Both limits are tested before any parsing. Each level of nested commands adds one to depth, so
  // nesting that reaches maximumDepth is high whatever it contains.
  if (depth >= maximumDepth || command.size() > maximumCommandBytes) return CommandRiskLevel::high;
  const std::string trimmed = unicode::trimWhitespaceAndNewlines(command);
  if (trimmed.empty()) return CommandRiskLevel::low;
  const CommandSplit parts = split(trimmed);
  // Has to precede the loops: the lists of a malformed split are incomplete and could look
  // harmless.
  if (parts.isMalformed || parts.hasOpaqueExpansion) return CommandRiskLevel::high;
  for (const std::string& nested : parts.nestedCommands) {
    // For "echo $(rm a)" the nested "rm a" is high, and that decides although "echo" alone could
    // be low.
    if (analyze(nested, depth + 1) == CommandRiskLevel::high) return CommandRiskLevel::high;
  }
  for (const std::string& segment : parts.segments) {
    if (analyzeSegment(segment) == CommandRiskLevel::high) return CommandRiskLevel::high;
  }
  // Also the result for text that holds nothing but comments, which leaves both lists empty.
  return CommandRiskLevel::low;
}

}  // namespace kivo::built_in_command_tool
