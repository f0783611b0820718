/*
 * Converts plugin metadata, its permissions and its three enumerations to and from text and JSON.
 * One constant table per enumeration pairs values with texts, and both directions search that same
 * table, so a text written from a listed value reads back as that value. The plain text lookups
 * answer an unknown text with none, while JSON decoding goes through decodeEnum, which turns that
 * none into an exception naming the key.
 */
#include "KernelCore/PluginMetadata.hpp"

#include <array>
#include <utility>

#include "Platform/Json/Json.hpp"

namespace kivo::kernel_core {
namespace {

// The array size must equal the number of rows. A spare row would be value-initialized to the
// first enumerator with an empty name, here {core, ""}, and the empty text would then decode as
// core. The same holds for the two tables below.
constexpr std::array<std::pair<PluginCategory, std::string_view>, 10> kCategoryNames{{
    {PluginCategory::core, "core"},
    {PluginCategory::chat, "chat"},
    {PluginCategory::llm, "llm"},
    {PluginCategory::editor, "editor"},
    {PluginCategory::project, "project"},
    {PluginCategory::feature, "feature"},
    {PluginCategory::system, "system"},
    {PluginCategory::design, "design"},
    {PluginCategory::integration, "integration"},
    {PluginCategory::general, "general"},
}};

constexpr std::array<std::pair<PluginStage, std::string_view>, 4> kStageNames{{
    {PluginStage::experimental, "experimental"},
    {PluginStage::preview, "preview"},
    {PluginStage::stable, "stable"},
    {PluginStage::deprecated, "deprecated"},
}};

constexpr std::array<std::pair<PluginEnablePolicy, std::string_view>, 5> kPolicyNames{{
    {PluginEnablePolicy::required, "required"},
    {PluginEnablePolicy::alwaysOn, "alwaysOn"},
    {PluginEnablePolicy::enabledByDefault, "enabledByDefault"},
    {PluginEnablePolicy::disabledByDefault, "disabledByDefault"},
    {PluginEnablePolicy::disabled, "disabled"},
}};

// Gives an empty view for a value without a row. The returned view points at a string literal, so
// it stays valid for the whole run.
template <class Enum, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value) noexcept {
  for (const auto& [candidate, name] : table) {
    if (candidate == value) return name;
  }
  return {};
}

template <class Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, std::string_view>, N>& table,
                            std::string_view text) noexcept {
  for (const auto& [value, name] : table) {
    if (name == text) return value;
  }
  return std::nullopt;
}

// A missing key or a value that is not a string already throws in require, before the table is
// searched. With key "stage" and the text "beta", valueOf gives none and the error reads "beta" is
// not a PluginStage.
template <class Enum, std::size_t N>
Enum decodeEnum(const nlohmann::json& json, const char* key, const char* typeName,
                const std::array<std::pair<Enum, std::string_view>, N>& table) {
  const auto text = platform::json::require<std::string>(json, key);
  if (auto value = valueOf(table, text)) return *value;
  throw platform::json::JsonError(platform::json::JsonError::Kind::invalidValue,
                                  "\"" + text + "\" is not a " + typeName, key);
}

}  // namespace

std::string_view toString(PluginCategory value) noexcept { return nameOf(kCategoryNames, value); }
std::string_view toString(PluginStage value) noexcept { return nameOf(kStageNames, value); }
std::string_view toString(PluginEnablePolicy value) noexcept { return nameOf(kPolicyNames, value); }

std::optional<PluginCategory> pluginCategoryFromString(std::string_view text) noexcept {
  return valueOf(kCategoryNames, text);
}
std::optional<PluginStage> pluginStageFromString(std::string_view text) noexcept { return valueOf(kStageNames, text); }
std::optional<PluginEnablePolicy> pluginEnablePolicyFromString(std::string_view text) noexcept {
  return valueOf(kPolicyNames, text);
}

// Members are initialized in their declaration order, so id is filled before name. By then the
// parameter id has been moved from, which is why the fallback reads this->id; reading the
// parameter, or declaring name ahead of id, would break it.
PluginMetadata::PluginMetadata(std::string id, std::optional<std::string> name, std::string description,
                               std::string version, PluginCategory category, PluginStage stage,
                               PluginEnablePolicy policy, std::vector<PluginPermission> permissions)
    : id(std::move(id)),
      name(name ? std::move(*name) : this->id),
      description(std::move(description)),
      version(std::move(version)),
      category(category),
      stage(stage),
      policy(policy),
      permissions(std::move(permissions)) {}

void to_json(nlohmann::json& json, const PluginPermission& permission) {
  json = nlohmann::json{{"id", permission.id}, {"reason", permission.reason}};
}

// Fields are assigned one after the other, so a throw on "reason" leaves the new id in place.
void from_json(const nlohmann::json& json, PluginPermission& permission) {
  permission.id = platform::json::require<std::string>(json, "id");
  permission.reason = platform::json::require<std::string>(json, "reason");
}

}  // namespace kivo::kernel_core

namespace kc = kivo::kernel_core;

// "name" is required here, so the constructor's fallback to the id never applies to decoded
// metadata. The order in which the arguments are evaluated is unspecified: when several keys are
// bad, which one the error names is not fixed.
kc::PluginMetadata nlohmann::adl_serializer<kc::PluginMetadata>::from_json(const nlohmann::json& json) {
  using kivo::platform::json::require;
  return kc::PluginMetadata(require<std::string>(json, "id"), require<std::string>(json, "name"),
                            require<std::string>(json, "description"), require<std::string>(json, "version"),
                            kc::decodeEnum(json, "category", "PluginCategory", kc::kCategoryNames),
                            kc::decodeEnum(json, "stage", "PluginStage", kc::kStageNames),
                            kc::decodeEnum(json, "policy", "PluginEnablePolicy", kc::kPolicyNames),
                            require<std::vector<kc::PluginPermission>>(json, "permissions"));
}

void nlohmann::adl_serializer<kc::PluginMetadata>::to_json(nlohmann::json& json, const kc::PluginMetadata& metadata) {
  json = nlohmann::json{
      {"id", metadata.id},
      {"name", metadata.name},
      {"description", metadata.description},
      {"version", metadata.version},
      {"category", kc::toString(metadata.category)},
      {"stage", kc::toString(metadata.stage)},
      {"policy", kc::toString(metadata.policy)},
      {"permissions", metadata.permissions},
  };
}

std::size_t std::hash<kc::PluginPermission>::operator()(const kc::PluginPermission& permission) const noexcept {
  const std::size_t first = std::hash<std::string>{}(permission.id);
  const std::size_t second = std::hash<std::string>{}(permission.reason);
  // Shifting the first hash into the mix makes the result depend on which field holds which text,
  // whereas a plain XOR would give every permission with equal id and reason the hash 0. Overflow
  // wraps, as the arithmetic is unsigned.
  return first ^ (second + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}
