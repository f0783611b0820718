#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kernel_core {

// The group in which a plugin is listed.
enum class PluginCategory { core, chat, llm, editor, project, feature, system, design, integration, general };

// How mature a plugin is.
enum class PluginStage { experimental, preview, stable, deprecated };

// How a plugin's enabled state is decided when it is registered and whether it may be switched later.
enum class PluginEnablePolicy { required, alwaysOn, enabledByDefault, disabledByDefault, disabled };

// Raw values equal the case names; fromString matches exactly (case-sensitive) or gives none.
std::string_view toString(PluginCategory value) noexcept;
std::string_view toString(PluginStage value) noexcept;
std::string_view toString(PluginEnablePolicy value) noexcept;
std::optional<PluginCategory> pluginCategoryFromString(std::string_view text) noexcept;
std::optional<PluginStage> pluginStageFromString(std::string_view text) noexcept;
std::optional<PluginEnablePolicy> pluginEnablePolicyFromString(std::string_view text) noexcept;

// A stored user override decides the enabled state (enabledByDefault, disabledByDefault).
constexpr bool allowsUserOverride(PluginEnablePolicy policy) noexcept {
  return policy == PluginEnablePolicy::enabledByDefault || policy == PluginEnablePolicy::disabledByDefault;
}

// Enabled when no override decides (required, alwaysOn, enabledByDefault).
constexpr bool isEnabledByDefault(PluginEnablePolicy policy) noexcept {
  return policy == PluginEnablePolicy::required || policy == PluginEnablePolicy::alwaysOn ||
         policy == PluginEnablePolicy::enabledByDefault;
}

// A permission a plugin asks for, with the reason shown to people.
struct PluginPermission {
  std::string id;
  std::string reason;

  bool operator==(const PluginPermission&) const = default;
};

// How a plugin describes itself to the kernel. A plain value: it refers to no plugin and no kernel.
struct PluginMetadata {
  std::string id;
  std::string name;
  std::string description;
  std::string version;
  PluginCategory category;
  PluginStage stage;
  PluginEnablePolicy policy;
  std::vector<PluginPermission> permissions;

  // With no name the id is used as the name; an empty name stays empty.
  PluginMetadata(std::string id, std::optional<std::string> name, std::string description, std::string version,
                 PluginCategory category, PluginStage stage, PluginEnablePolicy policy,
                 std::vector<PluginPermission> permissions);

  bool operator==(const PluginMetadata&) const = default;
};

// Encoded as one object with the keys "id", "name", "description", "version", "category", "stage",
// "policy" and "permissions" (an array of {"id", "reason"}); the enumerations as their raw text.
// Decoding requires every key and throws platform::json::JsonError for a missing key, a value of the
// wrong type or an enumeration text that matches no case.
void to_json(nlohmann::json& json, const PluginPermission& permission);
void from_json(const nlohmann::json& json, PluginPermission& permission);

}  // namespace kivo::kernel_core

// PluginMetadata has no default value, so it is coded through the serializer rather than from_json.
template <>
struct nlohmann::adl_serializer<kivo::kernel_core::PluginMetadata> {
  static kivo::kernel_core::PluginMetadata from_json(const nlohmann::json& json);
  static void to_json(nlohmann::json& json, const kivo::kernel_core::PluginMetadata& metadata);
};

template <>
struct std::hash<kivo::kernel_core::PluginPermission> {
  std::size_t operator()(const kivo::kernel_core::PluginPermission& permission) const noexcept;
};
