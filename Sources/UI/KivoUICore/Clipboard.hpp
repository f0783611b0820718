#pragma once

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
};

}  // namespace kivo::ui_core
