#pragma once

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

}  // namespace kivo::ui_qt
