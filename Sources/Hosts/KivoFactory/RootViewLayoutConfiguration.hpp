#pragma once

#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"

namespace kivo::kivo_factory {

// The layout of the host's fallback root view: the root-view module's own record.
using RootViewLayoutConfiguration = workbench_root_view::RootViewLayoutConfiguration;

}  // namespace kivo::kivo_factory
