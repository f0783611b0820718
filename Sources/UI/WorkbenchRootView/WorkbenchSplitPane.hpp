#pragma once

#include "KivoUI/Controls/SplitView.hpp"

namespace kivo::workbench_root_view {

// The workbench's split views are the view library's: two panes with a divider the user drags,
// which the panes' split dividers dress and report.
using WorkbenchSplitPane = kivo_ui::SplitView;

}  // namespace kivo::workbench_root_view
