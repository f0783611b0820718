#pragma once

#include <filesystem>
#include <functional>
#include <string>

// The desktop's workspace as the system uses it: showing a directory in the file manager and
// presenting a modal alert. Each operation goes to a replaceable handler, so that tests (and a
// host with a window system) can put their own in place.
namespace kivo::platform::workspace {

using RevealHandler = std::function<void(const std::filesystem::path& directory)>;
// A warning alert with the message text, the informative text and one button "OK"; returns when
// the alert is closed.
using AlertPresenter = std::function<void(const std::string& message, const std::string& informative)>;

// Shows the directory in the file manager through the installed handler.
void revealInFileManager(const std::filesystem::path& directory);
// Presents the alert through the installed presenter.
void presentAlert(const std::string& message, const std::string& informative);

// Install a handler and return the one installed before; an empty function restores the default.
RevealHandler setRevealHandler(RevealHandler handler);
AlertPresenter setAlertPresenter(AlertPresenter presenter);

// The default reveal: starts `xdg-open <directory>` found on PATH, with an argument vector (no
// shell), /dev/null as its standard input and output (standard output is the protocol channel),
// standard error inherited and default signal dispositions. It does not wait: a detached thread
// reaps the child. Nothing happens when xdg-open cannot be started (for example when it is not
// installed); whether the directory exists is not checked.
void openWithXdgOpen(const std::filesystem::path& directory);
// The default presenter without a window system: writes the alert's two texts to the log at error
// level (subsystem "com.vorlane.kivo.platform", category "Workspace").
void logAlert(const std::string& message, const std::string& informative);

}  // namespace kivo::platform::workspace
