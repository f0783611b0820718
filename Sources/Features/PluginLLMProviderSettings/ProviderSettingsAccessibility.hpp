/*
 * Gives the settings views one shared source of stable element identifiers, so the same text need
 * not be repeated elsewhere. All of them start with "kivo.provider-settings.", and the editor's
 * fields and buttons add "custom-provider." to that. The constants are views of string literals
 * and stay valid for the whole run, while the identifier of a provider row is built on request as
 * an owned string.
 */
#pragma once

#include <string>
#include <string_view>

namespace kivo::plugin_llm_provider_settings {

// The fixed accessibility identifiers of the provider settings page, the provider detail view and
// the custom provider editor.
struct ProviderSettingsAccessibility {
  // The struct only groups names; with the constructor deleted, no object of it can be made.
  ProviderSettingsAccessibility() = delete;

  static constexpr std::string_view scopeSwitcher = "kivo.provider-settings.scope-switcher";
  static constexpr std::string_view addProvider = "kivo.provider-settings.add-provider";
  static constexpr std::string_view providerCount = "kivo.provider-settings.provider-count";
  static constexpr std::string_view search = "kivo.provider-settings.search";
  static constexpr std::string_view editProvider = "kivo.provider-settings.edit-provider";
  static constexpr std::string_view copyAPIKey = "kivo.provider-settings.copy-api-key";
  static constexpr std::string_view refreshModels = "kivo.provider-settings.refresh-models";
  static constexpr std::string_view customProviderName = "kivo.provider-settings.custom-provider.name";
  static constexpr std::string_view customProviderDescription = "kivo.provider-settings.custom-provider.description";
  static constexpr std::string_view customProviderWebsite = "kivo.provider-settings.custom-provider.website";
  static constexpr std::string_view customProviderBaseURL = "kivo.provider-settings.custom-provider.base-url";
  static constexpr std::string_view customProviderModels = "kivo.provider-settings.custom-provider.models";
  static constexpr std::string_view customProviderAPIFormat = "kivo.provider-settings.custom-provider.api-format";
  static constexpr std::string_view customProviderSave = "kivo.provider-settings.custom-provider.save";
  static constexpr std::string_view customProviderCancel = "kivo.provider-settings.custom-provider.cancel";
  static constexpr std::string_view customProviderError = "kivo.provider-settings.custom-provider.error";

  // One provider row of the page's list: the prefix immediately followed by the id.
  static std::string provider(std::string_view providerID) {
    // The id is copied into a string first because a literal and a string_view cannot be joined
    // with +. The id "local" gives "kivo.provider-settings.provider.local"; an empty id leaves
    // just the prefix with its final dot.
    return "kivo.provider-settings.provider." + std::string(providerID);
  }
};

}  // namespace kivo::plugin_llm_provider_settings
