/*
 * Wires an emulator view to a shell process and turns what both report into published state. make
 * installs the view's callbacks; once the view has a size, startProcessIfNeeded checks the
 * directory and spawns launch, which prepares the environment and starts the shell. Callbacks hold
 * the session weakly and change it on the main actor, so a session already released is simply
 * skipped.
 */
#include "KitTerminalCore/TerminalSession.hpp"

#include <atomic>

#include "KitTerminalCore/ShellIntegration.hpp"
#include "KitTerminalCore/TerminalProcessTree.hpp"
#include "KitTerminalCore/TerminalThemeAdapter.hpp"
#include "KitTerminalCore/TerminalWorkingDirectory.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Spawn.hpp"

namespace kivo::kit_terminal_core {

namespace async = platform::async;

TerminalSession::TerminalSession(std::optional<std::string> workingDirectory, std::string themeID,
                                 ThemeIDProvider themeIDProvider)
    : terminalView_(KivoTerminalView::make({0, 0})),
      initialWorkingDirectory_(std::move(workingDirectory)),
      currentThemeID_(std::move(themeID)),
      themeIDProvider_(std::move(themeIDProvider)) {}

std::shared_ptr<TerminalSession> TerminalSession::make(std::optional<std::string> workingDirectory,
                                                       std::string themeID, ThemeIDProvider themeIDProvider) {
  auto session = std::shared_ptr<TerminalSession>(
      new TerminalSession(std::move(workingDirectory), std::move(themeID), std::move(themeIDProvider)));
  session->terminalView_->setProcessDelegate(session);
  session->terminalView_->setFont(TerminalFont{});
  session->terminalView_->setEmulatorLoggingEnabled(false);
  session->applyTheme();
  // The application's appearance is observed where there is an application object; this
  // process has none, so the colours change through updateTheme only.
  std::weak_ptr<TerminalSession> weak = session;
  // Shared by the observer and its posted task: the first output sets it and posts, later output
  // finds it true and returns. It is cleared before publishing, so output that comes during the
  // announcement posts another.
  auto pending = std::make_shared<std::atomic<bool>>(false);
  session->terminalView_->setOutputObserver([weak, pending] {
    if (pending->exchange(true)) return;
    async::MainActor::post([weak, pending] {
      pending->store(false);
      if (auto self = weak.lock()) self->publish(self->screenRevision_, self->screenRevision_ + 1);
    });
  });
  session->terminalView_->onReady = [weak] {
    async::MainActor::post([weak] {
      if (auto self = weak.lock()) self->startProcessIfNeeded();
    });
  };
  return session;
}

// A provider's answer replaces the stored id; without a provider the stored id, from the
// constructor or updateTheme, is applied.
void TerminalSession::applyTheme() {
  currentThemeID_ = themeIDProvider_ ? themeIDProvider_() : currentThemeID_;
  TerminalThemeAdapter::apply(TerminalThemeAdapter::colors(currentThemeID_), *terminalView_);
}

void TerminalSession::updateTheme(std::string themeID) {
  currentThemeID_ = std::move(themeID);
  applyTheme();
}

void TerminalSession::startProcessIfNeeded() {
  if (hasStartedProcess_) return;
  const auto bounds = terminalView_->bounds();
  // A view with no area returns before the flag is set, so a later call can still start the shell.
  if (bounds.width <= 0 || bounds.height <= 0) return;
  // Set before the check and the launch, so neither a call during the launch nor one after a
  // rejected directory starts again.
  hasStartedProcess_ = true;
  try {
    TerminalWorkingDirectory::validate(initialWorkingDirectory_);
  } catch (const TerminalWorkingDirectoryError& error) {
    publish(startupError_, error.description());
    return;
  }
  async::spawn(launch(weak_from_this()));
  terminalView_->setNeedsDisplay();
}

// Static, with the weak pointer taken by value: the coroutine keeps it across the suspension
// without keeping the session alive.
async::Task<void> TerminalSession::launch(std::weak_ptr<TerminalSession> weak) {
  const auto environment = ShellIntegration::processEnvironment();
  const ShellIntegration::Shell shell = ShellIntegration::detectShell(environment);
  const std::string executable(ShellIntegration::executable(shell));
  const std::vector<std::string> base =
      ShellIntegration::makeEnvironment(KivoTerminalView::defaultChildEnvironment(), executable, environment);
  std::optional<ShellIntegration::ShellIntegrationSetup> setup;
  try {
    setup = co_await ShellIntegration::makeSetup(shell, base, true);
  } catch (...) {
    // A failed setup does not stop the launch: the shell then starts from the base environment
    // with "-l" and "-i".
    setup.reset();
  }
  // Locked only after the await, as the session may have gone meanwhile; from here the strong
  // pointer holds it to the end.
  auto self = weak.lock();
  if (!self) co_return;
  const std::string execName(ShellIntegration::rawValue(shell));
  if (setup) {
    std::vector<std::string> entries = base;
    entries.insert(entries.end(), setup->additionalEnvironment.begin(), setup->additionalEnvironment.end());
    self->terminalView_->startProcess(executable, setup->shellArguments, ShellIntegration::childEnvironment(entries),
                                      execName, self->initialWorkingDirectory_);
  } else {
    self->terminalView_->startProcess(executable, {"-l", "-i"}, ShellIntegration::childEnvironment(base), execName,
                                      self->initialWorkingDirectory_);
  }
  self->publish(self->isConnected_, true);
}

void TerminalSession::terminate() {
  const auto process = terminalView_->process();
  const pid_t pid = process ? process->shellPid() : 0;
  // With no process the pid is 0 and no tree is ended, yet the session still becomes disconnected.
  if (pid > 0) TerminalProcessTree::terminateTree(pid, gracePeriod);
  if (process) process->terminate();
  publish(isConnected_, false);
  TerminalProcessTree::startReaper(pid);
}

void TerminalSession::applyTitle(const std::string& title) {
  const std::string next = title.empty() ? defaultTitle : title;
  // An unchanged title is not published, so setting the same one repeatedly wakes no observer.
  if (next != title_) publish(title_, next);
}

void TerminalSession::sizeChanged(int, int) {}

void TerminalSession::setTerminalTitle(const std::string& title) {
  if (async::MainActor::isCurrent()) {
    applyTitle(title);
    return;
  }
  // The caller's string may be gone when the task runs, so the capture holds a copy.
  std::weak_ptr<TerminalSession> weak = weak_from_this();
  async::MainActor::post([weak, title] {
    if (auto self = weak.lock()) self->applyTitle(title);
  });
}

void TerminalSession::hostCurrentDirectoryUpdate(const std::optional<std::string>&) {}

void TerminalSession::processTerminated(std::optional<std::int32_t>) {
  std::weak_ptr<TerminalSession> weak = weak_from_this();
  async::MainActor::post([weak] {
    if (auto self = weak.lock()) self->publish(self->isConnected_, false);
  });
}

}  // namespace kivo::kit_terminal_core
