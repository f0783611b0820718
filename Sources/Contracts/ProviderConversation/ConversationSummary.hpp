#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "ProviderConversation/AutomationLevel.hpp"
#include "ProviderConversation/ConversationLanguage.hpp"
#include "ProviderConversation/ReasoningEffort.hpp"
#include "ProviderConversation/ResponseVerbosity.hpp"

namespace kivo::provider_conversation {

// One conversation: identity, title, preview, times, its own settings (absent: the manager's
// global value applies), model, project and parent. A plain value; the managers hand out copies.
// `id` is fixed once made. `modelID` is absent or an encoded LLM model id
// ("kivo-model-v1:" + provider + ":" + model, percent-encoded); `make` and the JSON reader keep
// that so, and code that assigns it directly must too.
struct ConversationSummary {
  platform::foundation::UUID id;
  std::optional<std::string> title{};  // absent or blank: untitled
  std::string preview;
  platform::foundation::Date createdAt;
  platform::foundation::Date updatedAt;
  platform::foundation::Date lastMessageAt;
  std::optional<ResponseVerbosity> verbosity{};
  std::optional<ReasoningEffort> reasoningEffort{};
  std::optional<ConversationLanguage> language{};
  std::optional<AutomationLevel> automationLevel{};
  std::optional<std::string> modelID{};
  std::optional<std::string> projectPath{};
  std::optional<platform::foundation::UUID> parentConversationID{};  // present for child conversations

  // The constructor's inputs, in its order. `providerID` and `modelName` are a legacy form of the
  // model, used only when `modelID` is absent or does not decode.
  struct Parameters {
    platform::foundation::UUID id;
    std::optional<std::string> title{};
    std::string preview;
    platform::foundation::Date createdAt;
    platform::foundation::Date updatedAt;
    std::optional<platform::foundation::Date> lastMessageAt{};  // absent: createdAt
    std::optional<ResponseVerbosity> verbosity{};
    std::optional<ReasoningEffort> reasoningEffort{};
    std::optional<ConversationLanguage> language{};
    std::optional<AutomationLevel> automationLevel{};
    std::optional<std::string> modelID{};
    std::optional<std::string> providerID{};
    std::optional<std::string> modelName{};
    std::optional<std::string> projectPath{};
    std::optional<platform::foundation::UUID> parentConversationID{};
  };

  // Stores the parameters; `lastMessageAt` falls back to `createdAt`; a decodable `modelID` is
  // stored re-encoded canonically, an undecodable one is dropped in favour of the legacy pair
  // (both present and non-empty), else no model.
  static ConversationSummary make(Parameters parameters);

  // The title trimmed of white space and line breaks, or "Untitled" when that leaves nothing.
  std::string displayTitle() const;
  // Whether the title is present and not blank.
  bool hasCustomTitle() const;
  // The two parts of `modelID`; both absent without a decodable one.
  std::optional<std::string> providerID() const;
  std::optional<std::string> modelName() const;

  friend bool operator==(const ConversationSummary&, const ConversationSummary&) = default;
};

// JSON keys, in the order written: "id", "title", "preview", "createdAt", "updatedAt",
// "lastMessageAt", "verbosity", "reasoningEffort", "language", "automationLevel", "modelID",
// "projectPath", "parentConversationID" ("id", "preview" and the dates always, the rest only when
// present; settings as raw values). Reading: "id" required; "preview" missing gives ""; "createdAt"
// missing gives the time of reading, "updatedAt" missing gives createdAt, "lastMessageAt" missing
// gives updatedAt; a decodable "modelID" is kept exactly as written, else the legacy
// "providerID" + "modelName" pair (read only, never written) gives the model. A value of the wrong
// kind or a setting token that does not parse fails the whole read.
void to_json(nlohmann::json& value, const ConversationSummary& summary);
void to_json(nlohmann::ordered_json& value, const ConversationSummary& summary);
void from_json(const nlohmann::json& value, ConversationSummary& summary);
void from_json(const nlohmann::ordered_json& value, ConversationSummary& summary);

}  // namespace kivo::provider_conversation
