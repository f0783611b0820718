/*
 * Turns a change of provider or model into one system message for the message service to insert.
 * record first drops transitions that carry no news, then keeps the ids as metadata and writes a
 * readable sentence from the parts that label trims and joins. The sentence is localized when the
 * row is built, so its text stays in the language of that moment, while the metadata holds the
 * values as they were passed in.
 */
#include "PluginModelSelector/ModelSwitchTimelineRecorder.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginModelSelector/ModelSelectorLocalization.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"

namespace kivo::plugin_model_selector {

using localization_kit::KivoLocalization;
using provider_message::MessageTimelineEvent;

// A missing part and a blank one count the same after trimming: " openai " with "  " gives
// "openai", and two blanks give none, which lets the caller pick its own fallback.
std::optional<std::string> ModelSwitchTimelineRecorder::label(const std::optional<std::string>& providerID,
                                                              const std::optional<std::string>& modelName) {
  const auto provider = providerID ? platform::unicode::trimWhitespaceAndNewlines(*providerID) : std::string();
  const auto model = modelName ? platform::unicode::trimWhitespaceAndNewlines(*modelName) : std::string();
  if (!provider.empty() && !model.empty()) return provider + " · " + model;
  if (!provider.empty()) return provider;
  if (!model.empty()) return model;
  return std::nullopt;
}

void ModelSwitchTimelineRecorder::record(const platform::foundation::UUID& conversationID,
                                         const Transition& transition) const {
  if (!messages_) return;
  // One target side is enough to go on; a switch that names just a provider still gets its row.
  if (!transition.toProviderID && !transition.toModelName) return;
  // Compares the raw values of both sides, before any trimming, so choosing the current model
  // again adds no row.
  if (transition.fromProviderID == transition.toProviderID && transition.fromModelName == transition.toModelName) {
    return;
  }

  provider_message::MessageMetadata metadata{{std::string(MessageTimelineEvent::metadataKey),
                                              std::string(MessageTimelineEvent::modelSwitched)}};
  // Absent and empty values leave their key out altogether, so a reader of the metadata has to
  // expect any of the four keys to be missing.
  const auto put = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value && !value->empty()) metadata.emplace(std::string(key), *value);
  };
  put(MessageTimelineEvent::modelSwitchedFromProviderIDKey, transition.fromProviderID);
  put(MessageTimelineEvent::modelSwitchedFromModelNameKey, transition.fromModelName);
  put(MessageTimelineEvent::modelSwitchedToProviderIDKey, transition.toProviderID);
  put(MessageTimelineEvent::modelSwitchedToModelNameKey, transition.toModelName);

  // The fallback covers a target whose parts are present but blank, which the checks above let
  // through.
  const auto target = label(transition.toProviderID, transition.toModelName)
                          .value_or(modelSelectorLocalized("Unknown model"));
  const auto source = label(transition.fromProviderID, transition.fromModelName);
  // With no usable source, as on a first choice, the shorter sentence avoids an empty "from" part.
  const auto content =
      source ? KivoLocalization::fillingPlaceholders(modelSelectorLocalized("Switched from %@ to %@"), {*source, target})
             : KivoLocalization::fillingPlaceholders(modelSelectorLocalized("Switched to %@"), {target});

  provider_message::Message message;
  message.id = platform::foundation::UUID::random();
  message.conversationID = conversationID;
  message.role = provider_message::MessageRole::system;
  message.content = content;
  message.createdAt = platform::foundation::Date::now();
  message.metadata = std::move(metadata);
  message.renderKind = std::string(MessageTimelineEvent::modelSwitchedRenderKind);
  message.preferredRendererID = rendererID;
  messages_->insertMessage(std::move(message), conversationID);
}

}  // namespace kivo::plugin_model_selector
