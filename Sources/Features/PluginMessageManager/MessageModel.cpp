/*
 * Turns chat messages into flat records and database rows and back. A write goes from Message
 * through `fromMessage` and `values` to an insert, with metadata and tool calls packed as JSON
 * text. A whole record comes back through `fetch`, `fromRecord` and `toMessage`, while a long
 * history skips the record: `readMessage` fills a message from a narrow row and `readDetails` adds
 * the rest. All of these find columns by position, so the attribute order in `entity` binds them
 * together. A bad id, conversation or role loses the message, but unreadable JSON costs only its
 * own field.
 */
#include "PluginMessageManager/MessageModel.hpp"

#include <algorithm>

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::plugin_message_manager {

namespace persistence = platform::persistence;
using persistence::AttributeType;
using persistence::Value;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_message::Message;
using provider_message::MessageMetadata;
using provider_message::MessageToolCall;

namespace {

std::optional<std::int64_t> optionalInteger(const Value& value) { return value.integer(); }
std::optional<double> optionalReal(const Value& value) { return value.real(); }

// All or nothing: {"a":"x","b":"y"} gives two entries, but {"a":"x","b":1} gives none, since one
// value that is not a string discards the whole map.
MessageMetadata decodeMetadata(std::optional<std::string_view> text) {
  MessageMetadata metadata;
  // What every message without metadata stores.
  if (!text || *text == "{}") return metadata;
  // The last argument turns exceptions off, so malformed text comes back as a discarded value to
  // test for instead of a throw.
  const auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return metadata;
  for (const auto& [key, value] : parsed.items()) {
    // Returns a fresh map and not `metadata`, which may already hold the entries read before this
    // one.
    if (!value.is_string()) return {};
    metadata.emplace(key, value.get<std::string>());
  }
  return metadata;
}

// Takes `piece` at `at` when the text has it there.
bool take(std::string_view text, std::size_t& at, std::string_view piece) {
  // `at` moves only on a match, so a caller can try an optional piece, fail and go on from the
  // same place. It never passes the end of the text, which `substr` would answer with an
  // exception; near the end `substr` is just shorter and the comparison fails.
  if (text.substr(at, piece.size()) != piece) return false;
  at += piece.size();
  return true;
}

// A JSON string from its opening quote at `at`, its escapes decoded; false for what the full parse
// has to read: a \u escape, a control character, no closing quote.
bool takeString(std::string_view text, std::size_t& at, std::string& out) {
  if (!take(text, at, "\"")) return false;
  out.clear();
  // `run` is the start of the plain characters not yet copied, so they are appended in one piece
  // at an escape or the closing quote. For "a\nb" with its quotes, the run starts at 1, the
  // backslash at 2 appends a and then the newline, the run restarts at 4, and the quote at 5
  // appends b and leaves `at` at 6.
  std::size_t run = at;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      out.append(text.substr(run, at - run));
      ++at;
      return true;
    }
    // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
    // negative there and be taken for control characters.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      ++at;
      continue;
    }
    out.append(text.substr(run, at - run));
    // A backslash as the last byte has no letter after it; reading one would go past the end of
    // the view.
    if (at + 1 >= text.size()) return false;
    switch (text[at + 1]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: return false;
    }
    // Steps over the backslash and its letter together, so that an escaped quote is not met again
    // as the closing one.
    at += 2;
    run = at;
  }
  return false;
}

// Reads one call with its keys in alphabetical order, which is how the JSON library's default
// object writes them. `arguments`, `id` and `name` must be there; any key after `name` puts a
// comma where the closing brace is required and so fails. On failure `call` is left partly filled
// and must be dropped.
bool takeCall(std::string_view text, std::size_t& at, MessageToolCall& call) {
  if (!take(text, at, "{\"arguments\":") || !takeString(text, at, call.arguments)) return false;
  // The two optional keys, tried in the order they are written. A missing one leaves its field
  // without a value and `at` unmoved, so the next key is tried at the same place.
  for (auto [key, field] : {std::pair{",\"authorizationState\":", &call.authorizationState},
                            std::pair{",\"displayDescription\":", &call.displayDescription}}) {
    if (!take(text, at, key)) continue;
    // The field gets its string before the text is read into it. A key that is present with null
    // instead of a string fails here, and the full parse decides what it means.
    if (!takeString(text, at, field->emplace())) return false;
  }
  return take(text, at, ",\"id\":") && takeString(text, at, call.id) && take(text, at, ",\"name\":") &&
         takeString(text, at, call.name) && take(text, at, "}");
}

