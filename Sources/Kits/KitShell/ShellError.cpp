/*
 * Builds the shell errors, one factory per kind. Each factory fills the fields its kind uses,
 * leaves the others at their defaults and calls describe last, which renders the fixed text that
 * what() later returns.
 */
#include "KitShell/ShellError.hpp"

#include <charconv>
#include <utility>

namespace kivo::kit_shell {
namespace {

// The shortest text that reads back as the same double, with ".0" on whole numbers.
std::string secondsText(double seconds) {
  // Large enough for any double: the shortest form needs at most 24 characters.
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, seconds);
  std::string result(text, error == std::errc() ? end : text);
  // 30 gives "30" and becomes "30.0", while 1.5 and 1e+30 stay as they are. The "n" catches "inf"
  // and "nan", which must not get a fraction.
  if (result.find_first_of(".eEn") == std::string::npos) result += ".0";
  return result;
}

}  // namespace

ShellError ShellError::commandFailed(std::int32_t exitCode, std::string standardOutput, std::string standardError) {
  ShellError error(Kind::commandFailed);
  error.exitCode_ = exitCode;
  error.standardOutput_ = std::move(standardOutput);
  error.standardError_ = std::move(standardError);
  error.describe();
  return error;
}

ShellError ShellError::timeout(std::string command, double seconds) {
  ShellError error(Kind::timeout);
  error.command_ = std::move(command);
  error.seconds_ = seconds;
  error.describe();
  return error;
}

ShellError ShellError::launchFailed(std::string command, std::string reason) {
  ShellError error(Kind::launchFailed);
  error.command_ = std::move(command);
  error.reason_ = std::move(reason);
  error.describe();
  return error;
}

ShellError ShellError::cancelled(std::string command) {
  ShellError error(Kind::cancelled);
  error.command_ = std::move(command);
  error.describe();
  return error;
}

ShellError ShellError::decodingError(std::string command) {
  ShellError error(Kind::decodingError);
  error.command_ = std::move(command);
  error.describe();
  return error;
}

// Reads the fields as they are now, so it must run after they are set; a later change would not
// reach the text.
void ShellError::describe() {
  switch (kind_) {
    case Kind::commandFailed:
      // Standard error is preferred, and standard output stands in when it is empty: code 2 with
      // only "usage" on standard output gives "Command failed (exit code 2): usage".
      description_ = "Command failed (exit code " + std::to_string(exitCode_) +
                     "): " + (standardError_.empty() ? standardOutput_ : standardError_);
      break;
    case Kind::timeout:
      description_ = "Command '" + command_ + "' timed out after " + secondsText(seconds_) + "s";
      break;
    case Kind::launchFailed:
      description_ = "Failed to launch '" + command_ + "': " + reason_;
      break;
    case Kind::cancelled:
      description_ = "Command '" + command_ + "' was cancelled";
      break;
    case Kind::decodingError:
      description_ = "Failed to decode output from '" + command_ + "'";
      break;
  }
}

}  // namespace kivo::kit_shell
