/*
 * Turns argument lists and environments into editable text and back. Both argument directions
 * split their input into grapheme clusters and agree on which clusters are special, so a change to
 * the quoting rules has to be made in the writer and the parser together. The environment
 * direction works on lines instead, found scalar by scalar. No state is kept between calls.
 */
#include "PluginMCP/MCPServerText.hpp"

#include <algorithm>

#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_mcp {

namespace unicode = platform::unicode;

namespace {

bool isWhitespaceCluster(const std::string& cluster) {
  // The first scalar decides for the whole cluster, so a carriage return with its line feed counts
  // as one white space.
  return !cluster.empty() && unicode::isWhitespaceOrNewline(unicode::decodeUTF8(cluster, 0).value);
}

bool isNewline(char32_t scalar) {
  return scalar == U'\n' || scalar == U'\r' || scalar == U'\v' || scalar == U'\f' || scalar == U'\u0085' ||
         scalar == U'\u2028' || scalar == U'\u2029';
}

}  // namespace

std::string MCPServerText::quotedArgument(std::string_view argument) {
  if (argument.empty()) return "\"\"";
  // Whole clusters are compared below, so a quote carrying a combining mark is ordinary text and
  // gets no backslash.
  const auto clusters = unicode::graphemeClusters(argument);
  bool needsQuotes = false;
  for (const auto& cluster : clusters) {
    if (isWhitespaceCluster(cluster) || cluster == "\"" || cluster == "'" || cluster == "\\") needsQuotes = true;
  }
  if (!needsQuotes) return std::string(argument);
  std::string quoted = "\"";
  for (const auto& cluster : clusters) {
    if (cluster == "\"" || cluster == "\\") quoted += '\\';
    quoted += cluster;
  }
  return quoted + "\"";
}

std::string MCPServerText::argumentsDisplayText(const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (index > 0) text += ' ';
    text += quotedArgument(arguments[index]);
  }
  return text;
}

std::vector<std::string> MCPServerText::parseArguments(std::string_view text) {
  enum class Mode { plain, single, dual };
  const auto clusters = unicode::graphemeClusters(text);
  std::vector<std::string> arguments;
  std::string token;
  // Tells an empty argument from no argument: a "" b gives three arguments, the middle one empty,
  // because the opening quote sets this while the token stays empty.
  bool started = false;
  Mode mode = Mode::plain;
  for (std::size_t index = 0; index < clusters.size(); ++index) {
    const std::string& cluster = clusters[index];
    const bool last = index + 1 == clusters.size();
    switch (mode) {
      case Mode::plain:
        if (isWhitespaceCluster(cluster)) {
          if (started) arguments.push_back(std::move(token));
          // A moved-from string has an unspecified value, so it is emptied before the next token.
          token.clear();
          started = false;
        } else if (cluster == "\"") {
          mode = Mode::dual;
          started = true;
        } else if (cluster == "'") {
          mode = Mode::single;
          started = true;
        } else if (cluster == "\\") {
          // A backslash at the very end has nothing to escape and stays as itself.
          token += last ? cluster : clusters[++index];
          started = true;
        } else {
          token += cluster;
          started = true;
        }
        break;
      case Mode::single:
        if (cluster == "'") {
          // Closing a quote does not end the token: a"b c"d gives the single argument ab cd.
          mode = Mode::plain;
        } else {
          token += cluster;
        }
        break;
      case Mode::dual:
        if (cluster == "\"") {
          mode = Mode::plain;
        } else if (cluster == "\\" && !last && (clusters[index + 1] == "\"" || clusters[index + 1] == "\\")) {
          token += clusters[++index];
        } else {
          token += cluster;
        }
        break;
    }
  }
  if (started) arguments.push_back(std::move(token));
  return arguments;
}

std::string MCPServerText::environmentText(const std::map<std::string, std::string>& environment) {
  std::string text;
  // The map iterates in key order, so lines come out sorted by key, not as they were typed.
  for (const auto& [key, value] : environment) {
    if (!text.empty()) text += '\n';
    text += key + "=" + value;
  }
  return text;
}

std::map<std::string, std::string> MCPServerText::parseEnvironment(std::string_view text) {
  std::map<std::string, std::string> environment;
  std::vector<std::string_view> lines;
  std::size_t lineStart = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    const auto scalar = unicode::decodeUTF8(text, offset);
    // Advancing by at least one byte guarantees that the loop ends.
    const std::size_t next = offset + std::max<std::size_t>(scalar.length, 1);
    if (isNewline(scalar.value)) {
      lines.push_back(text.substr(lineStart, offset - lineStart));
      lineStart = next;
    }
    offset = next;
  }
  // The text after the last newline is a line too; when empty, it is skipped below.
  lines.push_back(text.substr(lineStart));
  for (const auto raw : lines) {
    const std::string line = unicode::trimWhitespace(raw);
    const auto equals = line.find('=');
    if (line.empty() || equals == std::string::npos) continue;
    const std::string key = unicode::trimWhitespace(std::string_view(line).substr(0, equals));
    if (key.empty()) continue;
    // For the line " A = b " the key is "A" and the value " b": the trim of the line took the
    // outer blanks, and only the key is trimmed again.
    environment[key] = line.substr(equals + 1);
  }
  return environment;
}

}  // namespace kivo::plugin_mcp
