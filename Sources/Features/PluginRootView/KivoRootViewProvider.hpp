#pragma once

#include "KivoLoggingKit/SuperLog.hpp"
#include "WorkbenchRootView/WorkbenchRootViewProviding.hpp"

namespace kivo::plugin_root_view {

// The program's root view service: the workbench root layout with the default workbench layout
// and the logger subsystem "com.vorlane.kivo.provider-root-view". It adds nothing else.
class KivoRootViewProvider final : public workbench_root_view::WorkbenchRootViewProviding,
                                   public logging_kit::SuperLog<KivoRootViewProvider> {
 public:
  static constexpr const char* loggerSubsystem = "com.vorlane.kivo.provider-root-view";

  KivoRootViewProvider()
      : WorkbenchRootViewProviding(workbench_root_view::WorkbenchLayoutConfiguration::defaultConfiguration(),
                                   loggerSubsystem) {}

  static std::string emoji() { return "🏠"; }
};

}  // namespace kivo::plugin_root_view
