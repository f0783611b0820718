#include "KitFileSystem/WorkspacePathResolver.hpp"

#include <pwd.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_file_system {
namespace {

namespace fs = std::filesystem;

// The percent-decoded text; the text itself when it is no valid percent-encoding of UTF-8.
std::string percentDecodedOrSame(const std::string& text) {
  // A stray percent sign, as in "100%", or bytes that are not UTF-8, as in "%FF", leave the text
  // as it was.
  const auto encoded = boost::urls::make_pct_string_view(text);
  if (!encoded) return text;
  std::string decoded = encoded->decode();
  return platform::unicode::isValidUTF8(decoded) ? decoded : text;
}

std::optional<fs::path> homeOf(const std::string& user) {
  if (user.empty()) return platform::paths::homeDirectory();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown user is reported as success with a null result, so both tests are needed. The
  // entry's strings lie in buffer, so the path is copied out before it goes.
  if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return fs::path(found->pw_dir);
}

fs::path absoluteFilePath(const std::string& text) {
  fs::path path(text);
  if (path.is_relative()) {
    std::error_code ignored;
    path = fs::current_path(ignored) / path;
  }
  std::string result = path.string();
  if (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

}  // namespace

std::string WorkspacePathResolver::expandingTilde(const std::string& text) {
  if (text.empty() || text[0] != '~') return text;
  const std::size_t slash = text.find('/');
  // For "~ann/notes" the slash is at 4 and three characters give "ann"; for "~/notes" the name is
  // empty, which homeOf takes as the current user.
  const std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const auto home = homeOf(user);
  if (!home) return text;
  std::string expanded = home->string();
  if (slash != std::string::npos) {
    // The rest begins with its own slash: a home of "/" would otherwise turn "~/x" into "//x".
    if (!expanded.empty() && expanded.back() == '/') expanded.pop_back();
    expanded += text.substr(slash);
  }
  return expanded;
}

fs::path WorkspacePathResolver::fileURL(std::string_view text) {
  const std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(text);
  // A valid URL of another scheme falls through and is taken as a plain path.
  if (auto url = boost::urls::parse_uri(trimmed); url && platform::unicode::lowercased(url->scheme()) == "file") {
    return absoluteFilePath(url->path());
  }
  if (platform::unicode::lowercased(trimmed.substr(0, 7)) == "file://") {
    std::string rest = trimmed.substr(7);
    if (rest.starts_with("localhost")) rest.erase(0, 9);
    return absoluteFilePath(percentDecodedOrSame(rest));
  }
  return absoluteFilePath(expandingTilde(trimmed));
}

}  // namespace kivo::kit_file_system
