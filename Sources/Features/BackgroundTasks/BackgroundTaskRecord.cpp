/*
 * Turns task records into JSON text and back. Both directions are all or nothing: one record that
 * can't be written or read makes the whole result empty, so a caller never gets a partial list
 * that it might store over the full one. Decoding first parses the text, then checks each element
 * for its required keys, converts their values, and reads the two optional keys last. The status
 * texts come from toString, and the reverse lookup searches a fixed list of statuses.
 */
#include "BackgroundTasks/BackgroundTaskRecord.hpp"

#include <array>
#include <limits>

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::background_tasks {

using platform::foundation::Date;
using platform::foundation::UUID;
using platform::json::Json;

namespace {

// The lookup by text searches this list, so a status that is added to the enum but not here could
// be written but not read back.
constexpr std::array allStatuses{BackgroundTaskStatus::running, BackgroundTaskStatus::completed,
                                 BackgroundTaskStatus::failed, BackgroundTaskStatus::stopped,
                                 BackgroundTaskStatus::interrupted};

// An empty text stands for a date that can't be written; turning it into none lets the encoder
// give up instead of storing "".
std::optional<std::string> dateText(Date date) {
  auto text = date.iso8601String();
  if (text.empty()) return std::nullopt;
  return text;
}

// The pointer leads into `object` and is valid only while that object lives unchanged. Null means
// the key is absent; a stored JSON null gives a pointer to a null value.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> requiredText(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int32_t> int32Value(const Json& value) {
  // Unsigned numbers are checked first because is_number_integer() is true for them too, and
  // reading a huge one as a signed 64-bit value would wrap: 18446744073709551615 would turn into
  // -1 and pass the range check. Here it is refused, as is 2147483648, one above the 32-bit
  // maximum.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  // Numbers with a fraction part, such as 3.0, are no integers to the parser and are refused.
  if (!value.is_number_integer()) return std::nullopt;
  const auto number = value.get<std::int64_t>();
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(number);
}

std::optional<Date> dateValue(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return Date::fromISO8601(value.get_ref<const std::string&>());
}

// A present optional key that does not read fails the whole record, as a required one does.
template <class T, class Read>
bool readOptional(const Json& object, const char* key, Read read, std::optional<T>& out) {
  // Absent and null both leave `out` empty and succeed. An "exitCode" of 1 is stored, while an
  // "exitCode" of "1" gives none and so returns false.
  const Json* value = member(object, key);
  if (!value || value->is_null()) return true;
  out = read(*value);
  return out.has_value();
}

std::optional<BackgroundTaskRecord> decodeRecord(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto id = requiredText(object, "id");
  auto command = requiredText(object, "command");
  auto outputPath = requiredText(object, "outputPath");
  auto conversationText = requiredText(object, "conversationID");
  auto statusText = requiredText(object, "status");
  const Json* processIdentifier = member(object, "processIdentifier");
  const Json* startedAt = member(object, "startedAt");
  // Presence and JSON type are checked for all required keys before anything is dereferenced; only
  // then are the texts parsed into a UUID, a status, an integer and a date.
  if (!id || !command || !outputPath || !conversationText || !statusText || !processIdentifier || !startedAt) {
    return std::nullopt;
  }
  const auto conversationID = UUID::parse(*conversationText);
  const auto status = backgroundTaskStatusFromString(*statusText);
  const auto pid = int32Value(*processIdentifier);
  const auto started = dateValue(*startedAt);
  if (!conversationID || !status || !pid || !started) return std::nullopt;

  BackgroundTaskRecord record{.id = std::move(*id),
                              .conversationID = *conversationID,
                              .command = std::move(*command),
                              .outputPath = std::move(*outputPath),
                              .processIdentifier = *pid,
                              .startedAt = *started,
                              .status = *status};
  if (!readOptional(object, "exitCode", int32Value, record.exitCode)) return std::nullopt;
  if (!readOptional(object, "finishedAt", dateValue, record.finishedAt)) return std::nullopt;
  return record;
}

}  // namespace

std::string_view toString(BackgroundTaskStatus status) noexcept {
  switch (status) {
    case BackgroundTaskStatus::running:
      return "running";
    case BackgroundTaskStatus::completed:
      return "completed";
    case BackgroundTaskStatus::failed:
      return "failed";
    case BackgroundTaskStatus::stopped:
      return "stopped";
    case BackgroundTaskStatus::interrupted:
      return "interrupted";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new status lacks its text.
  return "running";
}

std::optional<BackgroundTaskStatus> backgroundTaskStatusFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allStatuses, text);
}

std::optional<std::string> encodeBackgroundTaskRecords(const std::vector<BackgroundTaskRecord>& records) {
  Json array = Json::array();
  for (const auto& record : records) {
    const auto startedAt = dateText(record.startedAt);
    if (!startedAt) return std::nullopt;
    // Each inner pair begins with a string, which makes the JSON library build an object from the
    // braces and not an array of arrays.
    Json object = {{"command", record.command},
                   {"conversationID", record.conversationID.uuidString()},
                   {"id", record.id},
                   {"outputPath", record.outputPath},
                   {"processIdentifier", record.processIdentifier},
                   {"startedAt", *startedAt},
                   {"status", std::string(toString(record.status))}};
    if (record.exitCode) object["exitCode"] = *record.exitCode;
    if (record.finishedAt) {
      const auto finishedAt = dateText(*record.finishedAt);
      if (!finishedAt) return std::nullopt;
      object["finishedAt"] = *finishedAt;
    }
    array.push_back(std::move(object));
  }
  return platform::json::tryDump(array);
}

std::optional<std::vector<BackgroundTaskRecord>> decodeBackgroundTaskRecords(std::string_view text) {
  const auto parsed = platform::json::tryParse(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<BackgroundTaskRecord> records;
  records.reserve(parsed->size());
  for (const auto& element : *parsed) {
    auto record = decodeRecord(element);
    // One bad element rejects the whole text, which lets the registry set the file aside instead
    // of rewriting it without that record. Duplicate ids are not looked for here.
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace kivo::background_tasks
