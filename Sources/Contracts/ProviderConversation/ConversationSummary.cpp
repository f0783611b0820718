/*
 * Builds, stores and reads back conversation summaries, keeping provider and model as one encoded
 * text in modelID. That text comes either from a ready modelID or from a separate provider and
 * model name, which both make and decodeJson accept as a second choice. The accessors split it
 * again on demand, so the two parts can't disagree with the stored text. Missing dates are filled
 * from others while a summary is built or read.
 */
#include "ProviderConversation/ConversationSummary.hpp"

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Json/JsonCoding.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_conversation {

namespace {

namespace json = platform::json;
using kit_llm::LLMModelID;
using platform::foundation::Date;
using platform::foundation::UUID;

// Needs both halves: a provider without a model name gives no ID, and so does a pair that
// LLMModelID::make refuses. The summary then simply has no model.
std::optional<std::string> encodedPair(const std::optional<std::string>& providerID,
                                       const std::optional<std::string>& modelName) {
  if (!providerID || !modelName) return std::nullopt;
  const std::optional<LLMModelID> pair = LLMModelID::make(*providerID, *modelName);
  if (!pair) return std::nullopt;
  return pair->rawValue();
}

// Doubles as the validity test for a model ID: an empty result covers both absent text and text
// that doesn't decode.
std::optional<LLMModelID> decodedModel(const std::optional<std::string>& modelID) {
  if (!modelID) return std::nullopt;
  return LLMModelID::fromRawValue(*modelID);
}

template <typename BasicJson>
void encodeJson(BasicJson& value, const ConversationSummary& summary) {
  // Starting from a fresh object drops whatever the value held before. Only the combined modelID
  // is written; the separate providerID and modelName keys are understood on reading alone.
  value = BasicJson::object();
  value["id"] = summary.id;
  json::setOptional(value, "title", summary.title);
  value["preview"] = summary.preview;
  value["createdAt"] = summary.createdAt;
  value["updatedAt"] = summary.updatedAt;
  value["lastMessageAt"] = summary.lastMessageAt;
  json::setOptional(value, "verbosity", summary.verbosity);
  json::setOptional(value, "reasoningEffort", summary.reasoningEffort);
  json::setOptional(value, "language", summary.language);
  json::setOptional(value, "automationLevel", summary.automationLevel);
  json::setOptional(value, "modelID", summary.modelID);
  json::setOptional(value, "projectPath", summary.projectPath);
  json::setOptional(value, "parentConversationID", summary.parentConversationID);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, ConversationSummary& summary) {
  // Fields are gathered in a local and moved out at the end, so an exception halfway leaves the
  // caller's summary as it was.
  ConversationSummary decoded;
  decoded.id = json::require<UUID>(value, "id");
  decoded.title = json::getOptional<std::string>(value, "title");
  decoded.preview = json::getOptional<std::string>(value, "preview").value_or(std::string());
  // The order of these three lines matters, as each date falls back on the one before. With only
  // updatedAt = 20 present, createdAt becomes the current time and lastMessageAt becomes 20. With
  // no dates, all three are equal, because the clock value is taken once and passed down.
  decoded.createdAt = json::getOptional<Date>(value, "createdAt").value_or(Date::now());
  decoded.updatedAt = json::getOptional<Date>(value, "updatedAt").value_or(decoded.createdAt);
  decoded.lastMessageAt = json::getOptional<Date>(value, "lastMessageAt").value_or(decoded.updatedAt);
  decoded.verbosity = json::getOptional<ResponseVerbosity>(value, "verbosity");
  decoded.reasoningEffort = json::getOptional<ReasoningEffort>(value, "reasoningEffort");
  decoded.language = json::getOptional<ConversationLanguage>(value, "language");
  decoded.automationLevel = json::getOptional<AutomationLevel>(value, "automationLevel");
  decoded.projectPath = json::getOptional<std::string>(value, "projectPath");
  decoded.parentConversationID = json::getOptional<UUID>(value, "parentConversationID");
  const std::optional<std::string> modelID = json::getOptional<std::string>(value, "modelID");
  // A modelID that decodes wins over the separate keys. One that doesn't is dropped, and the pair
  // is tried instead; if that fails too, modelID stays empty and reading still succeeds.
  if (decodedModel(modelID)) {
    decoded.modelID = modelID;  // as written, even when not canonically encoded
  } else if (const auto providerID = json::getOptional<std::string>(value, "providerID")) {
    decoded.modelID = encodedPair(providerID, json::getOptional<std::string>(value, "modelName"));
  }
  summary = std::move(decoded);
}

}  // namespace

ConversationSummary ConversationSummary::make(Parameters parameters) {
  ConversationSummary summary;
  summary.id = parameters.id;
  summary.title = std::move(parameters.title);
  summary.preview = std::move(parameters.preview);
  summary.createdAt = parameters.createdAt;
  summary.updatedAt = parameters.updatedAt;
  // Falls back on createdAt, whereas decodeJson falls back on updatedAt: created at 10 and updated
  // at 20 with no message date gives 10 here and 20 there.
  summary.lastMessageAt = parameters.lastMessageAt.value_or(parameters.createdAt);
  summary.verbosity = parameters.verbosity;
  summary.reasoningEffort = parameters.reasoningEffort;
  summary.language = parameters.language;
  summary.automationLevel = parameters.automationLevel;
  // Unlike decodeJson, which keeps the text as found, this stores the decoded model's rawValue.
  // The provider and model name count only when modelID is absent or doesn't decode.
  if (const auto model = decodedModel(parameters.modelID)) {
    summary.modelID = model->rawValue();
  } else {
    summary.modelID = encodedPair(parameters.providerID, parameters.modelName);
  }
  summary.projectPath = std::move(parameters.projectPath);
  summary.parentConversationID = parameters.parentConversationID;
  return summary;
}

std::string ConversationSummary::displayTitle() const {
  // A title of blanks and newlines counts as none, so " \n" shows as "Untitled" while " Plan "
  // shows as "Plan". The stored title is not changed.
  if (title) {
    std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(*title);
    if (!trimmed.empty()) return trimmed;
  }
  return "Untitled";
}

bool ConversationSummary::hasCustomTitle() const {
  // Applies the same trimming test as displayTitle, and the two must agree. Ask this instead of
  // comparing with "Untitled", which a user may have typed as a real title.
  return title && !platform::unicode::trimWhitespaceAndNewlines(*title).empty();
}

std::optional<std::string> ConversationSummary::providerID() const {
  // Decoded anew on each call, so it follows a changed modelID at once. Text that doesn't decode
  // gives no value here and in modelName.
  const auto model = decodedModel(modelID);
  return model ? std::optional<std::string>(model->providerID()) : std::nullopt;
}

std::optional<std::string> ConversationSummary::modelName() const {
  const auto model = decodedModel(modelID);
  // The pair's modelID() is the model half alone, while the summary's modelID field holds provider
  // and model encoded together.
  return model ? std::optional<std::string>(model->modelID()) : std::nullopt;
}

KIVO_JSON_CODING(ConversationSummary)

}  // namespace kivo::provider_conversation
