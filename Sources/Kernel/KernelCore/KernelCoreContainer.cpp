#include "KernelCore/KernelCoreContainer.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Platform/Log/Logger.hpp"

namespace kivo::kernel_core {
namespace {

using platform::log::pub;

const platform::log::Logger& kernelLog() {
  static const platform::log::Logger logger("com.vorlane.kernel", "kernel.core");
  return logger;
}

}  // namespace

// --- Owner context -------------------------------------------------------------------------------

void KernelCoreContainer::runOwned(const std::string& id, const std::function<void()>& callback) {
  activePluginID_ = id;
  try {
    callback();
  } catch (...) {
    activePluginID_.reset();
    throw;
  }
  activePluginID_.reset();
}

// --- Plugin table --------------------------------------------------------------------------------

void KernelCoreContainer::registerPlugin(PluginPtr plugin) {
  const std::string id = plugin->id();
  if (plugins_.contains(id)) throw KernelCoreError::pluginAlreadyRegistered(id);
  plugins_.emplace(id, plugin);
  const auto policy = plugin->metadata().policy;
  const auto stored = allowsUserOverride(policy) ? persistedEnabledState(id) : std::nullopt;
  pluginEnabledStates_[id] = stored.value_or(isEnabledByDefault(policy));
  try {
    runOwned(id, [&] { plugin->onRegister(*this); });
  } catch (...) {
    detach(id);
    throw;
  }
}

KernelCoreContainer::PluginPtr KernelCoreContainer::plugin(const std::string& id) const {
  const auto it = plugins_.find(id);
  return it == plugins_.end() ? nullptr : it->second;
}

bool KernelCoreContainer::hasPlugin(const std::string& id) const { return plugins_.contains(id); }

std::vector<std::string> KernelCoreContainer::allPluginIDs() const {
  std::vector<std::string> ids;
  ids.reserve(plugins_.size());
  for (const auto& id : pluginStartOrder_) {
    if (plugins_.contains(id)) ids.push_back(id);
  }
  const auto started = ids.size();
  for (const auto& [id, entry] : plugins_) {
    if (!isInStartOrder(id)) ids.push_back(id);
  }
  std::sort(ids.begin() + static_cast<std::ptrdiff_t>(started), ids.end());
  return ids;
}

KernelCoreContainer::PluginList KernelCoreContainer::allPlugins() const {
  PluginList result;
  for (const auto& id : allPluginIDs()) result.push_back(plugins_.at(id));
  return result;
}

bool KernelCoreContainer::isPluginEnabled(const std::string& id) const {
  const auto it = pluginEnabledStates_.find(id);
  return it != pluginEnabledStates_.end() && it->second;
}

std::optional<bool> KernelCoreContainer::persistedEnabledState(const std::string& id) const {
  if (!stateStore_) return std::nullopt;
  if (auto stored = stateStore_->enabledOverride(id)) return stored;
  if (const auto alias = legacyPluginIDAliases_.find(id); alias != legacyPluginIDAliases_.end()) {
    return stateStore_->enabledOverride(alias->second);
  }
  return std::nullopt;
}

void KernelCoreContainer::persistEnabledState(bool enabled, const std::string& id) {
  if (!stateStore_) return;
  // The store contract reports no failure; one that throws anyway must not undo a state change
  // that already happened, so its failure is logged here rather than passed on.
  const auto save = [&](const std::string& key) {
    try {
      stateStore_->setEnabledOverride(enabled, key);
    } catch (...) {
      kernelLog().error("[KernelCore] Failed to save enabled override of plugin '", pub(key),
                        "': ", pub(errorDescription(std::current_exception())));
    }
  };
  save(id);
  if (const auto alias = legacyPluginIDAliases_.find(id);
      alias != legacyPluginIDAliases_.end() && alias->second != id) {
    save(alias->second);
  }
}

void KernelCoreContainer::unregisterPlugin(const std::string& id) {
  if (const auto found = plugin(id)) {
    try {
      runOwned(id, [&] { found->onUnregister(*this); });
    } catch (...) {
      // Immediate removal never fails.
    }
  }
  detach(id);
}

void KernelCoreContainer::checkNoDependents(const std::string& id, const std::string& operation,
                                            bool enabledOnly) const {
  for (const auto& [otherID, other] : plugins_) {
    if (otherID == id || (enabledOnly && !isPluginEnabled(otherID))) continue;
    const auto dependencies = other->dependencies();
    if (std::find(dependencies.begin(), dependencies.end(), id) != dependencies.end()) {
      throw KernelCoreError::invalidLifecycleOperation(operation + " '" + id + "' required by '" + otherID + "'",
                                                       lifecycleState_);
    }
  }
}

void KernelCoreContainer::detach(const std::string& id) {
  cancelContributions(id);
  removeProviders(id);
  plugins_.erase(id);
  pluginEnabledStates_.erase(id);
  eraseFromStartOrder(id);
}

void KernelCoreContainer::eraseFromStartOrder(const std::string& id) { std::erase(pluginStartOrder_, id); }

bool KernelCoreContainer::isInStartOrder(const std::string& id) const {
  return std::find(pluginStartOrder_.begin(), pluginStartOrder_.end(), id) != pluginStartOrder_.end();
}

// --- Service registry ----------------------------------------------------------------------------

void KernelCoreContainer::registerProvider(const std::type_info& type, std::shared_ptr<void> service) {
  const std::type_index identity(type);
  if (providers_.contains(identity))
    throw KernelCoreError::providerAlreadyRegistered(ServiceType::qualifiedTypeName(type));
  providers_.emplace(identity, std::move(service));
  if (activePluginID_) providerOwners_[identity] = *activePluginID_;
}

void KernelCoreContainer::registerHostProvider(const std::type_info& type, std::shared_ptr<void> service) {
  const std::type_index identity(type);
  if (providers_.contains(identity))
    throw KernelCoreError::providerAlreadyRegistered(ServiceType::qualifiedTypeName(type));
  providers_.emplace(identity, std::move(service));
  providerOwners_.erase(identity);
}

std::shared_ptr<void> KernelCoreContainer::resolveProvider(const std::type_info& type) const {
  if (const auto it = providers_.find(std::type_index(type)); it != providers_.end()) return it->second;
  if (activePluginID_ && activePluginLifecyclePhase_ == KernelPluginLifecyclePhase::boot) {
    kernelLog().error("[KernelCore] Plugin '", pub(*activePluginID_), "' could not resolve provider '",
                      pub(ServiceType::qualifiedTypeName(type)), "' during onBoot");
  }
  return nullptr;
}

std::shared_ptr<void> KernelCoreContainer::requireProvider(const std::type_info& type) const {
  if (auto service = resolveProvider(type)) return service;
  throw KernelCoreError::providerNotFound(ServiceType::qualifiedTypeName(type));
}

bool KernelCoreContainer::hasProvider(const std::type_info& type) const {
  return providers_.contains(std::type_index(type));
}

void KernelCoreContainer::unregisterProvider(const std::type_info& type) { forgetProvider(std::type_index(type)); }

std::optional<std::string> KernelCoreContainer::providerOwner(const std::type_info& type) const {
  const auto it = providerOwners_.find(std::type_index(type));
  if (it == providerOwners_.end()) return std::nullopt;
  return it->second;
}

bool KernelCoreContainer::isProvider(const std::type_info& type, const std::string& ownedBy) const {
  const auto it = providerOwners_.find(std::type_index(type));
  return it != providerOwners_.end() && it->second == ownedBy;
}

void KernelCoreContainer::removeProviders(const std::string& ownedBy) {
  std::vector<std::type_index> owned;
  for (const auto& [identity, owner] : providerOwners_) {
    if (owner == ownedBy) owned.push_back(identity);
  }
  for (const auto& identity : owned) forgetProvider(identity);
}

void KernelCoreContainer::forgetProvider(std::type_index identity) {
  providers_.erase(identity);
  providerOwners_.erase(identity);
}

// --- Contribution registry -----------------------------------------------------------------------

std::shared_ptr<PluginContributionToken> KernelCoreContainer::addContribution(
    std::optional<std::string> ownerPluginID, PluginContributionToken::Cleanup cleanup) {
  std::optional<std::string> owner = ownerPluginID ? std::move(ownerPluginID) : activePluginID_;
  if (!owner || (!plugins_.contains(*owner) && owner != activePluginID_)) {
    throw KernelCoreError::contributionOwnerUnavailable();
  }
  auto token = std::make_shared<PluginContributionToken>(*owner, std::move(cleanup));
  contributionTokens_[*owner].push_back(token);
  return token;
}

void KernelCoreContainer::cancelContributions(const std::string& ownerPluginID) {
  auto node = contributionTokens_.extract(ownerPluginID);
  if (node.empty()) return;
  auto& tokens = node.mapped();
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) (*it)->cancel();
}

std::size_t KernelCoreContainer::activeContributionCount(const std::string& ownerPluginID) const {
  const auto it = contributionTokens_.find(ownerPluginID);
  if (it == contributionTokens_.end()) return 0;
  return static_cast<std::size_t>(
      std::count_if(it->second.begin(), it->second.end(), [](const auto& token) { return token->isActive(); }));
}

}  // namespace kivo::kernel_core
