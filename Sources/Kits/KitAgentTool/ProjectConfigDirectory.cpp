/*
 * Builds the paths of the configuration folders below a project or the home directory, and filters
 * or searches them. Each path starts at baseURL, and configDirectory joins the folder name and
 * subdirectory onto it. directoryURL and candidateURLs do not check that a folder exists; the
 * confined forms resolve links before comparing, and existingFileURL asks the file system. The
 * order of the candidates matters, because the first existing entry wins.
 */
#include "KitAgentTool/ProjectConfigDirectory.hpp"

#include <system_error>

#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_agent_tool {

namespace {

// A directory path ends with a separator, as a directory URL does.
std::filesystem::path asDirectory(std::filesystem::path path) {
  // The separator is appended as text, so "/p/.kivo/rules" becomes "/p/.kivo/rules/".
  // std::filesystem::path counts the trailing separator when comparing, so the two forms are
  // unequal.
  path += std::filesystem::path::preferred_separator;
  return path;
}

std::filesystem::path configDirectory(std::string_view projectPath, std::string_view folderName,
                                      std::string_view subdirectory) {
  // The subdirectory must be relative: operator/ lets an absolute right-hand side replace
  // everything before it.
  return asDirectory(ProjectConfigDirectory::baseURL(projectPath) / folderName / subdirectory);
}

bool staysInBase(std::string_view projectPath, const std::filesystem::path& directory) {
  namespace paths = platform::paths;
  // Both sides are resolved. If only the directory were, a project that is itself reached through
  // a link would have all its folders judged to lie outside it.
  return paths::isWithin(paths::resolvedPath(directory),
                         paths::resolvedPath(ProjectConfigDirectory::baseURL(projectPath)));
}

}  // namespace

std::filesystem::path ProjectConfigDirectory::baseURL(std::string_view projectPath) {
  // The trimmed text serves only this test; the path below is built from the original.
  if (!platform::unicode::trimWhitespaceAndNewlines(projectPath).empty()) {
    return std::filesystem::path(projectPath);
  }
  // A process always has a home directory in practice; without one the root stands in, which
  // never holds a user's configuration.
  return platform::paths::homeDirectory().value_or(std::filesystem::path("/"));
}

std::filesystem::path ProjectConfigDirectory::directoryURL(std::string_view projectPath,
                                                           std::string_view subdirectory) {
  return configDirectory(projectPath, directoryName, subdirectory);
}

std::vector<std::filesystem::path> ProjectConfigDirectory::candidateURLs(std::string_view projectPath,
                                                                         std::string_view subdirectory) {
  return {configDirectory(projectPath, directoryName, subdirectory),
          configDirectory(projectPath, legacyDirectoryName, subdirectory)};
}

std::vector<std::filesystem::path> ProjectConfigDirectory::confinedCandidateURLs(std::string_view projectPath,
                                                                                 std::string_view subdirectory) {
  auto candidates = candidateURLs(projectPath, subdirectory);
  // Each candidate is judged on its own, so one may go while the other stays. The order is kept,
  // and the result can be empty.
  std::erase_if(candidates,
                [&](const std::filesystem::path& directory) { return !staysInBase(projectPath, directory); });
  return candidates;
}

std::optional<std::filesystem::path> ProjectConfigDirectory::confinedDirectoryURL(std::string_view projectPath,
                                                                                  std::string_view subdirectory) {
  auto directory = directoryURL(projectPath, subdirectory);
  if (!staysInBase(projectPath, directory)) return std::nullopt;
  // This is the path as built, not its resolved form.
  return directory;
}

std::optional<std::filesystem::path> ProjectConfigDirectory::existingFileURL(std::string_view projectPath,
                                                                             std::string_view subdirectory,
                                                                             std::string_view entryName) {
  // Checked before any path is built, because joining ".." would climb out of the candidate and
  // joining "/x" would replace it.
  if (!isSinglePathComponent(subdirectory) || !isSinglePathComponent(entryName)) return std::nullopt;
  for (const std::filesystem::path& candidate : candidateURLs(projectPath, subdirectory)) {
    std::filesystem::path entry = candidate / entryName;
    // With an error code exists() reports failure as false instead of throwing, so an unreadable
    // candidate is passed over and the next one is tried.
    std::error_code error;
    if (std::filesystem::exists(entry, error)) return entry;
  }
  return std::nullopt;
}

bool ProjectConfigDirectory::isSinglePathComponent(std::string_view name) noexcept {
  if (name.empty() || name == "." || name == "..") return false;
  // A string_view can carry a NUL in its middle, where system calls would end the name and look up
  // a shorter one.
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace kivo::kit_agent_tool
