/*
 * Tells whether a text names a place that holds credentials or private history, by plain substring
 * search in one fixed table. namesSensitivePath prepares a path and leaves the search to
 * holdsSensitivePathFragment, which can also be given a whole command line. Neither touches the
 * disk or follows links, so workspaceReach asks twice, once for the path as written and once for
 * the resolved one.
 */
#include "BuiltInFileTools/SensitivePaths.hpp"

#include <array>
#include <string>

#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::built_in_file_tools {
namespace {

// Searched in the lower-cased text, in this order.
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

}  // namespace

// The table is in lower case and the search is exact, so "ID_RSA" is found only if the caller has
// lowered it. A fragment counts wherever it stands: "/w/.env.local" matches through ".env". An
// empty text matches nothing.
bool holdsSensitivePathFragment(std::string_view loweredText) {
  for (const std::string_view fragment : sensitivePathFragments) {
    if (loweredText.find(fragment) != std::string_view::npos) return true;
  }
  return false;
}

// "/home/u/.SSH" becomes "/home/u/.ssh/" and matches ".ssh/", which it would miss without the
// added slash. The joined string lives until the return expression ends, long enough for the view.
bool namesSensitivePath(std::string_view path) {
  // With a closing "/", a folder named by the table (".ssh", ".aws") is found as its contents are.
  return holdsSensitivePathFragment(platform::unicode::lowercased(path) + "/");
}

}  // namespace kivo::built_in_file_tools
