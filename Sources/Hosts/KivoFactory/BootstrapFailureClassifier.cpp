/*
 * Works in two steps: an exception becomes a context of plugin, phase and text, and the context
 * joined with a disk-space verdict becomes the report.
 */
#include "KivoFactory/BootstrapFailureClassifier.hpp"

#include "KernelCore/KernelCoreError.hpp"

namespace kivo::kivo_factory {

BootstrapFailureContext BootstrapFailureClassifier::context(const std::exception_ptr& error) {
  if (auto failure = kernel_core::KernelCoreError::lifecycleFailure(error)) {
    // The text comes from the underlying error, since the plugin and phase are already carried in
    // their own fields.
    return BootstrapFailureContext(std::move(failure->pluginID), std::move(failure->phase),
                                   kernel_core::errorDescription(failure->underlying));
  }
  return BootstrapFailureContext(std::nullopt, std::nullopt, kernel_core::errorDescription(error));
}

BootstrapFailureReport BootstrapFailureClassifier::report(const BootstrapFailureContext& context,
                                                          const BootstrapSpaceVerdict& spaceVerdict) {
  BootstrapFailureKind kind = BootstrapFailureKind::unknown();
  // Lack of space outranks a plugin failure, yet the report still carries the plugin id and phase
  // from the context.
  if (spaceVerdict.kind() == BootstrapSpaceVerdict::Kind::insufficient) {
    kind = BootstrapFailureKind::insufficientDiskSpace(spaceVerdict.availableBytes(), spaceVerdict.requiredBytes());
  } else if (context.pluginID() || context.phase()) {
    kind = BootstrapFailureKind::pluginBootFailed();
  }
  return BootstrapFailureReport(kind, context.pluginID(), context.phase(), context.technicalDetail());
}

}  // namespace kivo::kivo_factory