// The list as `encodeToolCalls` writes it for the store (`dump` of calls without results: keys in
// order, no spaces, strings with short escapes), read without a document; false for any other text,
// which the full parse reads (other keys or their order, a result, spaces, \u escapes, ill-formed
// UTF-8), so every text reads as the full parse reads it.
bool takeWrittenCalls(std::string_view text, std::vector<MessageToolCall>& calls) {
  // Checked for the whole text up front because `takeString` copies bytes without looking at their
  // encoding. Without it ill-formed text would be accepted here although the full parse refuses
  // it.
  if (!platform::unicode::isValidUTF8(text)) return false;
  std::size_t at = 0;
  if (!take(text, at, "[")) return false;
  // "[]" is a list with no calls, which is a success and different from no list.
  if (take(text, at, "]")) return at == text.size();
  do {
    // The call is added before it is read, so a failure leaves a half-read element at the end of
    // `calls`. A comma must be followed by another call: "[...,]" fails here on the closing
    // bracket.
    if (!takeCall(text, at, calls.emplace_back())) return false;
  } while (take(text, at, ","));
  // Anything after the closing bracket, even a space or a line break, leaves the text to the full
  // parse.
  return take(text, at, "]") && at == text.size();
}

}  // namespace

// An empty map becomes "{}", the text `decodeMetadata` answers without parsing. Text that is not
// UTF-8 makes `dump` throw, which is why the whole encoding stands inside the try.
std::optional<std::string> MessageModel::encodeMetadata(const MessageMetadata& metadata) {
  try {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : metadata) object[key] = value;
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> MessageModel::encodeToolCalls(const std::optional<std::vector<MessageToolCall>>& calls) {
  try {
    // No list and an empty list stay apart in the store: the first is written as "null", the
    // second as "[]".
    if (!calls) return std::string("null");
    nlohmann::json list = nlohmann::json::array();
    for (const auto& call : *calls) list.push_back(call);
    // `dump` without arguments writes no spaces, and object keys come out sorted.
    // `takeWrittenCalls` depends on exactly this form: with indentation each read would fall back
    // to the slower full parse, though with the same outcome.
    return list.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Tries the cheapest reading first: the fixed text "null", then the strict reader for the store's
// own form, then the full parser. A list that holds a tool result takes the last way.
std::optional<std::vector<MessageToolCall>> MessageModel::decodeToolCalls(std::string_view text) {
  // What every message without a list stores.
  if (text == "null") return std::nullopt;
  // The list lives only in this statement, so what a failed attempt left in it is gone before the
  // full parse starts from the beginning of the text.
  if (std::vector<MessageToolCall> calls; takeWrittenCalls(text, calls)) return calls;
  const auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  try {
    // The conversion throws when an element does not have the shape of a call, and then the whole
    // list reads as absent, not just that element.
    return parsed.get<std::vector<MessageToolCall>>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// `primaryKey` stays 0, so the record made here can be inserted but not used for `update`, which
// finds its row by that key.
MessageModel MessageModel::fromMessage(const Message& message) {
  MessageModel model;
  model.metadataJson = encodeMetadata(message.metadata);
  if (message.toolCalls) {
    // A copy, because the results are cleared and the caller's message must keep its own. A result
    // reaches the row later, when the store's `updateToolResult` encodes the list again with it.
    auto calls = *message.toolCalls;
    for (auto& call : calls) call.result.reset();
    model.toolCallsJson = encodeToolCalls(calls);
  } else {
    model.toolCallsJson = encodeToolCalls(std::nullopt);
  }
  // The identifiers must be stored in the form `uuidString` gives: the store's queries compare
  // these columns as text with `uuidString` of the id they look for.
  model.id = message.id.uuidString();
  model.conversationId = message.conversationID.uuidString();
  if (message.turnID) model.turnId = message.turnID->uuidString();
  model.role = std::string(provider_message::toString(message.role));
  model.content = message.content;
  model.createdAt = message.createdAt.timeIntervalSince1970();
  model.providerId = message.providerID;
  model.modelName = message.modelName;
  model.isError = message.isError;
  model.rawErrorDetail = message.rawErrorDetail;
  model.httpStatusCode = message.httpStatusCode;
  model.httpBody = message.httpBody;
  model.renderKind = message.renderKind;
  model.preferredRendererId = message.preferredRendererID;
  model.toolCallId = message.toolCallID;
  model.reasoningContent = message.reasoningContent;
  model.thinkingSignature = message.thinkingSignature;
  model.inputTokenCount = message.inputTokenCount;
  model.outputTokenCount = message.outputTokenCount;
  model.cachedInputTokenCount = message.cachedInputTokenCount;
  model.cacheWriteInputTokenCount = message.cacheWriteInputTokenCount;
  model.cacheTotalInputTokenCount = message.cacheTotalInputTokenCount;
  model.responseId = message.responseID;
  model.requestId = message.requestID;
  model.rawResponseJson = message.rawResponseJSON;
  model.rawStreamEventsJson = message.rawStreamEventsJSON;
  model.stopReason = message.stopReason;
  model.latencyMs = message.latencyMs;
  model.timeToFirstTokenMs = message.timeToFirstTokenMs;
  model.streamingDurationMs = message.streamingDurationMs;
  return model;
}

// The three required fields are parsed before anything is copied, so an unreadable row costs
// little. `readMessage` applies the same rules straight to a row, and a change to one belongs in
// the other too, or a message would read differently alone and in its history.
std::optional<Message> MessageModel::toMessage() const {
  auto parsedID = UUID::parse(id);
  if (!parsedID) return std::nullopt;
  auto parsedConversation = UUID::parse(conversationId);
  if (!parsedConversation) return std::nullopt;
  auto parsedRole = provider_message::messageRoleFromString(role);
  if (!parsedRole) return std::nullopt;

  Message message;
  message.id = *parsedID;
  message.conversationID = *parsedConversation;
  message.role = *parsedRole;
  message.content = content;
  message.createdAt = Date::fromTimeIntervalSince1970(createdAt);
  if (turnId) message.turnID = UUID::parse(*turnId);
  // The optional text is passed as a view into this record, which outlives the call.
  message.metadata = decodeMetadata(metadataJson);
  message.isError = isError;
  message.providerID = providerId;
  message.modelName = modelName;
  message.rawErrorDetail = rawErrorDetail;
  message.httpStatusCode = httpStatusCode;
  message.httpBody = httpBody;
  message.renderKind = renderKind;
  message.preferredRendererID = preferredRendererId;
  message.toolCallID = toolCallId;
  message.reasoningContent = reasoningContent;
  message.thinkingSignature = thinkingSignature;
  // A null column and the text "null" both end as a message without tool calls.
  if (toolCallsJson) message.toolCalls = decodeToolCalls(*toolCallsJson);
  message.inputTokenCount = inputTokenCount;
  message.outputTokenCount = outputTokenCount;
  message.cachedInputTokenCount = cachedInputTokenCount;
  message.cacheWriteInputTokenCount = cacheWriteInputTokenCount;
  message.cacheTotalInputTokenCount = cacheTotalInputTokenCount;
  message.responseID = responseId;
  message.requestID = requestId;
  message.rawResponseJSON = rawResponseJson;
  message.rawStreamEventsJSON = rawStreamEventsJson;
  message.stopReason = stopReason;
  message.latencyMs = latencyMs;
  message.timeToFirstTokenMs = timeToFirstTokenMs;
  message.streamingDurationMs = streamingDurationMs;
  return message;
}

const persistence::EntitySchema& MessageModel::entity() {
  // The order here is a contract: `fromRecord` reads positions 0 to 31, `values` lists the fields
  // the same way, and `detailAttributes` keeps this order for the column numbers in `readDetails`.
  // An attribute put in the middle shifts every position after it in all of them. The third value
  // is true exactly where the field is optional. The schema is built once, on first use.
  static const persistence::EntitySchema entity("MessageModel",
                                                {
                                                    {"id", AttributeType::text},
                                                    {"conversationId", AttributeType::text},
                                                    {"turnId", AttributeType::text, true},
                                                    {"role", AttributeType::text},
                                                    {"content", AttributeType::text},
                                                    {"createdAt", AttributeType::real},
                                                    {"providerId", AttributeType::text, true},
                                                    {"modelName", AttributeType::text, true},
                                                    {"isError", AttributeType::integer},
                                                    {"rawErrorDetail", AttributeType::text, true},
                                                    {"httpStatusCode", AttributeType::integer, true},
                                                    {"httpBody", AttributeType::text, true},
                                                    {"renderKind", AttributeType::text, true},
                                                    {"preferredRendererId", AttributeType::text, true},
                                                    {"toolCallId", AttributeType::text, true},
                                                    {"reasoningContent", AttributeType::text, true},
                                                    {"thinkingSignature", AttributeType::text, true},
                                                    {"metadataJson", AttributeType::text, true},
                                                    {"toolCallsJson", AttributeType::text, true},
                                                    {"inputTokenCount", AttributeType::integer, true},
                                                    {"outputTokenCount", AttributeType::integer, true},
                                                    {"cachedInputTokenCount", AttributeType::integer, true},
                                                    {"cacheWriteInputTokenCount", AttributeType::integer, true},
                                                    {"cacheTotalInputTokenCount", AttributeType::integer, true},
                                                    {"responseId", AttributeType::text, true},
                                                    {"requestId", AttributeType::text, true},
                                                    {"rawResponseJson", AttributeType::text, true},
                                                    {"rawStreamEventsJson", AttributeType::text, true},
                                                    {"stopReason", AttributeType::text, true},
                                                    {"latencyMs", AttributeType::real, true},
                                                    {"timeToFirstTokenMs", AttributeType::real, true},
                                                    {"streamingDurationMs", AttributeType::real, true},
                                                });
  return entity;
}

persistence::Schema MessageModel::schema() {
  // Every write finds its rows by id: without ZMESSAGE_ID each one reads the whole table. The
  // details index holds the rows a history read takes the details of; its condition is the text of
  // the read's own, which SQLite needs to use it. The opening makes them with the table.
  std::vector<persistence::Value> none;
  // The first index fits the store's pages, which pick one conversation and sort by time and then
  // id, both descending. Read backwards it also gives a history in ascending time. The details
  // index takes its condition from `carriesDetails`, the same predicate the history read uses, so
  // the two texts cannot drift apart.
  return persistence::Schema{
      "1.0.0",
      {entity()},
      {{.name = "ZMESSAGE_CONVERSATION_CREATED",
        .entity = entity().name(),
        .attributes = {"conversationId", "createdAt", "id"},
        .descending = {"createdAt", "id"}},
       {.name = "ZMESSAGE_ID", .entity = entity().name(), .attributes = {"id"}},
       {.name = "ZMESSAGE_DETAILS",
        .entity = entity().name(),
        .attributes = {"conversationId"},
        .condition = carriesDetails().sql(entity(), none)}}};
}

// Positions are those of `entity`, even for a fetch of a few attributes: the timeline asks only
// for `id` and `createdAt` and still needs the time at 5. A null in a required column becomes an
// empty text, 0 or false here; whether the row can be a message is left to `toMessage`.
MessageModel MessageModel::fromRecord(const persistence::Record& record) {
  const auto& v = record.values;
  MessageModel model;
  model.primaryKey = record.primaryKey;
  model.id = v[0].text().value_or("");
  model.conversationId = v[1].text().value_or("");
  model.turnId = v[2].text();
  model.role = v[3].text().value_or("");
  model.content = v[4].text().value_or("");
  model.createdAt = v[5].real().value_or(0);
  model.providerId = v[6].text();
  model.modelName = v[7].text();
  model.isError = v[8].integer().value_or(0) != 0;
  model.rawErrorDetail = v[9].text();
  model.httpStatusCode = optionalInteger(v[10]);
  model.httpBody = v[11].text();
  model.renderKind = v[12].text();
  model.preferredRendererId = v[13].text();
  model.toolCallId = v[14].text();
  model.reasoningContent = v[15].text();
  model.thinkingSignature = v[16].text();
  model.metadataJson = v[17].text();
  model.toolCallsJson = v[18].text();
  model.inputTokenCount = optionalInteger(v[19]);
  model.outputTokenCount = optionalInteger(v[20]);
  model.cachedInputTokenCount = optionalInteger(v[21]);
  model.cacheWriteInputTokenCount = optionalInteger(v[22]);
  model.cacheTotalInputTokenCount = optionalInteger(v[23]);
  model.responseId = v[24].text();
  model.requestId = v[25].text();
  model.rawResponseJson = v[26].text();
  model.rawStreamEventsJson = v[27].text();
  model.stopReason = v[28].text();
  model.latencyMs = optionalReal(v[29]);
  model.timeToFirstTokenMs = optionalReal(v[30]);
  model.streamingDurationMs = optionalReal(v[31]);
  return model;
}

// The 10 attributes read for each row of a history; the other 22 of the 32 are details.
// `readMessage` uses fixed column numbers for this list, so a change in it means new numbers there
// and in `readDetails`, whose list is what remains.
const std::vector<std::string>& MessageModel::rowAttributes() {
  // In declaration order, as a fetch gives them.
  static const std::vector<std::string> names{"id",      "conversationId", "turnId",     "role",         "content",
                                              "createdAt", "isError",      "toolCallId", "metadataJson", "toolCallsJson"};
  return names;
}

// Worked out as the entity's attributes without the row attributes. A new attribute therefore
// lands here, in the condition of the details index and in the second history fetch by itself, but
// `readDetails` must still be given its column number.
const std::vector<std::string>& MessageModel::detailAttributes() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> details;
    for (const auto& attribute : entity().attributes()) {
      const auto& row = rowAttributes();
      if (std::find(row.begin(), row.end(), attribute.name) == row.end()) details.push_back(attribute.name);
    }
    return details;
  }();
  return names;
}

const persistence::Predicate& MessageModel::carriesDetails() {
  static const persistence::Predicate predicate = [] {
    const auto& details = detailAttributes();
    // The chain starts from the first attribute because there is no empty condition to join to, so
    // the list must not be empty. It grows to: `providerId` not null, or `modelName` not null, and
    // so on through `streamingDurationMs`.
    auto any = persistence::Predicate::isNotNull(details.front());
    for (std::size_t index = 1; index < details.size(); ++index) {
      any = std::move(any) || persistence::Predicate::isNotNull(details[index]);
    }
    return any;
  }();
  return predicate;
}

// Fills only what the row holds: an absent turn, tool call id or tool-call list is skipped and not
// reset. The message must therefore be newly made, or values of an earlier row would remain.
bool MessageModel::readMessage(const persistence::RowBatch::Row& row, Message& message, const UUID& conversationID,
                               std::string_view conversationText) {
  // Column 0 is the row's key, then rowAttributes() in their order.
  const auto parsedID = UUID::parse(row.text(1).value_or(""));
  if (!parsedID) return false;
  // In a history the rows share one conversation, so comparing the text spares a UUID parse for
  // each. A null column does not equal the text and goes on to the parse as an empty one.
  const auto conversation = row.text(2);
  const auto parsedConversation =
      conversation == conversationText ? std::optional<UUID>(conversationID) : UUID::parse(conversation.value_or(""));
  if (!parsedConversation) return false;
  const auto parsedRole = provider_message::messageRoleFromString(row.text(4).value_or(""));
  if (!parsedRole) return false;

  message.id = *parsedID;
  message.conversationID = *parsedConversation;
  message.role = *parsedRole;
  message.content = row.text(5).value_or("");
  message.createdAt = Date::fromTimeIntervalSince1970(row.real(6).value_or(0));
  if (const auto turn = row.text(3)) message.turnID = UUID::parse(*turn);
  message.isError = row.integer(7).value_or(0) != 0;
  // Copied into its own string because the row's text is a view into the batch, whose rows are
  // cleared and reused once its messages are made.
  if (const auto call = row.text(8)) message.toolCallID = std::string(*call);
  message.metadata = decodeMetadata(row.text(9));
  if (const auto calls = row.text(10); calls && *calls != "null") message.toolCalls = decodeToolCalls(*calls);
  return true;
}

void MessageModel::readDetails(const persistence::Statement& row, Message& message) {
  // Column 0 is the row's key, then detailAttributes() in declaration order.
  const auto text = [&row](int column) -> std::optional<std::string> {
    // The statement lends its text only until it steps to the next row, so the message needs a
    // copy.
    if (const auto value = row.text(column)) return std::string(*value);
    return std::nullopt;
  };
  // A column number is the attribute's position in `entity`, less the row attributes before it,
  // plus 1 for the key. `httpStatusCode` is at 10 with 7 row attributes before it, so 10 - 7 + 1 =
  // 4; `inputTokenCount` is at 19 with all 10 before it, so 19 - 10 + 1 = 10. Each detail is
  // assigned, so a null column sets its field to none.
  message.providerID = text(1);
  message.modelName = text(2);
  message.rawErrorDetail = text(3);
  message.httpStatusCode = row.integer(4);
  message.httpBody = text(5);
  message.renderKind = text(6);
  message.preferredRendererID = text(7);
  message.reasoningContent = text(8);
  message.thinkingSignature = text(9);
  message.inputTokenCount = row.integer(10);
  message.outputTokenCount = row.integer(11);
  message.cachedInputTokenCount = row.integer(12);
  message.cacheWriteInputTokenCount = row.integer(13);
  message.cacheTotalInputTokenCount = row.integer(14);
  message.responseID = text(15);
  message.requestID = text(16);
  message.rawResponseJSON = text(17);
  message.rawStreamEventsJSON = text(18);
  message.stopReason = text(19);
  message.latencyMs = row.real(20);
  message.timeToFirstTokenMs = row.real(21);
  message.streamingDurationMs = row.real(22);
}

std::vector<Value> MessageModel::values() const {
  // The same order as `entity`, one value for each attribute. Two neighbours of the same type
  // swapped here would be stored in each other's columns without any error. `primaryKey` is not an
  // attribute and is left out.
  return {id,
          conversationId,
          turnId,
          role,
          content,
          createdAt,
          providerId,
          modelName,
          isError,
          rawErrorDetail,
          httpStatusCode,
          httpBody,
          renderKind,
          preferredRendererId,
          toolCallId,
          reasoningContent,
          thinkingSignature,
          metadataJson,
          toolCallsJson,
          inputTokenCount,
          outputTokenCount,
          cachedInputTokenCount,
          cacheWriteInputTokenCount,
          cacheTotalInputTokenCount,
          responseId,
          requestId,
          rawResponseJson,
          rawStreamEventsJson,
          stopReason,
          latencyMs,
          timeToFirstTokenMs,
          streamingDurationMs};
}

std::vector<MessageModel> MessageModel::fetch(persistence::ModelContext& context,
                                              const persistence::FetchDescriptor& descriptor) {
  std::vector<MessageModel> models;
  // Records keep the order of the fetch, including those `toMessage` would refuse. A persistence
  // error passes through to the caller, and the models gathered so far are lost.
  for (const auto& record : context.fetch(entity(), descriptor)) models.push_back(fromRecord(record));
  return models;
}

// The record is const, so it does not learn the key of its new row; to update that row, fetch it
// first.
void MessageModel::insert(persistence::ModelContext& context) const { context.insert(entity(), values()); }

void MessageModel::update(persistence::ModelContext& context,
                          const std::vector<std::pair<std::string, Value>>& changes) const {
  // Works only on a record that came from a fetch, since `primaryKey` names the row. The record
  // itself keeps its old values, so the store changes its own copy of the row beside this call,
  // and it saves the context afterwards to commit the change.
  context.update(entity(), primaryKey, changes);
}

}  // namespace kivo::plugin_message_manager
