#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace kivo::plugin_model_selector {

// Writes the system row of a model switch into the conversation's timeline: "Switched from
// anthropic · claude-sonnet to deepseek · deepseek-chat", with the kind "model-switched", the
// renderer "core-model-switched" and the four sides of the switch in its metadata. Main actor.
class ModelSwitchTimelineRecorder {
 public:
  static constexpr const char* rendererID = "core-model-switched";

  struct Transition {
    std::optional<std::string> fromProviderID;
    std::optional<std::string> fromModelName;
    std::optional<std::string> toProviderID;
    std::optional<std::string> toModelName;

    friend bool operator==(const Transition&, const Transition&) = default;
  };

  explicit ModelSwitchTimelineRecorder(std::shared_ptr<provider_message::MessageManaging> messages)
      : messages_(std::move(messages)) {}

  // Appends one row, unless there is no message service, no target, or nothing changed.
  void record(const platform::foundation::UUID& conversationID, const Transition& transition) const;
  // "provider · model" of the trimmed parts, the one present part alone, or none.
  static std::optional<std::string> label(const std::optional<std::string>& providerID,
                                          const std::optional<std::string>& modelName);

 private:
  std::shared_ptr<provider_message::MessageManaging> messages_;
};

}  // namespace kivo::plugin_model_selector
