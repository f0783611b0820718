#pragma once

// The editor setup guides of the ACP settings page: what each step says, and where the editor must
// find the agent server.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::plugin_acp {

// One step of a guide. Title and instruction are keys of the plugin's string table; `code` is text
// the user copies into the editor, shown as it is.
struct ACPGuideStep {
  platform::foundation::UUID id = platform::foundation::UUID::random();
  std::string titleKey;
  std::string bodyKey;
  std::optional<std::string> code;
};

// One editor's guide. `id` ("xcode", "zed") also picks the step pictures; `name` is shown as written.
struct ACPAppGuide {
  std::string id;
  std::string name;
  std::string systemImage;
  std::string requirementKey;
  std::string summaryKey;
  // Set for an editor that has no Linux release: the card says so, and the steps stay those of the
  // editor's own platform.
  std::optional<std::string> platformNoteKey;
  std::vector<ACPGuideStep> steps;
};

// The running program's real location (symbolic links resolved); empty when the system does not
// tell it.
std::filesystem::path currentExecutablePath();

// Where an editor finds the agent server that runs beside `executable`, the program that shows the
// page: the first of locateACPExecutable's places that holds it, with this build's program as the
// build tree's and the process's PATH.
std::string acpExecutablePath(const std::filesystem::path& executable = currentExecutablePath());

// The first executable `kivo-acp` of: the folder of `executable` (installed side by side), the
// build tree's `buildProgram` when `executable` lies below `buildRoot` (a program run from the
// build tree), and the absolute folders of `searchPath` (PATH's form; relative entries are skipped,
// as they name no fixed place). Where none is, the side-by-side path, where an installation puts it.
std::filesystem::path locateACPExecutable(const std::filesystem::path& executable, const std::filesystem::path& buildRoot,
                                          const std::filesystem::path& buildProgram, std::string_view searchPath);

// The editor settings entry that starts the server at `executablePath`; the path is written as a
// JSON string, so quotes and backslashes in it cannot change the entry.
std::string zedAgentServersSnippet(const std::string& executablePath);

// The two guides, "xcode" then "zed", with new step ids; the Zed settings entry names
// `executablePath`.
std::vector<ACPAppGuide> acpAppGuides(const std::string& executablePath);

}  // namespace kivo::plugin_acp
