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

// Where an editor finds the agent server: `kivo-acp` in the folder of `executable`, the program
// that shows the page (the desktop application and the server are installed side by side).
std::string acpExecutablePath(const std::filesystem::path& executable = currentExecutablePath());

// The editor settings entry that starts the server at `executablePath`; the path is written as a
// JSON string, so quotes and backslashes in it cannot change the entry.
std::string zedAgentServersSnippet(const std::string& executablePath);

// The two guides, "xcode" then "zed", with new step ids; the Zed settings entry names
// `executablePath`.
std::vector<ACPAppGuide> acpAppGuides(const std::string& executablePath);

}  // namespace kivo::plugin_acp
