#include "KitShell/ShellOptions.hpp"

#include <algorithm>
#include <utility>

namespace kivo::kit_shell {

ShellOptions::ShellOptions(std::string shellExecutable, std::optional<std::string> workingDirectory,
                           std::map<std::string, std::string> environment, std::optional<double> timeout, ShellQoS qos,
                           bool throwsOnError, bool terminatesProcessTree, double terminationGracePeriod,
                           std::int64_t maxOutputBytes, double outputDrainTimeout, bool handsOffImmediately)
    : shellExecutable(std::move(shellExecutable)),
      workingDirectory(std::move(workingDirectory)),
      environment(std::move(environment)),
      timeout(timeout),
      qos(qos),
      throwsOnError(throwsOnError),
      terminatesProcessTree(terminatesProcessTree),
      terminationGracePeriod(terminationGracePeriod),
      maxOutputBytes(std::max<std::int64_t>(maxOutputBytes, 0)),
      outputDrainTimeout(std::max(outputDrainTimeout, 0.0)),
      handsOffImmediately(handsOffImmediately) {}

ShellOptions ShellOptions::default_() {
  static const ShellOptions shared;
  return shared;
}

}  // namespace kivo::kit_shell
