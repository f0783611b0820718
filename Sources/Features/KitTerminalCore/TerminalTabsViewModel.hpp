#pragma once
// An ordered set of terminal sessions (the tabs) and the selection among them. Main actor only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitTerminalCore/TerminalSession.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::kit_terminal_core {

class TerminalTabsViewModel final : public ui_core::ObservableObject {
 public:
  using UUID = platform::foundation::UUID;

  explicit TerminalTabsViewModel(TerminalSession::ThemeIDProvider themeIDProvider);

  const std::vector<std::shared_ptr<TerminalSession>>& sessions() const noexcept { return sessions_; }
  const std::optional<UUID>& selectedSessionID() const noexcept { return selectedSessionID_; }
  const std::optional<std::string>& defaultWorkingDirectory() const noexcept { return defaultWorkingDirectory_; }

  // Sets the default directory; adds a first session there when there is none.
  void ensureSession(const std::optional<std::string>& workingDirectory);
  // Creates, appends and selects a session in the directory (the default one when none is given).
  void addSession(const std::optional<std::string>& workingDirectory);
  void setDefaultWorkingDirectory(const std::optional<std::string>& workingDirectory);
  std::shared_ptr<TerminalSession> selectedSession() const;
  // Selects the id, whether or not a session has it.
  void selectSession(const UUID& id);
  bool isSelected(const UUID& id) const;
  // Terminates and removes the session; when it was selected, the last remaining one is selected.
  void closeSession(const UUID& id);
  // Terminates and removes every session and clears the selection.
  void closeAllSessions();
  // Re-applies the theme in every session.
  void updateTheme(const std::string& themeID);

 private:
  std::vector<std::shared_ptr<TerminalSession>> sessions_;
  std::optional<UUID> selectedSessionID_;
  std::optional<std::string> defaultWorkingDirectory_;
  TerminalSession::ThemeIDProvider themeIDProvider_;
};

}  // namespace kivo::kit_terminal_core
