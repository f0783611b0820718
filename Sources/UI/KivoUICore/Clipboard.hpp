#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kivo::ui_core {

// The system clipboard's text, as the back end offers it. A write answers whether the clipboard
// took the text (a desktop without a clipboard, or one that refuses, answers false), so a caller
// confirms "Copied" only when it is true. Main actor only.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool writeText(const std::string& text) = 0;
  // The clipboard's text, if it holds any.
  virtual std::optional<std::string> readText() const = 0;

  // The system clipboard a desktop host installs (its back end's), or none (the headless server,
  // a test): the copy buttons write to it, else to the process's pasteboard.
  static std::shared_ptr<Clipboard> installed();
  // Installs `clipboard` (none to remove it); returns the one it replaces.
  static std::shared_ptr<Clipboard> install(std::shared_ptr<Clipboard> clipboard);
};

}  // namespace kivo::ui_core
