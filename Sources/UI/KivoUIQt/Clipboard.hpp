#pragma once

#include <memory>

#include "KivoUICore/Clipboard.hpp"

namespace kivo::ui_qt {

// The clipboard through QClipboard. A write counts as taken only when the clipboard then reads back
// the same text: without a QGuiApplication, or when the platform (an X server whose selection
// another client keeps, a platform without a clipboard) does not take it, it answers false.
class QtClipboard final : public ui_core::Clipboard {
 public:
  bool writeText(const std::string& text) override;
  std::optional<std::string> readText() const override;
};

// For a Qt host's lifetime: the system clipboard behind every copy of the view library, both the
// copy buttons' board and the process's general pasteboard; the in-process boards come back at the
// end of the scope. Made on the GUI thread after the application object. A copy from another
// thread is handed to the GUI thread and counts as taken.
class ScopedSystemClipboard {
 public:
  ScopedSystemClipboard();
  ~ScopedSystemClipboard();
  ScopedSystemClipboard(const ScopedSystemClipboard&) = delete;
  ScopedSystemClipboard& operator=(const ScopedSystemClipboard&) = delete;

 private:
  std::shared_ptr<ui_core::Clipboard> clipboard_;
};

}  // namespace kivo::ui_qt
