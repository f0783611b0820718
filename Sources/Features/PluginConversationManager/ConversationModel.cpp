/*
 * Converts a conversation between three forms: the domain summary, the flat model and the
 * positional row of values that is stored. A summary enters through fromSummary and goes out
 * through values and insert; fetch reads rows back through fromRecord, and toSummary turns them
 * into summaries again. Setting codes stay text until toSummary parses them, so a row with an
 * unknown code still loads. The functions entity, fromRecord and values share one attribute order
 * and have to change together.
 */
#include "PluginConversationManager/ConversationModel.hpp"

#include <cmath>
#include <limits>

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Foundation/Digest.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::plugin_conversation_manager {

namespace persistence = platform::persistence;
using persistence::AttributeType;
using persistence::Value;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_conversation::ConversationSummary;

namespace {

std::optional<std::string> composedModelID(const std::optional<std::string>& providerID,
                                           const std::optional<std::string>& modelName) {
  if (!providerID || !modelName) return std::nullopt;
  auto composed = kit_llm::LLMModelID::make(*providerID, *modelName);
  if (!composed) return std::nullopt;
  return composed->rawValue();
}

// The return type is the optional the parser yields, so an absent code and one the parser turns
// down reach the caller in the same form.
template <class Parse>
auto parsedCode(const std::optional<std::string>& code, Parse parse) -> decltype(parse(std::string_view())) {
  if (!code) return std::nullopt;
  return parse(*code);
}

std::optional<std::string> optionalText(const Value& value) { return value.text(); }

}  // namespace

ConversationModel::ConversationModel(std::string id, std::string title, std::string preview, double createdAt,
                                     double updatedAt, std::optional<double> lastMessageAt,
                                     std::optional<std::string> verbosityRaw,
                                     std::optional<std::string> reasoningEffortRaw,
                                     std::optional<std::string> languageRaw,
                                     std::optional<std::string> automationLevelRaw, std::optional<std::string> modelID,
                                     std::optional<std::string> providerId, std::optional<std::string> modelName,
                                     std::optional<std::string> projectPath,
                                     std::optional<std::string> parentConversationID)
    : id(std::move(id)),
      title(std::move(title)),
      preview(std::move(preview)),
      createdAt(createdAt),
      updatedAt(updatedAt),
      lastMessageAt(lastMessageAt.value_or(createdAt)),
      verbosityRaw(std::move(verbosityRaw)),
      reasoningEffortRaw(std::move(reasoningEffortRaw)),
      languageRaw(std::move(languageRaw)),
      automationLevelRaw(std::move(automationLevelRaw)),
      projectPath(std::move(projectPath)),
      parentConversationID(std::move(parentConversationID)) {
  // The parameters share the members' names and id has already been moved from, so the bare name
  // would hash a moved-from string. lastMessageAt holds a value here because the initializer fell
  // back to createdAt.
  sortKey = makeSortKey(this->id, *this->lastMessageAt);
  this->modelID = canonicalModelID(modelID);
  if (!this->modelID) this->modelID = composedModelID(providerId, modelName);
}

ConversationModel ConversationModel::fromSummary(const ConversationSummary& summary) {
  ConversationModel model;
  model.id = summary.id.uuidString();
  model.title = summary.title ? platform::unicode::trimWhitespaceAndNewlines(*summary.title) : std::string();
  model.preview = summary.preview;
  model.createdAt = summary.createdAt.timeIntervalSince1970();
  model.updatedAt = summary.updatedAt.timeIntervalSince1970();
  model.lastMessageAt = summary.lastMessageAt.timeIntervalSince1970();
  model.sortKey = makeSortKey(model.id, *model.lastMessageAt);
  model.verbosityRaw = code(summary.verbosity);
  model.reasoningEffortRaw = code(summary.reasoningEffort);
  model.languageRaw = code(summary.language);
  model.automationLevelRaw = code(summary.automationLevel);
  model.modelID = canonicalModelID(summary.modelID);
  model.projectPath = summary.projectPath;
  if (summary.parentConversationID) model.parentConversationID = summary.parentConversationID->uuidString();
  return model;
}

std::optional<ConversationSummary> ConversationModel::toSummary() const {
  auto parsedID = UUID::parse(id);
  if (!parsedID) return std::nullopt;
  ConversationSummary::Parameters parameters;
  parameters.id = *parsedID;
  if (!platform::unicode::trimWhitespaceAndNewlines(title).empty()) parameters.title = title;
  parameters.preview = preview;
  parameters.createdAt = Date::fromTimeIntervalSince1970(createdAt);
  parameters.updatedAt = Date::fromTimeIntervalSince1970(updatedAt);
  parameters.lastMessageAt = Date::fromTimeIntervalSince1970(lastMessageAt.value_or(createdAt));
  parameters.verbosity = parsedCode(verbosityRaw, provider_conversation::responseVerbosityFromString);
  parameters.reasoningEffort = parsedCode(reasoningEffortRaw, provider_conversation::reasoningEffortFromString);
  parameters.language = parsedCode(languageRaw, provider_conversation::conversationLanguageFromString);
  parameters.automationLevel = parsedCode(automationLevelRaw, provider_conversation::automationLevelFromString);
  // Rows that carry only the provider and model name still get an id here; a modelID that is
  // present wins, even when it does not decode.
  parameters.modelID = modelID ? modelID : legacyModelID();
  parameters.projectPath = projectPath;
  if (parentConversationID) parameters.parentConversationID = UUID::parse(*parentConversationID);
  return ConversationSummary::make(std::move(parameters));
}

std::optional<std::string> ConversationModel::canonicalModelID(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto decoded = kit_llm::LLMModelID::fromRawValue(*text);
  if (!decoded) return std::nullopt;
  return decoded->rawValue();
}

std::optional<std::string> ConversationModel::legacyModelID() const { return composedModelID(providerId, modelName); }

// Time fills the upper bits and decides the order; the hash bits only separate conversations of
// the same millisecond. For example 1.5 seconds gives 1500 ms, and 1500 shifted by 20 is
// 1572864000; the hash adds at most 1048575, which stays below 1573912576, where 1501 ms starts.
// The shift drops the top 20 bits, so keys follow time only for milliseconds from -2^43 to 2^43 -
// 1.
std::int64_t ConversationModel::makeSortKey(std::string_view id, double lastMessageAt) {
  std::int64_t milliseconds = 0;
  const double scaled = std::round(lastMessageAt * 1000.0);  // halves away from zero
  if (std::isfinite(scaled)) {
    // 2^63 is exact as a double while the largest int64 is not, so the upper test uses >= and the
    // lower one <, as -2^63 itself still fits. Casting a value outside this range would be
    // undefined behaviour.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (scaled >= limit) {
      milliseconds = std::numeric_limits<std::int64_t>::max();
    } else if (scaled < -limit) {
      milliseconds = std::numeric_limits<std::int64_t>::min();
    } else {
      milliseconds = static_cast<std::int64_t>(scaled);
    }
  } else if (std::isinf(scaled)) {
    // Infinity, also reached when a huge finite time overflows in the multiplication, takes the
    // matching end of the range. NaN enters neither branch and leaves 0.
    milliseconds = scaled > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  const std::uint64_t hash = platform::foundation::fnv1a64(id);
  // Working unsigned treats the sign as plain bits, and the cast back restores a negative key: -1
  // ms gives -1048576 plus the hash bits, still below every key of 0 ms.
  const std::uint64_t key = (static_cast<std::uint64_t>(milliseconds) << 20) | (hash & 0xFFFFFULL);
  return static_cast<std::int64_t>(key);
}

// Built once, on first use. An attribute's position is its index in fromRecord and values, so
// adding or moving one here without the same change there would put values into the wrong columns.
// The flag true marks the attributes whose fields are optional; sortKey is required but has a
// default.
const persistence::EntitySchema& ConversationModel::entity() {
  static const persistence::EntitySchema entity("ConversationModel",
                                                {
                                                    {"id", AttributeType::text},
                                                    {"title", AttributeType::text},
                                                    {"preview", AttributeType::text},
                                                    {"createdAt", AttributeType::real},
                                                    {"updatedAt", AttributeType::real},
                                                    {"lastMessageAt", AttributeType::real, true},
                                                    {"sortKey", AttributeType::integer, false, Value(0)},
                                                    {"verbosityRaw", AttributeType::text, true},
                                                    {"reasoningEffortRaw", AttributeType::text, true},
                                                    {"languageRaw", AttributeType::text, true},
                                                    {"automationLevelRaw", AttributeType::text, true},
                                                    {"modelID", AttributeType::text, true},
                                                    {"providerId", AttributeType::text, true},
                                                    {"modelName", AttributeType::text, true},
                                                    {"projectPath", AttributeType::text, true},
                                                    {"parentConversationID", AttributeType::text, true},
                                                });
  return entity;
}

persistence::Schema ConversationModel::schema() { return persistence::Schema{"1.0.0", {entity()}}; }

// Reads by position, v[0] to v[15]. A required value that is missing becomes empty text or 0
// instead of failing, while optional ones stay absent. sortKey is taken as stored, not recomputed.
ConversationModel ConversationModel::fromRecord(const persistence::Record& record) {
  const auto& v = record.values;
  ConversationModel model;
  model.primaryKey = record.primaryKey;
  model.id = v[0].text().value_or("");
  model.title = v[1].text().value_or("");
  model.preview = v[2].text().value_or("");
  model.createdAt = v[3].real().value_or(0);
  model.updatedAt = v[4].real().value_or(0);
  model.lastMessageAt = v[5].real();
  model.sortKey = v[6].integer().value_or(0);
  model.verbosityRaw = optionalText(v[7]);
  model.reasoningEffortRaw = optionalText(v[8]);
  model.languageRaw = optionalText(v[9]);
  model.automationLevelRaw = optionalText(v[10]);
  model.modelID = optionalText(v[11]);
  model.providerId = optionalText(v[12]);
  model.modelName = optionalText(v[13]);
  model.projectPath = optionalText(v[14]);
  model.parentConversationID = optionalText(v[15]);
  return model;
}

// primaryKey is left out because it is not one of the entity's attributes. sortKey goes out as it
// stands, so it must have been computed before an insert.
std::vector<Value> ConversationModel::values() const {
  return {id,
          title,
          preview,
          createdAt,
          updatedAt,
          lastMessageAt,
          sortKey,
          verbosityRaw,
          reasoningEffortRaw,
          languageRaw,
          automationLevelRaw,
          modelID,
          providerId,
          modelName,
          projectPath,
          parentConversationID};
}

std::vector<ConversationModel> ConversationModel::fetch(persistence::ModelContext& context,
                                                        const persistence::FetchDescriptor& descriptor) {
  std::vector<ConversationModel> models;
  for (const auto& record : context.fetch(entity(), descriptor)) models.push_back(fromRecord(record));
  return models;
}

// Being const, this leaves primaryKey as it was; a later update needs a model read back through
// fetch, which carries the row's key.
void ConversationModel::insert(persistence::ModelContext& context) const { context.insert(entity(), values()); }

// Changes the row only, not the fields of this object. A change of id or lastMessageAt has to
// bring a recomputed sortKey in the same list, since nothing here derives it.
void ConversationModel::update(persistence::ModelContext& context,
                               const std::vector<std::pair<std::string, Value>>& changes) const {
  context.update(entity(), primaryKey, changes);
}

}  // namespace kivo::plugin_conversation_manager
