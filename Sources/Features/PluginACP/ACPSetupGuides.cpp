/*
 * Finds the agent server's path and builds the editor setup guides that quote it. The work falls
 * into two independent halves joined by a plain string: the lookup reads the process's own
 * location, the build constants and PATH, then hands them to a search that depends only on its
 * arguments and the file system. The guide builder takes the resulting path unchecked and puts it
 * into the Zed settings text. Nothing is cached, so each call sees the current disk and
 * environment.
 */
#include "PluginACP/ACPSetupGuides.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "Platform/Json/Json.hpp"

namespace kivo::plugin_acp {

std::filesystem::path currentExecutablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

namespace {

// Directories are ruled out first, because X_OK on a directory only means that it may be searched.
// The error_code overload turns a failed lookup into false instead of an exception.
bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Whether `path` is `folder` or lies below it, as written (both absolute and normal).
bool liesBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // The relative path starts with ".." exactly when `path` leaves `folder`: with folder /b,
  // /b/bin/app gives bin/app and passes, while /bx/app gives ../bx/app and fails, which a plain
  // prefix test would let through. An empty or relative `path` has no relative form here and
  // yields false.
  if (folder.empty() || !folder.is_absolute()) return false;
  const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::filesystem::path locateACPExecutable(const std::filesystem::path& executable, const std::filesystem::path& buildRoot,
                                          const std::filesystem::path& buildProgram, std::string_view searchPath) {
  const auto beside = executable.parent_path() / "kivo-acp";
  if (isExecutableFile(beside)) return beside;
  if (liesBelow(executable, buildRoot) && isExecutableFile(buildProgram)) return buildProgram;
  // Each round cuts off one entry: "/usr/bin::tools:/opt" yields /usr/bin, an empty entry, tools
  // and /opt, of which only the first and last are absolute and get probed. Without a colon,
  // substr(0, npos) takes the whole rest and the emptied view ends the loop.
  while (!searchPath.empty()) {
    const auto colon = searchPath.find(':');
    const std::filesystem::path folder(searchPath.substr(0, colon));
    searchPath = colon == std::string_view::npos ? std::string_view() : searchPath.substr(colon + 1);
    if (folder.is_absolute() && isExecutableFile(folder / "kivo-acp")) return folder / "kivo-acp";
  }
  return beside;
}

std::string acpExecutablePath(const std::filesystem::path& executable) {
  const char* path = std::getenv("PATH");
  std::error_code error;
  // The running program's path has its symbolic links resolved, and the build root is compared
  // with it purely as text, so its links must be resolved too. If that fails, the root is used as
  // configured.
  const auto buildRoot = std::filesystem::weakly_canonical(KIVO_BUILD_ROOT, error);
  return locateACPExecutable(executable, error ? std::filesystem::path(KIVO_BUILD_ROOT) : buildRoot, KIVO_BUILD_ACP_PROGRAM,
                             path ? path : "")
      .string();
}

// The dump supplies the surrounding quotes as well as the escapes, so none are written here: a
// path /opt/a"b comes out as "/opt/a\"b".
std::string zedAgentServersSnippet(const std::string& executablePath) {
  return "{\n"
         "  \"agent_servers\": {\n"
         "    \"Kivo\": {\n"
         "      \"type\": \"custom\",\n"
         "      \"command\": " +
         platform::json::dump(platform::json::Json(executablePath)) +
         ",\n"
         "      \"args\": [],\n"
         "      \"env\": {}\n"
         "    }\n"
         "  }\n"
         "}";
}

// No step sets `id`, so the member's default initializer draws a random one for each; guides from
// two calls therefore never match by step id.
std::vector<ACPAppGuide> acpAppGuides(const std::string& executablePath) {
  ACPAppGuide xcode{
      .id = "xcode",
      .name = "Xcode",
      .systemImage = "hammer",
      .requirementKey = "Xcode 27 or later (Xcode 26.6 has early ACP support).",
      .summaryKey = "Use Kivo as a coding agent inside Xcode via the Agent Client Protocol.",
      .platformNoteKey = "Xcode runs only on macOS; these steps are as Xcode shows them there.",
      .steps = {
          {.titleKey = "Open Intelligence settings", .bodyKey = "In Xcode, choose Xcode > Settings, then select Intelligence."},
          {.titleKey = "Add an agent", .bodyKey = "Under Agents, click Add an Agent."},
          {.titleKey = "Point to the Kivo binary",
           .bodyKey = "Set Executable to the kivo-acp path copied from Kivo settings; leave Arguments empty."},
          {.titleKey = "Start using Kivo",
           .bodyKey = "Click Add, then choose the agent in a new conversation. Xcode 27 is in beta; ACP integration is early."},
      }};
  // Zed runs here, so its steps name this platform's shortcut keys.
  ACPAppGuide zed{
      .id = "zed",
      .name = "Zed",
      .systemImage = "text.cursor",
      .requirementKey = "Recent Zed release",
      .summaryKey = "Use Kivo as an external agent in Zed's Agent Panel via ACP.",
      .platformNoteKey = std::nullopt,
      .steps = {
          {.titleKey = "Open agent settings",
           .bodyKey = "Open the command palette (Ctrl+Shift+P), search for and run \"agent: open settings\"."},
          {.titleKey = "Add a custom agent", .bodyKey = "Click Add Agent, then choose Add Custom Agent."},
          {.titleKey = "Configure the agent server",
           .bodyKey = "Add the following to agent_servers in settings.json, replacing the command with the kivo-acp path "
                      "copied from Kivo settings:",
           .code = zedAgentServersSnippet(executablePath)},
          {.titleKey = "Start using Kivo", .bodyKey = "Open the Agent Panel, start a new thread, and select Kivo."},
      }};
  return {std::move(xcode), std::move(zed)};
}

}  // namespace kivo::plugin_acp
