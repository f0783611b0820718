#include "BuiltInCommandTool/ReadOnlyArguments.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <limits>

namespace kivo::built_in_command_tool {
namespace {

constexpr auto npos = std::string_view::npos;
using Arguments = std::vector<std::string>;

bool anyTokenEquals(const Arguments& tokens, std::string_view wanted) {
  return std::ranges::any_of(tokens, [&](const std::string& token) { return token == wanted; });
}

bool anyTokenStartsWith(const Arguments& tokens, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(tokens, [&](const std::string& token) {
    return std::ranges::any_of(prefixes, [&](std::string_view prefix) { return token.starts_with(prefix); });
  });
}

bool isLongOption(std::string_view token) { return token.size() > 2 && token.starts_with("--"); }
bool isShortOptions(std::string_view token) { return token.size() > 1 && token[0] == '-' && token[1] != '-'; }

// Whether a long-option token names `option` ("--in-place"): GNU programs accept any unambiguous
// start of at least one letter, so "--in" is "--in-place" too.
bool names(std::string_view token, std::string_view option) {
  const std::string_view name = token.substr(0, token.find('='));
  return name.size() > 2 && option.starts_with(name);
}

bool namesAny(std::string_view token, std::initializer_list<std::string_view> options) {
  return std::ranges::any_of(options, [&](std::string_view option) { return names(token, option); });
}

// A walk over the arguments of a GNU-style command: short options cluster ("-ni"), a letter that
// takes a value ends its cluster (the value is the rest, or the next token), "--" ends the options.
// The callbacks answer false to make the command unsafe.
struct OptionWalk {
  std::string_view flagLetters;   // short options without a value
  std::string_view valueLetters;  // short options with a value
  // A long option; gets the token and the next one (null at the end), sets `consumedNext` when the
  // next token is the option's value.
  std::function<bool(std::string_view token, const std::string* next, bool& consumedNext)> longOption;
  // A value of a short option ("-e script"): the letter and the value. None: every value is safe.
  std::function<bool(char letter, std::string_view value)> shortValue;

