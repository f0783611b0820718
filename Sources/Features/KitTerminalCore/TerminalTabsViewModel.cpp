#include "KitTerminalCore/TerminalTabsViewModel.hpp"

#include <algorithm>

namespace kivo::kit_terminal_core {

TerminalTabsViewModel::TerminalTabsViewModel(TerminalSession::ThemeIDProvider themeIDProvider)
    : themeIDProvider_(std::move(themeIDProvider)) {}

void TerminalTabsViewModel::ensureSession(const std::optional<std::string>& workingDirectory) {
  defaultWorkingDirectory_ = workingDirectory;
  if (sessions_.empty()) addSession(workingDirectory);
}

void TerminalTabsViewModel::addSession(const std::optional<std::string>& workingDirectory) {
  const std::optional<std::string> directory = workingDirectory ? workingDirectory : defaultWorkingDirectory_;
  std::string themeID = themeIDProvider_ ? themeIDProvider_() : std::string();
  auto session = TerminalSession::make(directory, std::move(themeID), themeIDProvider_);
  announceWillChange();
  sessions_.push_back(session);
  publish(selectedSessionID_, session->id());
}

void TerminalTabsViewModel::setDefaultWorkingDirectory(const std::optional<std::string>& workingDirectory) {
  defaultWorkingDirectory_ = workingDirectory;
}

std::shared_ptr<TerminalSession> TerminalTabsViewModel::selectedSession() const {
  if (!selectedSessionID_) return nullptr;
  const auto found = std::find_if(sessions_.begin(), sessions_.end(),
                                  [&](const auto& session) { return session->id() == *selectedSessionID_; });
  return found == sessions_.end() ? nullptr : *found;
}

void TerminalTabsViewModel::selectSession(const UUID& id) { publish(selectedSessionID_, id); }

bool TerminalTabsViewModel::isSelected(const UUID& id) const { return selectedSessionID_ == id; }

void TerminalTabsViewModel::closeSession(const UUID& id) {
  const auto found =
      std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& session) { return session->id() == id; });
  if (found == sessions_.end()) return;
  (*found)->terminate();
  announceWillChange();
  sessions_.erase(found);
  if (selectedSessionID_ == id) {
    publish(selectedSessionID_, sessions_.empty() ? std::nullopt : std::optional<UUID>(sessions_.back()->id()));
  }
}

void TerminalTabsViewModel::closeAllSessions() {
  for (const auto& session : sessions_) session->terminate();
  announceWillChange();
  sessions_.clear();
  selectedSessionID_.reset();
}

void TerminalTabsViewModel::updateTheme(const std::string& themeID) {
  for (const auto& session : sessions_) session->updateTheme(themeID);
}

}  // namespace kivo::kit_terminal_core
