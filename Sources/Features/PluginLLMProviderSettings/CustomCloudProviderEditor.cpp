/*
 * Connects the provider form to the store: the form is filled from the configuration being edited,
 * and save turns it back into one and hands it over. Whether a configuration was given decides the
 * title and which id is saved.
 */
#include "PluginLLMProviderSettings/CustomCloudProviderEditor.hpp"

#include <exception>

#include "Platform/Unicode/Whitespace.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsLocalization.hpp"

namespace kivo::plugin_llm_provider_settings {

// The form reads the member `existing_`, since the parameter has been moved from by then. This
// relies on `existing_` being declared before `form_`.
CustomCloudProviderEditor::CustomCloudProviderEditor(
    std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store,
    std::optional<plugin_llm_manager::UserDefinedCloudProviderConfiguration> existing)
    : store_(std::move(store)),
      existing_(std::move(existing)),
      form_(existing_ ? CustomCloudProviderForm(*existing_) : CustomCloudProviderForm()) {}

std::string CustomCloudProviderEditor::title() const {
  return providerSettingsLocalized(existing_ ? "编辑云端供应商" : "添加云端供应商");
}

bool CustomCloudProviderEditor::canSave() const {
  return !platform::unicode::trimWhitespaceAndNewlines(form_.displayName).empty();
}

bool CustomCloudProviderEditor::save() {
  try {
    // Building the configuration is inside the try as well, so its exceptions also end up as the
    // message.
    store_->save(form_.makeConfiguration(existing_));
  } catch (const std::exception& error) {
    publish(errorMessage_, std::string(error.what()));
    return false;
  }
  return true;
}

std::string CustomCloudProviderEditor::apiFormatLabel(kit_llm::LLMProviderAPIFormat format) {
  switch (format) {
    case kit_llm::LLMProviderAPIFormat::anthropic:
      return providerSettingsLocalized("Anthropic 兼容");
    case kit_llm::LLMProviderAPIFormat::responses:
      return "OpenAI Responses";
    case kit_llm::LLMProviderAPIFormat::openAI:
      break;
  }
  return providerSettingsLocalized("OpenAI 兼容");
}

}  // namespace kivo::plugin_llm_provider_settings
