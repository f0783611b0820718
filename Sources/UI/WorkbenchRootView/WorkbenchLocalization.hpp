#pragma once

#include <string>
#include <string_view>

namespace kivo::workbench_root_view {

// The module's texts: table "WorkbenchRootView" of "KivoProviders_WorkbenchRootView.bundle" beside
// the executable, current locale; the key is the English text. Without the resource folder (or an
// executable folder to find it in) the keys are shown: nothing is looked up relative to the working
// directory, which for the server is the editor's project.
std::string localizedText(std::string_view key);

}  // namespace kivo::workbench_root_view
