#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.hpp"

namespace kivo::ui_core {

// What a save panel is asked: the name its field starts with and the file types it allows, as
// extensions without the dot ("png"); a chosen name without one of them gets the first.
struct SavePanelRequest {
  std::string fileName;
  std::vector<std::string> allowedExtensions;
  bool operator==(const SavePanelRequest&) const = default;
};

// The system's save panel, as the back end offers it: the user picks where a file goes. The panel
// itself asks before an existing file is replaced, so a location it yields may be written over.
// A desktop host installs one; without it (the headless server) nothing can be chosen. Main actor.
class SavePanel {
 public:
  virtual ~SavePanel() = default;
  // Shows the panel modally; the chosen location, or none when the user cancels.
  virtual platform::async::Task<std::optional<std::filesystem::path>> choose(SavePanelRequest request) = 0;

  // The installed panel, or none.
  static std::shared_ptr<SavePanel> installed();
  // Replaces it (none removes it); returns the previous one.
  static std::shared_ptr<SavePanel> install(std::shared_ptr<SavePanel> panel);
};

}  // namespace kivo::ui_core
