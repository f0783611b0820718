#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KitLLM/Records/LLMProviderAPIFormat.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "PluginLLMProviderSettings/CustomCloudProviderForm.hpp"

namespace kivo::plugin_llm_provider_settings {

// The state of the sheet that adds a user-defined cloud provider (no configuration) or edits one:
// the form, and the message of the last refused save. Every refusal comes from the store; the
// sheet closes when a save succeeds. Main actor.
class CustomCloudProviderEditor : public ui_core::ObservableObject {
 public:
  CustomCloudProviderEditor(std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store,
                            std::optional<plugin_llm_manager::UserDefinedCloudProviderConfiguration> existing);

  const std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore>& store() const noexcept { return store_; }
  const std::optional<plugin_llm_manager::UserDefinedCloudProviderConfiguration>& existingConfiguration()
      const noexcept {
    return existing_;
  }
  const CustomCloudProviderForm& form() const noexcept { return form_; }
  void setForm(CustomCloudProviderForm form) { publish(form_, std::move(form)); }
  const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }

  // "编辑云端供应商" when editing, "添加云端供应商" when adding.
  std::string title() const;
  // Only a blank name keeps the save button disabled.
  bool canSave() const;
  // Stores the form's configuration (the existing id when editing): true when the sheet may close;
  // false with the store's message in `errorMessage`, the form kept.
  bool save();

  // "OpenAI 兼容", "Anthropic 兼容", "OpenAI Responses" (the last the same in every locale).
  static std::string apiFormatLabel(kit_llm::LLMProviderAPIFormat format);

 private:
  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store_;
  std::optional<plugin_llm_manager::UserDefinedCloudProviderConfiguration> existing_;
  CustomCloudProviderForm form_;
  std::optional<std::string> errorMessage_;
};

}  // namespace kivo::plugin_llm_provider_settings