  // False as soon as an option is unsafe or unknown; the operands are collected.
  bool run(const Arguments& arguments, Arguments& operands) const {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      const std::string& token = arguments[i];
      const std::string* next = i + 1 < arguments.size() ? &arguments[i + 1] : nullptr;
      if (optionsEnded || !(isShortOptions(token) || token.starts_with("--"))) {
        operands.push_back(token);
      } else if (token == "--") {
        optionsEnded = true;
      } else if (isLongOption(token)) {
        bool consumedNext = false;
        if (!longOption(token, next, consumedNext)) return false;
        if (consumedNext) ++i;
      } else {
        for (std::size_t j = 1; j < token.size(); ++j) {
          const char letter = token[j];
          if (valueLetters.find(letter) != npos) {
            std::string_view value = std::string_view(token).substr(j + 1);
            if (value.empty() && next) {
              value = *next;
              ++i;
            }
            if (shortValue && !shortValue(letter, value)) return false;
            break;
          }
          if (flagLetters.find(letter) == npos) return false;
        }
      }
    }
    return true;
  }
};

// ---- sed

bool sedIsSafe(const Arguments& tokens, const Arguments& arguments) {
  if (anyTokenEquals(tokens, "-i") || anyTokenStartsWith(tokens, {"-i.", "--in-place"})) return false;
  Arguments scripts;
  const auto longOption = [&](std::string_view token, const std::string* next, bool& consumedNext) {
    if (namesAny(token, {"--in-place", "--file"})) return false;
    const std::size_t equals = token.find('=');
    if (names(token, "--expression")) {
      if (equals != npos) {
        scripts.emplace_back(token.substr(equals + 1));
      } else if (next) {
        scripts.push_back(*next);
        consumedNext = true;
      }
      return true;
    }
    if (names(token, "--line-length")) {
      consumedNext = equals == npos && next;
      return true;
    }
    return namesAny(token, {"--quiet", "--silent", "--debug", "--posix", "--regexp-extended", "--separate", "--sandbox",
                            "--null-data", "--zero-terminated", "--unbuffered", "--follow-symlinks", "--binary",
                            "--help", "--version"});
  };
  const auto shortValue = [&](char letter, std::string_view value) {
    if (letter == 'e') scripts.emplace_back(value);
    return true;
  };
  // -i (in place) and -f (script file) are neither flags nor known values here.
  const OptionWalk walk{"nrEsuz", "el", longOption, shortValue};
  Arguments operands;
  if (!walk.run(arguments, operands)) return false;
  if (scripts.empty() && !operands.empty()) scripts.push_back(operands.front());
  return std::ranges::all_of(scripts, [](const std::string& script) { return sedScriptIsReadOnly(script); });
}

// ---- sort, date, xxd

bool sortIsSafe(const Arguments& tokens, const Arguments& arguments) {
  if (anyTokenEquals(tokens, "-o") || anyTokenStartsWith(tokens, {"--output"})) return false;
  Arguments operands;
  const auto longOption = [](std::string_view token, const std::string*, bool&) {
    return !namesAny(token, {"--output", "--compress-program"});
  };
  // -o (output file) is neither a flag nor a known value here.
  const OptionWalk walk{"bcCdfghiMmnRrsuVz", "ktST", longOption, nullptr};
  return walk.run(arguments, operands);
}

bool dateIsSafe(const Arguments& tokens, const Arguments& arguments) {
  if (anyTokenEquals(tokens, "-s")) return false;
  Arguments operands;
  // "-I" takes its value attached only; a separate token after it is an operand.
  Arguments expanded;
  for (const std::string& argument : arguments) {
    expanded.push_back(argument);
    if (argument == "-I") expanded.back() = "-Iauto";
  }
  const auto longOption = [](std::string_view token, const std::string* next, bool& consumedNext) {
    if (names(token, "--set")) return false;
    consumedNext = token.find('=') == npos && next && namesAny(token, {"--date", "--file", "--reference"});
    return true;
  };
  // -s (set the clock) is neither a flag nor a known value here.
  const OptionWalk walk{"Ru", "dfrI", longOption, nullptr};
  if (!walk.run(expanded, operands)) return false;
  // An operand other than +FORMAT sets the clock, as "--set" does.
  return std::ranges::all_of(operands, [](const std::string& operand) { return operand.starts_with('+'); });
}

bool xxdIsSafe(const Arguments& tokens, const Arguments& arguments) {
  // xxd takes every option by its first letters, so "-rp" and "-revert" revert too.
  if (anyTokenStartsWith(tokens, {"-r"}) || anyTokenEquals(tokens, "-r")) return false;
  std::size_t operands = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& token = arguments[i];
    if (token.size() < 2 || token[0] != '-') {
      ++operands;
      continue;
    }
    const std::string_view spelled = std::string_view(token).substr(1);
    const bool takesNext = (token.size() == 2 && std::string_view("cglosnR").find(token[1]) != npos) ||
                           spelled == "cols" || spelled == "groupsize" || spelled == "len" || spelled == "seek" ||
                           spelled == "name" || spelled == "offset";
    if (takesNext) ++i;
  }
  // A second operand is the output file.
  return operands < 2;
}

// ---- awk

// A "|" outside an awk string pipes into or out of a command ("cmd" | getline, print | "cmd").
bool awkPipes(std::string_view text) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString && c == '\\') {
      ++i;
    } else if (c == '"') {
      inString = !inString;
    } else if (c == '|' && !inString) {
      return true;
    }
  }
  return false;
}

