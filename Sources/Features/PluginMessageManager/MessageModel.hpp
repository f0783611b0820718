#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Persistence/ModelContext.hpp"
#include "Platform/Persistence/RowBatch.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::plugin_message_manager {

// The stored record of one chat message: one row of table ZMESSAGEMODEL in "messages.sqlite", one
// column per field ("Z" + the field name in upper case). Every field holds one Message field
// converted only in form: identifiers as upper-case UUID text, the role as its raw value, times as
// seconds since 1970, the metadata as a compact JSON object of texts and the tool calls as the JSON
// text of the optional list ("null" without a list). `redactedThinkingData` and `imageAttachments`
// are never stored. The store's SQL reads these columns directly, so their names and forms are fixed.
struct MessageModel {
  std::int64_t primaryKey = 0;  // the row's key; 0 until stored

  std::string id;
  std::string conversationId;
  std::optional<std::string> turnId;
  std::string role;
  std::string content;
  double createdAt = 0;
  std::optional<std::string> providerId;
  std::optional<std::string> modelName;
  bool isError = false;
  std::optional<std::string> rawErrorDetail;
  std::optional<std::int64_t> httpStatusCode;
  std::optional<std::string> httpBody;
  std::optional<std::string> renderKind;
  std::optional<std::string> preferredRendererId;
  std::optional<std::string> toolCallId;
  std::optional<std::string> reasoningContent;
  std::optional<std::string> thinkingSignature;
  std::optional<std::string> metadataJson;
  std::optional<std::string> toolCallsJson;
  std::optional<std::int64_t> inputTokenCount;
  std::optional<std::int64_t> outputTokenCount;
  std::optional<std::int64_t> cachedInputTokenCount;
  std::optional<std::int64_t> cacheWriteInputTokenCount;
  std::optional<std::int64_t> cacheTotalInputTokenCount;
  std::optional<std::string> responseId;
  std::optional<std::string> requestId;
  std::optional<std::string> rawResponseJson;
  std::optional<std::string> rawStreamEventsJson;
  std::optional<std::string> stopReason;
  std::optional<double> latencyMs;
  std::optional<double> timeToFirstTokenMs;
  std::optional<double> streamingDurationMs;

  // init(message:): a new record, not stored. Tool calls are kept without their results; a JSON
  // encoding that fails (text that is not UTF-8) leaves its field absent.
  static MessageModel fromMessage(const provider_message::Message& message);

  // The record as a message; none when `id` or `conversationId` is not UUID text or `role` is not
  // exactly a raw value. Unreadable metadata reads as empty, unreadable tool calls (and "null") as
  // absent, a `turnId` that is not UUID text as no turn.
  std::optional<provider_message::Message> toMessage() const;

  // The metadata as the compact JSON object the record keeps; none when it cannot be encoded.
  static std::optional<std::string> encodeMetadata(const provider_message::MessageMetadata& metadata);
  // The JSON text of a tool-call list as given (results included); none when it cannot be encoded.
  static std::optional<std::string> encodeToolCalls(
      const std::optional<std::vector<provider_message::MessageToolCall>>& calls);
  // A stored tool-call text read back; none for "null" or text that is not a list of tool calls.
  static std::optional<std::vector<provider_message::MessageToolCall>> decodeToolCalls(std::string_view text);

  // Persistence: the entity (32 attributes in field order, no defaults), the schema of version 1.0.0
  // holding it and the indexes of its table, a row read back (init(backingData:)) and the values to insert.
  static const platform::persistence::EntitySchema& entity();
  static platform::persistence::Schema schema();
  static MessageModel fromRecord(const platform::persistence::Record& record);
  // A history is read in two fetches of one state of the file (`ModelContext::fetchEach`), each row
  // copied out as it comes and made into its message as `fromRecord(row).toMessage()` reads it,
  // without the record and the model between: `rowAttributes()` of every row, then
  // `detailAttributes()` of the rows `carriesDetails()` matches (the provider, the model, errors,
  // rendering, reasoning, usage and response fields, which user and tool rows leave null), so that
  // those rows do not pay for reading 22 null columns.
  static const std::vector<std::string>& rowAttributes();
  static const std::vector<std::string>& detailAttributes();
  // The rows with any detail attribute not null; the store keeps an index of them.
  static const platform::persistence::Predicate& carriesDetails();
  // A row of a fetch of `rowAttributes()` read into a new `message`, whose details stay none; false
  // where `toMessage()` gives none, `message` then partly written. A row whose conversation is the
  // text `conversationText` (the fetch's own, of `conversationID`) is given that id unparsed.
  static bool readMessage(const platform::persistence::RowBatch::Row& row, provider_message::Message& message,
                          const platform::foundation::UUID& conversationID, std::string_view conversationText);
  // A row of a fetch of `detailAttributes()` read into the message its row gave.
  static void readDetails(const platform::persistence::Statement& row, provider_message::Message& message);
  std::vector<platform::persistence::Value> values() const;

  static std::vector<MessageModel> fetch(platform::persistence::ModelContext& context,
                                         const platform::persistence::FetchDescriptor& descriptor = {});
  void insert(platform::persistence::ModelContext& context) const;
  // Writes the given fields of the stored row `primaryKey` (attribute name → value).
  void update(platform::persistence::ModelContext& context,
              const std::vector<std::pair<std::string, platform::persistence::Value>>& changes) const;
};

}  // namespace kivo::plugin_message_manager
