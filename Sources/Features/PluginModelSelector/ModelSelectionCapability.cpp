/*
 * Answers which model is in effect and applies a new choice, either to the selected conversation
 * or to the LLM manager. The string getters all go through effectiveModelID, so they follow one
 * fallback rule. Both ways of choosing end in selectModel, which checks the route, switches, and
 * then records the change in the conversation's timeline if it took hold.
 */
#include "PluginModelSelector/ModelSelectionCapability.hpp"

namespace kivo::plugin_model_selector {

using kit_llm::LLMModelID;

std::optional<platform::foundation::UUID> ModelSelectionCapabilityAdapter::selectedConversationID() const {
  return conversations_ ? conversations_->selectedConversationID() : std::nullopt;
}

std::optional<LLMModelID> ModelSelectionCapabilityAdapter::effectiveModelID() const {
  if (const auto conversation = selectedConversationID()) {
    if (const auto stored = conversations_->modelID(*conversation)) {
      // A stored id that no longer decodes or has no route is passed over, and the manager's
      // selection below applies instead.
      if (auto id = LLMModelID::fromRawValue(*stored); id && llmManager_->hasRoute(*id)) return id;
    }
  }
  return llmManager_->selectedModelID();
}

std::optional<std::string> ModelSelectionCapabilityAdapter::selectedModelID() const {
  const auto id = effectiveModelID();
  if (!id) return std::nullopt;
  return id->rawValue();
}

std::optional<std::string> ModelSelectionCapabilityAdapter::selectedProviderID() const {
  const auto id = effectiveModelID();
  if (!id) return std::nullopt;
  return id->providerID();
}

std::optional<std::string> ModelSelectionCapabilityAdapter::selectedModel() const {
  const auto id = effectiveModelID();
  if (!id) return std::nullopt;
  return id->modelID();
}

void ModelSelectionCapabilityAdapter::select(const std::string& providerID, const std::string& model) {
  if (const auto id = llmManager_->resolveModelID(providerID, model)) selectModel(id->rawValue());
}

void ModelSelectionCapabilityAdapter::selectModel(const std::string& rawModelID) {
  const auto chosen = LLMModelID::fromRawValue(rawModelID);
  if (!chosen || !llmManager_->hasRoute(*chosen)) return;
  // Must be read before the switch; afterwards effectiveModelID would already give the new model
  // and the transition would lose its starting point.
  const auto previous = effectiveModelID();
  const auto conversation = selectedConversationID();
  if (conversation) {
    conversations_->selectModel(chosen->rawValue(), *conversation);
  } else {
    llmManager_->select(*chosen, provider_llm_manager::ModelSelectionReason::userSelected);
  }

  if (!timelineRecorder_ || !conversation) return;
  const auto now = effectiveModelID();
  // Reads the model back, so that a switch the conversation did not take on leaves no timeline
  // entry.
  if (!now || now->rawValue() != chosen->rawValue()) return;
  ModelSwitchTimelineRecorder::Transition transition;
  if (previous) {
    transition.fromProviderID = previous->providerID();
    transition.fromModelName = previous->modelID();
  }
  transition.toProviderID = chosen->providerID();
  transition.toModelName = chosen->modelID();
  timelineRecorder_->record(*conversation, transition);
}

std::shared_ptr<provider_conversation::ConversationObserverHandle> ModelSelectionCapabilityAdapter::observeConversations(
    provider_conversation::ConversationManaging::EventCallback callback) {
  if (!conversations_) return std::make_shared<provider_conversation::NoopConversationObserverHandle>();
  return conversations_->addConversationObserver(std::move(callback));
}

}  // namespace kivo::plugin_model_selector