// The awk program text as awk reads it: white space and line continuations dropped (awk allows
// both between a function's name and its "("), lower-cased.
std::string compactAwkText(const Arguments& arguments) {
  std::string compact;
  for (const std::string& argument : arguments) {
    for (std::size_t i = 0; i < argument.size(); ++i) {
      const char c = argument[i];
      if (c == '\\' && i + 1 < argument.size() && argument[i + 1] == '\n') {
        ++i;
      } else if (c != ' ' && (c < '\t' || c > '\r')) {
        compact += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
    }
  }
  return compact;
}

bool awkIsSafe(const Arguments& arguments) {
  // Output into a file, a command run by system(), a pipe into a command, and gawk's "@" forms
  // (@include, @load, indirect calls such as @f()).
  const std::string compact = compactAwkText(arguments);
  if ((compact.find('>') != npos && compact.find("print") != npos) || compact.find("system(") != npos ||
      compact.find("|\"") != npos || compact.find('@') != npos) {
    return false;
  }
  if (std::ranges::any_of(arguments, [](const std::string& argument) { return awkPipes(argument); })) return false;
  // Options come before the program. Only field separators and variable assignments are known
  // read-only; a program file (-f), an extension (-l), an include (-i), mawk's "-W exec" and
  // gawk's profile or dump files are not.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& token = arguments[i];
    if (token == "--" || token.size() < 2 || token[0] != '-') break;
    if (token[1] != 'F' && token[1] != 'v') return false;
    if (token.size() == 2) ++i;
  }
  return true;
}

// ---- file, printf

bool fileIsSafe(const Arguments& arguments) {
  // -C (--compile) writes a compiled magic file; every other option reads.
  const auto longOption = [](std::string_view token, const std::string*, bool&) { return !names(token, "--compile"); };
  const OptionWalk walk{"bcdEhiklLNnprsSvzZ0", "eFfmP", longOption, nullptr};
  Arguments operands;
  return walk.run(arguments, operands);
}

// The shell's printf assigns a variable with -v (printf -v PATH …), which changes what the rest of
// the line runs. Options come first.
bool printfIsSafe(const Arguments& arguments) {
  return arguments.empty() || !arguments.front().starts_with('-') || arguments.front() == "-" ||
         arguments.front() == "--";
}

// ---- sed scripts

struct SedScanner {
  std::string_view text;
  std::size_t at = 0;

