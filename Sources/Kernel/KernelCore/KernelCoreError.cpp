#include "KernelCore/KernelCoreError.hpp"

#include <utility>

#include "Platform/Async/Cancellation.hpp"

namespace kivo::kernel_core {
namespace {

std::string quotedPlugin(const std::string& id) { return "Plugin '" + id + "'"; }

}  // namespace

KernelCoreError KernelCoreError::providerAlreadyRegistered(std::string type) {
  KernelCoreError error(Kind::providerAlreadyRegistered);
  error.description_ = "Provider '" + type + "' is already registered";
  error.type_ = std::move(type);
  return error;
}

KernelCoreError KernelCoreError::providerNotRegistered(std::string type) {
  KernelCoreError error(Kind::providerNotRegistered);
  error.description_ = "Provider '" + type + "' is not registered";
  error.type_ = std::move(type);
  return error;
}

KernelCoreError KernelCoreError::providerNotFound(std::string type) {
  KernelCoreError error(Kind::providerNotFound);
  error.description_ = "Provider '" + type + "' is not found";
  error.type_ = std::move(type);
  return error;
}

KernelCoreError KernelCoreError::pluginAlreadyRegistered(std::string id) {
  KernelCoreError error(Kind::pluginAlreadyRegistered);
  error.description_ = quotedPlugin(id) + " is already registered";
  error.id_ = std::move(id);
  return error;
}

KernelCoreError KernelCoreError::pluginNotFound(std::string id) {
  KernelCoreError error(Kind::pluginNotFound);
  error.description_ = quotedPlugin(id) + " not found";
  error.id_ = std::move(id);
  return error;
}

KernelCoreError KernelCoreError::pluginDependencyMissing(std::string pluginID, std::string dependency) {
  KernelCoreError error(Kind::pluginDependencyMissing);
  error.description_ = quotedPlugin(pluginID) + " requires missing plugin '" + dependency + "'";
  error.id_ = std::move(pluginID);
  error.dependency_ = std::move(dependency);
  return error;
}

KernelCoreError KernelCoreError::pluginDependencyCycle(std::vector<std::string> ids) {
  KernelCoreError error(Kind::pluginDependencyCycle);
  error.description_ = "Plugin dependency cycle detected: ";
  for (std::size_t index = 0; index < ids.size(); ++index) {
    if (index > 0) error.description_ += " -> ";
    error.description_ += ids[index];
  }
  error.ids_ = std::move(ids);
  return error;
}

KernelCoreError KernelCoreError::invalidLifecycleOperation(std::string operation, KernelLifecycleState state) {
  KernelCoreError error(Kind::invalidLifecycleOperation);
  error.description_ = "Cannot " + operation + " while kernel is " + std::string(toString(state));
  error.operation_ = std::move(operation);
  error.state_ = state;
  return error;
}

KernelCoreError KernelCoreError::asyncLifecycleRequired(std::string pluginID) {
  KernelCoreError error(Kind::asyncLifecycleRequired);
  error.description_ = quotedPlugin(pluginID) + " requires the asynchronous kernel lifecycle";
  error.id_ = std::move(pluginID);
  return error;
}

KernelCoreError KernelCoreError::pluginRequired(std::string id) {
  KernelCoreError error(Kind::pluginRequired);
  error.description_ = quotedPlugin(id) + " is required and cannot be disabled";
  error.id_ = std::move(id);
  return error;
}

KernelCoreError KernelCoreError::pluginDependencyDisabled(std::string pluginID, std::string dependency) {
  KernelCoreError error(Kind::pluginDependencyDisabled);
  error.description_ = quotedPlugin(pluginID) + " requires enabled plugin '" + dependency + "'";
  error.id_ = std::move(pluginID);
  error.dependency_ = std::move(dependency);
  return error;
}

KernelCoreError KernelCoreError::lifecycleTimeout(std::string pluginID, std::string phase) {
  KernelCoreError error(Kind::lifecycleTimeout);
  error.description_ = quotedPlugin(pluginID) + " exceeded the " + phase + " lifecycle timeout";
  error.id_ = std::move(pluginID);
  error.phase_ = std::move(phase);
  return error;
}

KernelCoreError KernelCoreError::pluginLifecycleFailed(std::string pluginID, std::string phase,
                                                       std::exception_ptr underlying) {
  KernelCoreError error(Kind::pluginLifecycleFailed);
  error.description_ = quotedPlugin(pluginID) + " failed during " + phase + ": " + errorDescription(underlying);
  error.id_ = std::move(pluginID);
  error.phase_ = std::move(phase);
  error.underlying_ = std::move(underlying);
  return error;
}

KernelCoreError KernelCoreError::contributionOwnerUnavailable() {
  KernelCoreError error(Kind::contributionOwnerUnavailable);
  error.description_ =
      "A plugin contribution must be registered during a plugin lifecycle callback or with an explicit owner";
  return error;
}

std::optional<KernelCoreError::LifecycleFailure> KernelCoreError::lifecycleFailure() const {
  if (kind_ != Kind::pluginLifecycleFailed) return std::nullopt;
  return LifecycleFailure{id_, phase_, underlying_};
}

std::optional<KernelCoreError::LifecycleFailure> KernelCoreError::lifecycleFailure(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const KernelCoreError& kernelError) {
    return kernelError.lifecycleFailure();
  } catch (...) {
    return std::nullopt;
  }
}

std::string errorDescription(const std::exception_ptr& error) {
  if (!error) return {};
  return platform::async::errorMessage(error).value_or("The operation could not be completed.");
}

}  // namespace kivo::kernel_core
