/*
 * Carries a failure of the local provider as one exception type: a kind to branch on, a payload
 * and, for a refused tool call, the structured rejection. New errors are made through the static
 * factories, as the constructor taking these parts is private, and each factory fills in the parts
 * its kind needs.
 */
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "KitLocalLM/GenerationEvent.hpp"

namespace kivo::plugin_llm_provider_mlx {

// The error of the local provider; what() is its fixed user-facing text.
class MLXProviderError : public std::runtime_error {
 public:
  // Selects the text built at construction; a new kind needs its own case in the describe()
  // switch, or what() comes out empty.
  enum class Kind {
    modelNotAvailable,
    invalidModelID,
    downloadFailed,
    loadFailed,
    generationFailed,
    modelInUse,
    rejectedToolCall,
    unsupportedPlatform,
    emptyPrompt,
  };

  static MLXProviderError modelNotAvailable(std::string id) { return {Kind::modelNotAvailable, std::move(id)}; }
  static MLXProviderError invalidModelID(std::string id) { return {Kind::invalidModelID, std::move(id)}; }
  static MLXProviderError downloadFailed(std::string message) { return {Kind::downloadFailed, std::move(message)}; }
  static MLXProviderError loadFailed(std::string message) { return {Kind::loadFailed, std::move(message)}; }
  static MLXProviderError generationFailed(std::string message) { return {Kind::generationFailed, std::move(message)}; }
  static MLXProviderError modelInUse(std::string id) { return {Kind::modelInUse, std::move(id)}; }
  // Leaves the payload empty and keeps the whole rejection, so a catcher can read its reason, name
  // and detail without parsing what().
  static MLXProviderError rejectedToolCall(kit_local_lm::RejectedToolCall rejection);
  static MLXProviderError unsupportedPlatform() { return {Kind::unsupportedPlatform, {}}; }
  static MLXProviderError emptyPrompt() { return {Kind::emptyPrompt, {}}; }

  Kind kind() const noexcept { return kind_; }
  // The model id or message of the case; empty for the others.
  const std::string& payload() const noexcept { return payload_; }
  // Set for rejectedToolCall, empty for the other factories.
  const std::optional<kit_local_lm::RejectedToolCall>& rejection() const noexcept { return rejection_; }

 private:
  MLXProviderError(Kind kind, std::string payload, std::optional<kit_local_lm::RejectedToolCall> rejection = {});

  Kind kind_;
  std::string payload_;
  std::optional<kit_local_lm::RejectedToolCall> rejection_;
};

}  // namespace kivo::plugin_llm_provider_mlx
