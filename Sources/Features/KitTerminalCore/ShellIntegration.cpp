#include "KitTerminalCore/ShellIntegration.hpp"

#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <unordered_map>

#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

extern char** environ;

namespace kivo::kit_terminal_core {

namespace fs = std::filesystem;
namespace async = platform::async;

namespace {

constexpr std::string_view fixedPath = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";

// en_US.UTF-8 where the machine has that locale, else the UTF-8 locale every glibc system has.
const std::string& languageValue() {
  static const std::string value = [] {
    if (locale_t probe = ::newlocale(LC_ALL_MASK, "en_US.UTF-8", nullptr)) {
      ::freelocale(probe);
      return std::string("en_US.UTF-8");
    }
    return std::string("C.UTF-8");
  }();
  return value;
}

std::string loginName() {
  std::string name;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) {
    name = entry->pw_name;
  } else if (const char* user = std::getenv("USER"); user != nullptr) {
    name = user;
  }
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  if (name.empty() || name == "." || name == "..") name = "user-" + std::to_string(::geteuid());
  return name;
}

// A directory of this user that nobody else may enter, not reached through a symbolic link.
bool isPrivateDirectory(const fs::path& directory) {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// The content of a regular file of this user, read without following a symbolic link.
std::optional<std::string> readOwnFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<std::string> content;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
    std::string text;
    char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(length));
    if (length == 0) content = std::move(text);
  }
  ::close(fd);
  return content;
}

bool isOwnRegularFile(const fs::path& file) {
  struct stat status {};
  return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

}  // namespace

const char* ShellIntegrationError::what() const noexcept {
  switch (case_) {
    case Case::zshScriptsNotFound:
      return "Failed to find zsh shell integration scripts.";
    case Case::bashScriptNotFound:
      return "Failed to find bash shell integration script.";
    case Case::failedToCreateTempDirectory:
      break;
  }
  return "Failed to create temporary directory for shell integration.";
}

std::string_view ShellIntegration::rawValue(Shell shell) noexcept { return shell == Shell::bash ? "bash" : "zsh"; }

std::string_view ShellIntegration::executable(Shell shell) noexcept {
  return shell == Shell::bash ? "/bin/bash" : "/bin/zsh";
}

std::optional<ShellIntegration::Shell> ShellIntegration::shellFromRawValue(std::string_view raw) noexcept {
  if (raw == "bash") return Shell::bash;
  if (raw == "zsh") return Shell::zsh;
  return std::nullopt;
}

ShellIntegration::Environment ShellIntegration::processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

ShellIntegration::Shell ShellIntegration::detectShell() { return detectShell(processEnvironment()); }

ShellIntegration::Shell ShellIntegration::detectShell(const Environment& environment) {
  const auto found = environment.find("SHELL");
  const std::string value = found == environment.end() ? "/bin/zsh" : found->second;
  const auto slash = value.rfind('/');
  const std::string_view last = slash == std::string::npos ? std::string_view(value)
                                                           : std::string_view(value).substr(slash + 1);
  return last == "bash" ? Shell::bash : Shell::zsh;
}

std::vector<std::string> ShellIntegration::makeEnvironment(std::vector<std::string> base, std::string_view shellPath,
                                                           const Environment& processEnvironment) {
  base.emplace_back("TERM_PROGRAM=Kivo_Terminal");
  base.emplace_back("TERM=xterm-256color");
  base.push_back("LANG=" + languageValue());
  base.push_back("PATH=" + std::string(fixedPath));
  base.push_back("SHELL=" + std::string(shellPath));
  if (const auto zdotdir = processEnvironment.find("ZDOTDIR");
      zdotdir != processEnvironment.end() && !zdotdir->second.empty()) {
    base.push_back("ZDOTDIR=" + zdotdir->second);
  }
  return base;
}

