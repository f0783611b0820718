#pragma once
// One interactive shell on a pseudo-terminal together with the emulator view that shows it. The
// shell starts once the view has a real size, through the shell integration, in the session's
// working directory; terminating the session ends the shell's whole process tree. Main actor only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KitTerminalCore/KivoTerminalView.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::kit_terminal_core {

class TerminalSession final : public ui_core::ObservableObject,
                              public LocalProcessDelegate,
                              public std::enable_shared_from_this<TerminalSession> {
 public:
  using ThemeIDProvider = std::function<std::string()>;
  static constexpr double gracePeriod = 1.5;
  static constexpr const char* defaultTitle = "Terminal";

  // Builds and configures the view; does not start the shell.
  static std::shared_ptr<TerminalSession> make(std::optional<std::string> workingDirectory, std::string themeID,
                                               ThemeIDProvider themeIDProvider);

  const platform::foundation::UUID& id() const noexcept { return id_; }
  const std::string& title() const noexcept { return title_; }
  bool isConnected() const noexcept { return isConnected_; }
  const std::optional<std::string>& startupError() const noexcept { return startupError_; }
  const std::shared_ptr<KivoTerminalView>& terminalView() const noexcept { return terminalView_; }
  const std::optional<std::string>& initialWorkingDirectory() const noexcept { return initialWorkingDirectory_; }
  bool hasStartedProcess() const noexcept { return hasStartedProcess_; }
  const std::string& currentThemeID() const noexcept { return currentThemeID_; }
  // Advances (announced to the session's observers) once the shell's output has changed the
  // screen: at most one announcement waits on the main actor however much output comes meanwhile,
  // so the views repaint once per turn of the main loop.
  std::uint64_t screenRevision() const noexcept { return screenRevision_; }

  // Starts the shell once the view has a size; later calls do nothing.
  void startProcessIfNeeded();
  // Ends the shell's process tree (SIGTERM now, SIGKILL to survivors after 1.5 s, the shell
  // reaped on a thread of its own) and disconnects.
  void terminate();
  // Reads the theme-id provider again and applies its colours to the view.
  void applyTheme();
  void updateTheme(std::string themeID);

  // The view's process delegate (any thread).
  void sizeChanged(int columns, int rows) override;
  void setTerminalTitle(const std::string& title) override;
  void hostCurrentDirectoryUpdate(const std::optional<std::string>& directory) override;
  void processTerminated(std::optional<std::int32_t> exitCode) override;

 private:
  TerminalSession(std::optional<std::string> workingDirectory, std::string themeID, ThemeIDProvider themeIDProvider);
  void applyTitle(const std::string& title);
  static platform::async::Task<void> launch(std::weak_ptr<TerminalSession> weak);

  platform::foundation::UUID id_ = platform::foundation::UUID::random();
  std::string title_ = defaultTitle;
  bool isConnected_ = false;
  std::optional<std::string> startupError_;
  std::shared_ptr<KivoTerminalView> terminalView_;
  std::optional<std::string> initialWorkingDirectory_;
  bool hasStartedProcess_ = false;
  std::string currentThemeID_;
  ThemeIDProvider themeIDProvider_;
  std::uint64_t screenRevision_ = 0;
};

}  // namespace kivo::kit_terminal_core
