/*
 * Builds the two kinds of start-up error, each with its text, through the private constructor.
 */
#include "FactoryKivoACP/ACPBootstrapError.hpp"

namespace kivo::factory_kivo_acp {

ACPBootstrapError ACPBootstrapError::kernelBootFailed(kivo_factory::BootstrapFailureReport report) {
  // Built first, because the report is moved away next.
  auto description = "kernel boot failed: " + report.technicalDetail();
  return ACPBootstrapError(Kind::kernelBootFailed, std::move(report), std::move(description));
}

ACPBootstrapError ACPBootstrapError::pluginNotFound() {
  return ACPBootstrapError(Kind::pluginNotFound, std::nullopt, "plugin 'acp' not found");
}

}  // namespace kivo::factory_kivo_acp
