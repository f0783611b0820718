#include "BuiltInCommandTool/ShellWords.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::built_in_command_tool {
namespace {

constexpr auto npos = std::string_view::npos;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One character of a $'…' text at `at`, plain or escaped, as zsh decodes it: the C escapes, \NNN
// (octal, up to three digits), \xHH, \uHHHH and \UHHHHHHHH (fewer digits allowed, none meaning 0);
// any other escaped character stands for itself. Returns the position after it.
std::size_t ansiEscape(std::string_view text, std::size_t at, std::string& out) {
  if (text[at] != '\\' || at + 1 >= text.size()) {
    out += text[at];
    return at + 1;
  }
  const char escape = text[at + 1];
  std::size_t next = at + 2;
  static constexpr std::string_view letters = "abeEfnrtv";
  static constexpr std::string_view controls = "\a\b\x1b\x1b\f\n\r\t\v";
  if (const std::size_t control = letters.find(escape); control != npos) {
    out += controls[control];
    return next;
  }
  if (escape == 'x' || escape == 'u' || escape == 'U') {
    const int digits = escape == 'x' ? 2 : escape == 'u' ? 4 : 8;
    char32_t value = 0;
    for (int taken = 0; taken < digits && next < text.size() && hexValue(text[next]) >= 0; ++taken, ++next) {
      value = value * 16 + static_cast<char32_t>(hexValue(text[next]));
    }
    if (escape == 'x' || value < 0x80) {
      out += static_cast<char>(value);
    } else {
      platform::unicode::appendUTF8(out, value);
    }
    return next;
  }
  if (escape >= '0' && escape <= '7') {
    unsigned value = static_cast<unsigned>(escape - '0');
    for (int taken = 1; taken < 3 && next < text.size() && text[next] >= '0' && text[next] <= '7'; ++taken, ++next) {
      value = value * 8 + static_cast<unsigned>(text[next] - '0');
    }
    out += static_cast<char>(value & 0xff);
    return next;
  }
  out += escape;
  return next;
}

// One character of a $'…' text with the \C-x (control) and \M-x (meta) prefixes that zsh applies
// to the character after them, itself escaped or not. Nothing before the closing quote: nothing.
std::size_t ansiCharacter(std::string_view text, std::size_t at, std::string& out) {
  bool control = false;
  bool meta = false;
  while (at + 2 < text.size() && text[at] == '\\' && (text[at + 1] == 'C' || text[at + 1] == 'M') &&
         text[at + 2] == '-') {
    (text[at + 1] == 'C' ? control : meta) = true;
    at += 3;
  }
  if (!control && !meta) return ansiEscape(text, at, out);
  if (at >= text.size() || text[at] == '\'') return at;
  std::string modified;
  at = ansiEscape(text, at, modified);
  auto first = static_cast<unsigned char>(modified.front());
  if (control) first = first == '?' ? 0x7f : (first & 0x1f);
  if (meta) first |= 0x80;
  modified.front() = static_cast<char>(first);
  out += modified;
  return at;
}

class WordLexer {
 public:
  explicit WordLexer(std::string_view text) : text_(text) {}

