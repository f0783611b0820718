#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Persistence/ModelContext.hpp"
#include "ProviderConversation/ConversationSummary.hpp"

namespace kivo::plugin_conversation_manager {

// The stored record of one conversation: the content of a ConversationSummary in flat fields
// (identifiers as upper-case UUID text, times as seconds since 1970, settings as their raw codes)
// plus `sortKey`, which orders conversations by last activity, newest first. One row of table
// ZCONVERSATIONMODEL in "conversations.sqlite", one column per field ("Z" + the field in upper case).
//
// Invariant kept by every writer: `sortKey` == makeSortKey(id, lastMessageAt or createdAt); 0
// means the key has not been computed yet.
struct ConversationModel {
  std::int64_t primaryKey = 0;  // the row's key; 0 until stored

  std::string id;
  std::string title;  // empty when the conversation has no title
  std::string preview;
  double createdAt = 0;
  double updatedAt = 0;
  std::optional<double> lastMessageAt;  // absent reads as createdAt
  std::int64_t sortKey = 0;
  std::optional<std::string> verbosityRaw;
  std::optional<std::string> reasoningEffortRaw;
  std::optional<std::string> languageRaw;
  std::optional<std::string> automationLevelRaw;
  std::optional<std::string> modelID;     // an encoded LLM model id
  std::optional<std::string> providerId;  // earlier layout of the model; no writer sets it
  std::optional<std::string> modelName;   // earlier layout of the model; no writer sets it
  std::optional<std::string> projectPath;
  std::optional<std::string> parentConversationID;  // upper-case UUID text; empty text: no parent

  // A row's defaults before it adopts the stored values (absent optionals, key 0).
  ConversationModel() = default;

  // A new record: `lastMessageAt` falls back to `createdAt`, the key is computed, the codes are
  // stored unchecked, `modelID` is kept canonically re-encoded when it decodes and otherwise made
  // from the `providerId` and `modelName` arguments (both non-empty), and those two are never stored.
  ConversationModel(std::string id, std::string title, std::string preview, double createdAt, double updatedAt,
                    std::optional<double> lastMessageAt, std::optional<std::string> verbosityRaw,
                    std::optional<std::string> reasoningEffortRaw, std::optional<std::string> languageRaw,
                    std::optional<std::string> automationLevelRaw, std::optional<std::string> modelID,
                    std::optional<std::string> providerId, std::optional<std::string> modelName,
                    std::optional<std::string> projectPath, std::optional<std::string> parentConversationID);

  // init(summary:): the title trimmed (empty when absent), settings as their codes, `modelID` only
  // when it decodes.
  static ConversationModel fromSummary(const provider_conversation::ConversationSummary& summary);

  // The record as a summary; none when `id` is not UUID text. Codes, model id and parent that do not
  // parse read as absent; a title that is blank reads as no title, any other keeps its blanks.
  std::optional<provider_conversation::ConversationSummary> toSummary() const;

  // The canonical encoding of a model id text; none when it does not decode.
  static std::optional<std::string> canonicalModelID(const std::optional<std::string>& text);
  // A setting's raw code; none without a setting.
  template <class Setting>
  static std::optional<std::string> code(const std::optional<Setting>& setting) {
    if (!setting) return std::nullopt;
    return std::string(provider_conversation::toString(*setting));
  }

  // The model id composed from `providerId` and `modelName`, when both are present and non-empty.
  std::optional<std::string> legacyModelID() const;

  // Milliseconds of `lastMessageAt` (rounded, halves away from zero) shifted left by 20 bits, OR the
  // low 20 bits of the 64-bit FNV-1a hash of the id's UTF-8 bytes. A time that is not finite counts
  // as 0 ms; milliseconds beyond the 64-bit range are clamped to it.
  static std::int64_t makeSortKey(std::string_view id, double lastMessageAt);

  // Persistence: the entity (sixteen attributes in field order; `sortKey` declares default 0), a
  // row read back (init(backingData:)) and the values to insert.
  static const platform::persistence::EntitySchema& entity();
  static platform::persistence::Schema schema();  // version 1.0.0, this entity alone
  static ConversationModel fromRecord(const platform::persistence::Record& record);
  std::vector<platform::persistence::Value> values() const;

  // The records matching the descriptor, read into models.
  static std::vector<ConversationModel> fetch(platform::persistence::ModelContext& context,
                                              const platform::persistence::FetchDescriptor& descriptor = {});
  void insert(platform::persistence::ModelContext& context) const;
  // Writes the given fields of the stored row `primaryKey` (attribute name → value).
  void update(platform::persistence::ModelContext& context,
              const std::vector<std::pair<std::string, platform::persistence::Value>>& changes) const;
};

}  // namespace kivo::plugin_conversation_manager
