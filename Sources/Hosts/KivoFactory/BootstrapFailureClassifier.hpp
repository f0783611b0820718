#pragma once

#include <exception>

#include "KivoFactory/BootstrapFailureReport.hpp"
#include "KivoFactory/BootstrapSpaceVerdict.hpp"

namespace kivo::kivo_factory {

// Turns an error of assembling and starting the kernel into a failure report.
struct BootstrapFailureClassifier {
  BootstrapFailureClassifier() = delete;

  // A failed plugin callback (the kernel's pluginLifecycleFailed, which is also how a callback that
  // overran its time-out arrives) gives its plugin id, its phase and the description of the error
  // the callback raised. Any other error gives neither, and its own description.
  static BootstrapFailureContext context(const std::exception_ptr& error);

  // insufficientDiskSpace for an insufficient verdict, else pluginBootFailed when the context names
  // a plugin or a phase, else unknown; the other fields are the context's.
  static BootstrapFailureReport report(const BootstrapFailureContext& context,
                                       const BootstrapSpaceVerdict& spaceVerdict);
};

}  // namespace kivo::kivo_factory