  SimpleCommandWords run() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (isBlank(c)) {
        finishWord();
        ++at_;
      } else if (c == '\\') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '\n') {
          at_ += 2;  // a line continuation: nothing at all
          continue;
        }
        if (at_ + 1 < text_.size()) ++at_;
        quoted_ = true;
        append(text_[at_++]);
      } else if (c == '\'') {
        readSingleQuoted();
      } else if (c == '"') {
        readDoubleQuoted();
      } else if (c == '$' && at_ + 1 < text_.size() && text_[at_ + 1] == '\'') {
        readAnsiQuoted();
      } else if (c == '$') {
        at_ = readDollar(at_);
      } else if (c == '<' || c == '>' || (c == '&' && at_ + 1 < text_.size() && text_[at_ + 1] == '>')) {
        readRedirection();
      } else if (c == '&') {
        // The rest of "&&": the splitter ended the segment at the second one.
        finishWord();
        ++at_;
      } else {
        // A glob may match any names, and "=name" at the start of a word becomes a program's path.
        const bool equalsExpansion = c == '=' && !started_ && at_ + 1 < text_.size() && !isBlank(text_[at_ + 1]);
        if (c == substitutionMark || c == '*' || c == '?' || c == '[' || equalsExpansion) word_.isKnown = false;
        append(c);
        ++at_;
      }
    }
    finishWord();
    if (pending_) result_.redirections.push_back(std::move(*pending_));
    return std::move(result_);
  }

 private:
  void append(char c) {
    started_ = true;
    if (!ended_) word_.text += c;
  }

  // Bytes an escape produced: a NUL ends what a program receives of the word.
  void appendDecoded(std::string_view bytes) {
    started_ = true;
    for (const char c : bytes) {
      if (c == '\0') ended_ = true;
      if (!ended_) word_.text += c;
    }
  }

  void appendUnknown(std::string_view raw) {
    word_.isKnown = false;
    started_ = true;
    if (!ended_) word_.text.append(raw);
  }

  void finishWord() {
    if (!started_) return;
    if (pending_) {
      pending_->target = std::move(word_);
      result_.redirections.push_back(std::move(*pending_));
      pending_.reset();
    } else {
      result_.words.push_back(std::move(word_));
    }
    word_ = {};
    started_ = ended_ = quoted_ = false;
  }

  void readSingleQuoted() {
    const std::size_t close = std::min(text_.find('\'', at_ + 1), text_.size());
    quoted_ = started_ = true;
    if (!ended_) word_.text.append(text_.substr(at_ + 1, close - at_ - 1));
    at_ = close + 1;
  }

  void readAnsiQuoted() {
    std::string bytes;
    std::size_t at = at_ + 2;
    while (at < text_.size() && text_[at] != '\'') at = ansiCharacter(text_, at, bytes);
    quoted_ = true;
    appendDecoded(bytes);
    at_ = at + 1;
  }

  // Inside "…" a backslash escapes only "$", "`", '"', "\" and a line break (a continuation);
  // before anything else it stays.
  void readDoubleQuoted() {
    quoted_ = started_ = true;
    std::size_t at = at_ + 1;
    while (at < text_.size() && text_[at] != '"') {
      const char c = text_[at];
      if (c == '\\' && at + 1 < text_.size()) {
        const char next = text_[at + 1];
        if (next == '\n') {
          at += 2;
        } else if (next == '$' || next == '`' || next == '"' || next == '\\') {
          append(next);
          at += 2;
        } else {
          append(c);
          ++at;
        }
      } else if (c == '$') {
        at = readDollar(at);
      } else {
        if (c == substitutionMark) word_.isKnown = false;
        append(c);
        ++at;
      }
    }
    at_ = at + 1;
  }

  // A "$" at `at`: a parameter expansion ($name, ${…}, $1, $?, zsh's $~name and the like) or the
  // old arithmetic form $[…], kept as raw text in a word that is not known; any other "$" is
  // itself. Returns the position after it.
  std::size_t readDollar(std::size_t at) {
    const char next = at + 1 < text_.size() ? text_[at + 1] : '\0';
    if (next == '{' || next == '[') {
      const auto close = balancedGroup(text_, at + 1, next, next == '{' ? '}' : ']', false);
      const std::size_t end = close ? *close + 1 : text_.size();
      appendUnknown(text_.substr(at, end - at));
      return end;
    }
    const std::size_t end = parameterNameEnd(text_, at + 1);
    if (end == at + 1) {
      append('$');
      return at + 1;
    }
    appendUnknown(text_.substr(at, end - at));
    return end;
  }

  // A redirection operator; the next word is its target. Digits right before it name the
  // descriptor and are no word.
  void readRedirection() {
    const bool descriptor = started_ && !quoted_ && word_.isKnown && !word_.text.empty() &&
                            std::ranges::all_of(word_.text, [](char c) { return isDigit(c); });
    if (descriptor) {
      word_ = {};
      started_ = ended_ = quoted_ = false;
    } else {
      finishWord();
    }
    if (pending_) result_.redirections.push_back(std::move(*pending_));
    ShellRedirection redirection;
    const auto at = [&](char wanted) { return at_ < text_.size() && text_[at_] == wanted; };
    const char first = text_[at_++];
    if (first == '&' || first == '>') {
      redirection.writes = true;
      if (first == '&') ++at_;  // "&>"
      if (at('>')) ++at_;
      if (first == '>' && at('&')) {
        redirection.duplicates = true;
        ++at_;
      }
      if (at('|') || at('!')) ++at_;
    } else if (at('<')) {
      // A here-document ("<<", "<<-") or a here-string ("<<<"): its word is no file.
      ++at_;
      if (at('<') || at('-')) ++at_;
    } else if (at('>')) {
      redirection.writes = true;  // "<>" opens for reading and writing, creating the file
      ++at_;
    } else if (at('&')) {
      redirection.duplicates = true;
      ++at_;
    }
    pending_ = std::move(redirection);
  }

  std::string_view text_;
  std::size_t at_ = 0;
  ShellWord word_;
  bool started_ = false;  // the word has begun: a character or a quote was met
  bool ended_ = false;    // a NUL ended the text of the word
  bool quoted_ = false;   // part of the word was quoted or escaped
  std::optional<ShellRedirection> pending_;
  SimpleCommandWords result_;
};

}  // namespace

bool breaksWord(char c) { return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '|' || c == '&'; }

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameCharacter(char c) { return isNameStart(c) || isDigit(c); }

std::size_t parameterNameEnd(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && std::string_view("^=~#+").find(text[i]) != npos) ++i;
  if (i < text.size() && isNameStart(text[i])) {
    while (i < text.size() && isNameCharacter(text[i])) ++i;
  } else if (i < text.size() && isDigit(text[i])) {
    while (i < text.size() && isDigit(text[i])) ++i;
  } else if (i < text.size() && std::string_view("@*?$!-").find(text[i]) != npos) {
    ++i;
  }
  return i;
}

std::optional<std::size_t> balancedGroup(std::string_view text, std::size_t open, char opening, char closing,
                                         bool comments) {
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
        ++i;
      } else if (c == (quote == Quote::ansi ? '\'' : '"')) {
        quote = Quote::none;
      }
      continue;
    }
    const bool atWordStart = wordStart;
    const bool afterDollar = previous == '$';
    wordStart = breaksWord(c);
    previous = c;
    if (c == '\\') {
      ++i;
      previous = 0;
    } else if (c == '\'') {
      quote = afterDollar ? Quote::ansi : Quote::single;
    } else if (c == '"') {
      quote = Quote::double_;
    } else if (c == '#' && comments && atWordStart) {
      const std::size_t lineEnd = text.find('\n', i);
      if (lineEnd == npos) return std::nullopt;
      i = lineEnd - 1;
    } else if (c == opening) {
      ++depth;
    } else if (c == closing && --depth == 0) {
      return i;
    }
  }
  return std::nullopt;
}

SimpleCommandWords shellWords(std::string_view segment) { return WordLexer(segment).run(); }

}  // namespace kivo::built_in_command_tool
