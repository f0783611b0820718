#pragma once

#include <string>

#include "KivoUI/Foundation/EditorSyntaxPalette.hpp"

namespace kivo::kivo_ui {

// What the code editor and the terminal need of the selected theme for one colour scheme: the
// editor theme to load, the syntax colours and whether to treat the result as dark.
struct ResolvedEditorSyntax {
  std::string themeId;
  EditorSyntaxPalette palette;
  bool isDark = false;

  bool operator==(const ResolvedEditorSyntax&) const = default;
};

}  // namespace kivo::kivo_ui
