#pragma once
// Prepares the interactive shell of a terminal session so that it reports the running command
// through the terminal title (OSC 0: ESC "]0;" text BEL) while the user's own startup files still
// run: zsh gets its startup directory (ZDOTDIR) pointed at a directory of small integration files,
// bash an init file of its own. The files live in the user's private temporary directory.

#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Async/Task.hpp"

namespace kivo::kit_terminal_core {

class ShellIntegrationError : public std::exception {
 public:
  enum class Case { zshScriptsNotFound, bashScriptNotFound, failedToCreateTempDirectory };

  explicit ShellIntegrationError(Case value) noexcept : case_(value) {}
  Case errorCase() const noexcept { return case_; }
  // "Failed to find zsh shell integration scripts.", "Failed to find bash shell integration
  // script.", "Failed to create temporary directory for shell integration."
  const char* what() const noexcept override;
  bool operator==(const ShellIntegrationError& other) const noexcept { return case_ == other.case_; }

 private:
  Case case_;
};

class ShellIntegration {
 public:
  ShellIntegration() = delete;

  enum class Shell { bash, zsh };
  static constexpr Shell allShells[] = {Shell::bash, Shell::zsh};
  static std::string_view rawValue(Shell shell) noexcept;      // "bash", "zsh": also argument zero
  static std::string_view executable(Shell shell) noexcept;    // "/bin/bash", "/bin/zsh"
  static std::optional<Shell> shellFromRawValue(std::string_view raw) noexcept;

  struct ShellIntegrationSetup {
    std::vector<std::string> additionalEnvironment;  // NAME=value entries appended to the child's
    std::vector<std::string> shellArguments;         // after argument zero
  };

  using Environment = std::map<std::string, std::string>;

  // The server's environment as a name-to-value map.
  static Environment processEnvironment();

  // bash when the last path component of SHELL (default "/bin/zsh") is exactly "bash"; zsh otherwise.
  static Shell detectShell();
  static Shell detectShell(const Environment& environment);

  // The base list followed by TERM_PROGRAM, TERM, LANG, the fixed PATH, SHELL and, when the
  // server has a non-empty one, ZDOTDIR. Entries are not merged here (see childEnvironment).
  static std::vector<std::string> makeEnvironment(std::vector<std::string> base, std::string_view shellPath,
                                                  const Environment& processEnvironment);

  // The arguments and extra entries for the shell, with its integration files in place (written
  // by the shared artifact store). Throws ShellIntegrationError.
  static platform::async::Task<ShellIntegrationSetup> makeSetup(Shell shell, std::vector<std::string> environment,
                                                                bool isLogin);

  // The environment the child gets: one entry per name, in the order the names first appear,
  // each with the value of its last entry. (A name listed twice would otherwise give the shell
  // its first value: a server with ZDOTDIR of its own would hide the integration directory.)
  static std::vector<std::string> childEnvironment(const std::vector<std::string>& entries);

  // <private temporary directory>/<login name>-kivo-<shell>; no file access beyond finding the
  // temporary directory.
  static std::filesystem::path artifactDirectory(Shell shell);
  // Creates the directory when missing (0700) and accepts it only when it is a real directory of
  // this user that nobody else may enter, then writes each integration file whose content differs
  // from the built-in text (atomically, 0600, replacing whatever is at the name). Throws
  // ShellIntegrationError for the directory, the file system's error for a file.
  static std::filesystem::path writeArtifacts(Shell shell);
  // The integration files of a shell, in the order they are written.
  static const std::vector<std::pair<std::string, std::string>>& artifactFiles(Shell shell);

  // The process's one store of artifact directories: it writes the files at a shell's first setup
  // and afterwards only checks that they are still there. Calls run one at a time.
  class ArtifactStore {
   public:
    static ArtifactStore& shared();
    platform::async::Task<std::filesystem::path> directory(Shell shell);

    struct State;

   private:
    ArtifactStore();
    std::shared_ptr<State> state_;
  };
};

}  // namespace kivo::kit_terminal_core
