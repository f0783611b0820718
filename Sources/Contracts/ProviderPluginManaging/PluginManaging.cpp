/*
 * Makes the manager's errors through named factories, the only way past the private constructor;
 * two kinds have a fixed wording, while lifecycle carries the caller's text as it is.
 */
#include "ProviderPluginManaging/PluginManaging.hpp"

namespace kivo::provider_plugin_managing {

PluginManagingError PluginManagingError::pluginNotFound(const std::string& id) {
  return PluginManagingError(Kind::pluginNotFound, "Plugin '" + id + "' not found");
}

PluginManagingError PluginManagingError::lifecycle(const std::string& text) {
  return PluginManagingError(Kind::lifecycle, text);
}

PluginManagingError PluginManagingError::kernelNotAttached() {
  return PluginManagingError(Kind::kernelNotAttached, "Kernel is not attached");
}

}  // namespace kivo::provider_plugin_managing
