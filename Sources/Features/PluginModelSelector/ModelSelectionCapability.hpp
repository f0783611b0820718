#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/UUID.hpp"
#include "PluginModelSelector/ModelSwitchTimelineRecorder.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderToast/ToastProviding.hpp"

namespace kivo::plugin_model_selector {

// The model selector's seam to the two managers: which model is in effect (the selected
// conversation's model while it routes, else the LLM manager's selection) and applying a choice
// to the selected conversation, or to the global selection when none is selected. Main actor.
//
// Names: other parts of the system call selectModel(id) "select(modelID:)".
class ModelSelectionCapability {
 public:
  virtual ~ModelSelectionCapability() = default;

  virtual std::optional<platform::foundation::UUID> selectedConversationID() const = 0;
  virtual std::optional<std::string> selectedProviderID() const = 0;
  virtual std::optional<std::string> selectedModel() const = 0;
  // The effective model as an LLMModelID raw value.
  virtual std::optional<std::string> selectedModelID() const = 0;
  // The effective model itself: the three above in one resolution of its route.
  virtual std::optional<kit_llm::LLMModelID> effectiveModelID() const = 0;
  // selectModel with the resolved model of the pair; nothing when it does not resolve.
  virtual void select(const std::string& providerID, const std::string& model) = 0;
  // A choice as a raw model id; ignored unless it decodes and routes.
  virtual void selectModel(const std::string& rawModelID) = 0;
  // The conversation manager's events; a handle that never fires without one.
  [[nodiscard]] virtual std::shared_ptr<provider_conversation::ConversationObserverHandle> observeConversations(
      provider_conversation::ConversationManaging::EventCallback callback) = 0;
};

// Over the conversation manager (optional), the LLM manager and the timeline recorder (optional).
// Both managers tell their observers inside the call that changes them, so whoever observes them
// has re-read the state when selectModel returns.
class ModelSelectionCapabilityAdapter final : public ModelSelectionCapability {
 public:
  ModelSelectionCapabilityAdapter(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                                  std::shared_ptr<provider_llm_manager::LLMManaging> llmManager,
                                  std::shared_ptr<const ModelSwitchTimelineRecorder> timelineRecorder)
      : conversations_(std::move(conversations)),
        llmManager_(std::move(llmManager)),
        timelineRecorder_(std::move(timelineRecorder)) {}

  std::optional<platform::foundation::UUID> selectedConversationID() const override;
  std::optional<std::string> selectedProviderID() const override;
  std::optional<std::string> selectedModel() const override;
  std::optional<std::string> selectedModelID() const override;
  std::optional<kit_llm::LLMModelID> effectiveModelID() const override;
  void select(const std::string& providerID, const std::string& model) override;
  // The chosen id goes to the selected conversation (the global selection stays) or, without one,
  // to the LLM manager (reason userSelected); a conversation's switch that took effect is recorded
  // in its timeline, from the model in effect before.
  void selectModel(const std::string& rawModelID) override;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> observeConversations(
      provider_conversation::ConversationManaging::EventCallback callback) override;

 private:
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::shared_ptr<provider_llm_manager::LLMManaging> llmManager_;
  std::shared_ptr<const ModelSwitchTimelineRecorder> timelineRecorder_;
};

// The selector's toasts.
class ModelSelectorToastCapability {
 public:
  virtual ~ModelSelectorToastCapability() = default;
  virtual void showToast(const std::string& title, const std::optional<std::string>& detail,
                         provider_toast::KivoToastStyle style) = 0;
};

// Through the toast service with its default duration; nothing without one.
class ModelSelectorToastCapabilityAdapter final : public ModelSelectorToastCapability {
 public:
  explicit ModelSelectorToastCapabilityAdapter(std::shared_ptr<provider_toast::ToastProviding> toast)
      : toast_(std::move(toast)) {}
  void showToast(const std::string& title, const std::optional<std::string>& detail,
                 provider_toast::KivoToastStyle style) override {
    if (toast_) toast_->show(title, detail, style, std::nullopt);
  }

 private:
  std::shared_ptr<provider_toast::ToastProviding> toast_;
};

}  // namespace kivo::plugin_model_selector
