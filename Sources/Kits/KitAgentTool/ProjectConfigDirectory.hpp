#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo::kit_agent_tool {

// Where the per-project configuration folder lies: ".kivo" inside the conversation's project
// folder, or inside the user's home directory when there is no project path. The older ".agent"
// folder is still read, after ".kivo". Skills and rules keep their files in subfolders of it.
struct ProjectConfigDirectory {
  ProjectConfigDirectory() = delete;

  static constexpr std::string_view directoryName = ".kivo";
  static constexpr std::string_view legacyDirectoryName = ".agent";

  // The project path as given when it holds more than white space and line breaks (it is not
  // trimmed), else the home directory.
  static std::filesystem::path baseURL(std::string_view projectPath);

  // <base>/.kivo/<subdirectory>/
  static std::filesystem::path directoryURL(std::string_view projectPath, std::string_view subdirectory);

  // <base>/.kivo/<subdirectory>/ and <base>/.agent/<subdirectory>/, in this order.
  static std::vector<std::filesystem::path> candidateURLs(std::string_view projectPath, std::string_view subdirectory);

  // The candidates that, with their links followed, stay inside the base folder: a ".kivo" or
  // ".agent" folder, or its subdirectory, that is a link out of the project (planted by a cloned
  // repository, say) is left out, so nothing outside the project is read or written as its own.
  static std::vector<std::filesystem::path> confinedCandidateURLs(std::string_view projectPath,
                                                                  std::string_view subdirectory);
  // directoryURL when it stays inside the base folder so, else none.
  static std::optional<std::filesystem::path> confinedDirectoryURL(std::string_view projectPath,
                                                                   std::string_view subdirectory);

  // The first of <candidate>/<entryName> that exists (file or directory), or none. The subdirectory
  // and the entry must each be a single path component: an empty name, "." or "..", or a name
  // holding "/" or a NUL byte gives none, so a name from outside can never reach beyond the folder.
  static std::optional<std::filesystem::path> existingFileURL(std::string_view projectPath,
                                                              std::string_view subdirectory,
                                                              std::string_view entryName);

  // Whether `name` is one path component naming an entry inside a folder (see existingFileURL).
  static bool isSinglePathComponent(std::string_view name) noexcept;
};

}  // namespace kivo::kit_agent_tool
