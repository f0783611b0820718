#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "KernelCore/KernelLifecycleState.hpp"

namespace kivo::kernel_core {

// Every refusal and failure of the plugin kernel. what() is the fixed English sentence hosts show and log.
class KernelCoreError : public std::exception {
 public:
  enum class Kind {
    providerAlreadyRegistered,
    providerNotRegistered,
    providerNotFound,
    pluginAlreadyRegistered,
    pluginNotFound,
    pluginDependencyMissing,
    pluginDependencyCycle,
    invalidLifecycleOperation,
    asyncLifecycleRequired,
    pluginRequired,
    pluginDependencyDisabled,
    lifecycleTimeout,
    pluginLifecycleFailed,
    contributionOwnerUnavailable,
  };

  // `type` is a service type's qualified name (ServiceType::name).
  static KernelCoreError providerAlreadyRegistered(std::string type);
  static KernelCoreError providerNotRegistered(std::string type);
  static KernelCoreError providerNotFound(std::string type);
  static KernelCoreError pluginAlreadyRegistered(std::string id);
  static KernelCoreError pluginNotFound(std::string id);
  static KernelCoreError pluginDependencyMissing(std::string pluginID, std::string dependency);
  static KernelCoreError pluginDependencyCycle(std::vector<std::string> ids);
  static KernelCoreError invalidLifecycleOperation(std::string operation, KernelLifecycleState state);
  static KernelCoreError asyncLifecycleRequired(std::string pluginID);
  static KernelCoreError pluginRequired(std::string id);
  static KernelCoreError pluginDependencyDisabled(std::string pluginID, std::string dependency);
  static KernelCoreError lifecycleTimeout(std::string pluginID, std::string phase);
  static KernelCoreError pluginLifecycleFailed(std::string pluginID, std::string phase, std::exception_ptr underlying);
  static KernelCoreError contributionOwnerUnavailable();

  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return description_.c_str(); }
  const std::string& description() const noexcept { return description_; }

  // Associated values; those a case does not carry are empty.
  const std::string& type() const noexcept { return type_; }
  const std::string& id() const noexcept { return id_; }  // pluginAlreadyRegistered, pluginNotFound, pluginRequired
  const std::string& pluginID() const noexcept { return id_; }  // the cases labelled pluginID
  const std::string& dependency() const noexcept { return dependency_; }
  const std::vector<std::string>& ids() const noexcept { return ids_; }
  const std::string& operation() const noexcept { return operation_; }
  std::optional<KernelLifecycleState> state() const noexcept { return state_; }
  const std::string& phase() const noexcept { return phase_; }
  const std::exception_ptr& underlying() const noexcept { return underlying_; }

  struct LifecycleFailure {
    std::string pluginID;
    std::string phase;
    std::exception_ptr underlying;
  };
  // The three values of a pluginLifecycleFailed error; none for every other case.
  std::optional<LifecycleFailure> lifecycleFailure() const;
  // The same for any error: none unless it is a KernelCoreError of case pluginLifecycleFailed.
  static std::optional<LifecycleFailure> lifecycleFailure(const std::exception_ptr& error);

 private:
  explicit KernelCoreError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string description_;
  std::string type_;
  std::string id_;
  std::string dependency_;
  std::vector<std::string> ids_;
  std::string operation_;
  std::optional<KernelLifecycleState> state_;
  std::string phase_;
  std::exception_ptr underlying_;
};

// The text a failure is shown with: what() of a standard exception (KernelCoreError included) or of a
// cancellation, otherwise a generic sentence.
std::string errorDescription(const std::exception_ptr& error);

}  // namespace kivo::kernel_core