async::Task<ShellIntegration::ShellIntegrationSetup> ShellIntegration::makeSetup(Shell shell,
                                                                                std::vector<std::string> environment,
                                                                                bool isLogin) {
  ShellIntegrationSetup setup;
  setup.additionalEnvironment.emplace_back("KIVO_INJECTION=1");
  const fs::path directory = co_await ArtifactStore::shared().directory(shell);
  if (shell == Shell::zsh) {
    std::string userDirectory;
    for (const std::string& entry : environment) {
      if (entry.starts_with("ZDOTDIR=")) {
        userDirectory = entry.substr(8);
        break;
      }
    }
    if (userDirectory.empty()) {
      const auto home = platform::paths::homeDirectory();
      userDirectory = home ? home->string() : "";
    }
    setup.additionalEnvironment.push_back("ZDOTDIR=" + directory.string());
    setup.additionalEnvironment.push_back("USER_ZDOTDIR=" + userDirectory);
    if (isLogin) setup.shellArguments.emplace_back("-l");
    setup.shellArguments.emplace_back("-i");
  } else {
    setup.shellArguments.emplace_back("--init-file");
    setup.shellArguments.push_back((directory / "kivo_bash_integration.sh").string());
    setup.shellArguments.emplace_back("-i");
  }
  if (isLogin) setup.additionalEnvironment.emplace_back("KIVO_SHELL_LOGIN=1");
  co_return setup;
}

std::vector<std::string> ShellIntegration::childEnvironment(const std::vector<std::string>& entries) {
  std::vector<std::string> result;
  std::unordered_map<std::string, std::size_t> positions;
  for (const std::string& entry : entries) {
    const std::string name = entry.substr(0, entry.find('='));
    if (const auto found = positions.find(name); found != positions.end()) {
      result[found->second] = entry;
    } else {
      positions.emplace(name, result.size());
      result.push_back(entry);
    }
  }
  return result;
}

fs::path ShellIntegration::artifactDirectory(Shell shell) {
  return platform::paths::temporaryDirectory() / (loginName() + "-kivo-" + std::string(rawValue(shell)));
}

fs::path ShellIntegration::writeArtifacts(Shell shell) {
  fs::path directory;
  try {
    directory = artifactDirectory(shell);
  } catch (const fs::filesystem_error&) {
    throw ShellIntegrationError(ShellIntegrationError::Case::failedToCreateTempDirectory);
  }
  std::error_code error;
  platform::paths::createDirectories(directory, error);
  if (error || !isPrivateDirectory(directory))
    throw ShellIntegrationError(ShellIntegrationError::Case::failedToCreateTempDirectory);
  for (const auto& [name, content] : artifactFiles(shell)) {
    const fs::path file = directory / name;
    if (readOwnFile(file) == content) continue;
    platform::paths::writeFileAtomically(file, content, fs::perms::owner_read | fs::perms::owner_write,
                                         platform::paths::ExistingTarget::replace);
  }
  return directory;
}

struct ShellIntegration::ArtifactStore::State {
  async::SerialExecutorPtr executor = async::SerialExecutor::make("terminal.shell-integration");
  std::map<Shell, fs::path> directories;  // on the executor only

  fs::path directory(Shell shell) {
    if (const auto found = directories.find(shell); found != directories.end()) {
      bool inPlace = isPrivateDirectory(found->second);
      for (const auto& file : artifactFiles(shell)) inPlace = inPlace && isOwnRegularFile(found->second / file.first);
      if (inPlace) return found->second;
    }
    fs::path written = writeArtifacts(shell);
    directories.insert_or_assign(shell, written);
    return written;
  }
};

ShellIntegration::ArtifactStore::ArtifactStore() : state_(std::make_shared<State>()) {}

ShellIntegration::ArtifactStore& ShellIntegration::ArtifactStore::shared() {
  static ArtifactStore* store = new ArtifactStore();
  return *store;
}

async::Task<fs::path> ShellIntegration::ArtifactStore::directory(Shell shell) {
  auto state = state_;
  auto work = [state, shell] { return state->directory(shell); };
  co_return co_await state->executor->perform(std::move(work));
}

}  // namespace kivo::kit_terminal_core