  bool atEnd() const { return at >= text.size(); }
  char peek() const { return atEnd() ? '\0' : text[at]; }
  void skipBlanks() {
    while (!atEnd() && (text[at] == ' ' || text[at] == '\t')) ++at;
  }
  void skipDigits() {
    while (!atEnd() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  void skipToLineEnd() {
    while (!atEnd() && text[at] != '\n') ++at;
  }
  // Past the next unescaped `delimiter`; false when the text ends first.
  bool skipDelimited(char delimiter) {
    for (; !atEnd(); ++at) {
      if (text[at] == '\\') {
        ++at;
      } else if (text[at] == delimiter) {
        ++at;
        return true;
      }
    }
    return false;
  }
  // Text up to ";" or the end of the line (labels).
  void skipLabel() {
    while (!atEnd() && text[at] != ';' && text[at] != '\n') ++at;
  }

  bool address() {
    const char c = peek();
    if (c >= '0' && c <= '9') {
      skipDigits();
      if (peek() == '~') {
        ++at;
        skipDigits();
      }
      return true;
    }
    if (c == '$') {
      ++at;
      return true;
    }
    if (c == '/' || c == '\\') {
      if (c == '\\') ++at;
      if (atEnd()) return false;
      const char delimiter = text[at++];
      if (!skipDelimited(delimiter)) return false;
      while (peek() == 'I' || peek() == 'M') ++at;
      return true;
    }
    return true;  // no address
  }

  bool addresses() {
    const std::size_t start = at;
    if (!address()) return false;
    if (at == start) return true;
    skipBlanks();
    if (peek() == ',') {
      ++at;
      skipBlanks();
      if (peek() == '+' || peek() == '~') {
        ++at;
        skipDigits();
      } else if (!address()) {
        return false;
      }
    }
    return true;
  }

  bool substitution() {
    if (atEnd() || text[at] == '\n' || text[at] == '\\') return false;
    const char delimiter = text[at++];
    if (!skipDelimited(delimiter) || !skipDelimited(delimiter)) return false;
    for (; !atEnd(); ++at) {
      const char flag = text[at];
      if (flag == 'g' || flag == 'p' || flag == 'i' || flag == 'I' || flag == 'm' || flag == 'M' ||
          (flag >= '0' && flag <= '9')) {
        continue;
      }
      // "e" runs the pattern space as a command, "w" writes a file.
      return flag == ';' || flag == '\n' || flag == '}' || flag == ' ' || flag == '\t' || flag == '#';
    }
    return true;
  }
};

}  // namespace

bool sedScriptIsReadOnly(std::string_view script) {
  SedScanner scan{script};
  while (true) {
    while (!scan.atEnd() && (scan.peek() == ' ' || scan.peek() == '\t' || scan.peek() == '\n' || scan.peek() == ';' ||
                             scan.peek() == '\r')) {
      ++scan.at;
    }
    if (scan.atEnd()) return true;
    if (scan.peek() == '#') {
      scan.skipToLineEnd();
      continue;
    }
    if (!scan.addresses()) return false;
    scan.skipBlanks();
    if (scan.peek() == '!') {
      ++scan.at;
      scan.skipBlanks();
    }
    if (scan.atEnd()) return false;
    const char command = script[scan.at++];
    switch (command) {
      case '{':
      case '}':
      case '=':
      case 'd':
      case 'D':
      case 'g':
      case 'G':
      case 'h':
      case 'H':
      case 'x':
      case 'n':
      case 'N':
      case 'p':
      case 'P':
      case 'z':
      case 'F':
        break;
      case 'q':
      case 'Q':
      case 'l':
      case 'L':
        scan.skipBlanks();
        scan.skipDigits();
        break;
      case 'a':
      case 'i':
      case 'c':
      case 'r':
      case 'R':
        // Text to add, or a file to read: the rest of the line.
        scan.skipToLineEnd();
        break;
      case ':':
      case 'b':
      case 't':
      case 'T':
      case 'v':
        scan.skipLabel();
        break;
      case 's':
        if (!scan.substitution()) return false;
        break;
      case 'y': {
        if (scan.atEnd()) return false;
        const char delimiter = script[scan.at++];
        if (!scan.skipDelimited(delimiter) || !scan.skipDelimited(delimiter)) return false;
        break;
      }
      default:
        // "e", "w", "W" and anything not recognised.
        return false;
    }
  }
}

std::size_t argumentsThatMustBeKnown(std::string_view name) {
  static constexpr std::array<std::string_view, 8> ruled{"sed", "find", "awk", "rg", "sort", "date", "xxd", "file"};
  if (name == "printf") return 1;
  return std::ranges::find(ruled, name) != ruled.end() ? std::numeric_limits<std::size_t>::max() : 0;
}

bool readOnlyArgumentsAreSafe(std::string_view name, const std::vector<std::string>& tokens,
                              const std::vector<std::string>& arguments) {
  if (name == "sed") return sedIsSafe(tokens, arguments);
  if (name == "find") {
    return !anyTokenStartsWith(tokens,
                               {"-exec", "-execdir", "-delete", "-ok", "-okdir", "-fprint", "-fprint0", "-fls"});
  }
  if (name == "awk") return awkIsSafe(arguments);
  // --hostname-bin names a program to run for the host of hyperlinks.
  if (name == "rg") return !anyTokenStartsWith(tokens, {"--pre", "--hostname-bin"});
  if (name == "sort") return sortIsSafe(tokens, arguments);
  if (name == "date") return dateIsSafe(tokens, arguments);
  if (name == "xxd") return xxdIsSafe(tokens, arguments);
  if (name == "file") return fileIsSafe(arguments);
  if (name == "printf") return printfIsSafe(arguments);
  return true;
}

}  // namespace kivo::built_in_command_tool
