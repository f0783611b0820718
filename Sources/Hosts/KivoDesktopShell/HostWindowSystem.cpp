/*
 * Keeps the process's one installed application object and decides which of its windows belong to
 * a scene. The match predicates differ in strictness, from substring to exact equality, and a
 * window without an identifier can pass only the reopen check, through its title. The id generator
 * uses the exact match to find an id that no open window holds.
 */
#include "KivoDesktopShell/HostWindowSystem.hpp"

#include <algorithm>
#include <utility>

namespace kivo::kivo_desktop {

namespace {
std::shared_ptr<HostApplication>& installedApplication() {
  static std::shared_ptr<HostApplication> application;
  return application;
}
}  // namespace

std::shared_ptr<HostApplication> HostApplication::installed() { return installedApplication(); }

std::shared_ptr<HostApplication> HostApplication::install(std::shared_ptr<HostApplication> application) {
  return std::exchange(installedApplication(), std::move(application));
}

bool HostWindowMatch::sceneID(const HostWindow& window, const std::string& id) {
  const auto identifier = window.identifier();
  if (!identifier) return false;
  // With id "main", "main-2" matches and "mainly" does not, as its character at index 4 is no "-".
  // The size test comes first so that this index exists.
  return *identifier == id || (identifier->size() > id.size() && identifier->compare(0, id.size(), id) == 0 &&
                               (*identifier)[id.size()] == '-');
}

bool HostWindowMatch::mainWindow(const HostWindow& window, const std::string& mainWindowID) {
  const auto identifier = window.identifier();
  return identifier && identifier->find(mainWindowID) != std::string::npos && window.canBecomeMain();
}

bool HostWindowMatch::reopenCandidate(const HostWindow& window, const std::string& mainWindowID, const std::string& appName) {
  if (!(window.isVisible() || window.isMiniaturized()) || !window.canBecomeMain() || window.level() != HostWindow::normalLevel)
    return false;
  const auto identifier = window.identifier();
  return (identifier && *identifier == mainWindowID) || window.title() == appName;
}

bool HostWindowMatch::exactIdentifier(const HostWindow& window, const std::string& id) {
  const auto identifier = window.identifier();
  return identifier && *identifier == id;
}

std::string HostWindowGroupIDs::next(const std::vector<std::shared_ptr<HostWindow>>& windows) {
  auto taken = [&](const std::string& id) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const auto& window) { return window && HostWindowMatch::exactIdentifier(*window, id); });
  };
  // The plain id is handed out again once no listed window holds it; only the numbered ids are
  // never reused.
  if (!taken(id_)) return id_;
  std::string id;
  // `last_` starts at 1 and is raised before use, so the first suffix is 2. It persists between
  // calls, so closing "main-2" does not free that id.
  do id = id_ + "-" + std::to_string(++last_);
  while (taken(id));
  return id;
}

void bringWindowToFront(HostApplication& application, HostWindow& window) {
  if (window.isMiniaturized()) window.deminiaturize();
  application.activate();
  window.makeKeyAndOrderFront();
}

}  // namespace kivo::kivo_desktop
