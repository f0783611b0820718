#include "ProviderIdleTime/IdleActivity.hpp"

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/JsonCoding.hpp"
#include "ProviderIdleTime/IdleDateCoding.hpp"

namespace kivo::provider_idle_time {

namespace json = platform::json;

std::string_view toString(IdleActivityKind kind) noexcept {
  switch (kind) {
    case IdleActivityKind::appBecameActive:
      return "appBecameActive";
    case IdleActivityKind::editorInput:
      return "editorInput";
    case IdleActivityKind::fileSave:
      return "fileSave";
    case IdleActivityKind::terminalCommandStarted:
      return "terminalCommandStarted";
    case IdleActivityKind::agentMessageSent:
      return "agentMessageSent";
    case IdleActivityKind::projectChanged:
      return "projectChanged";
  }
  return "appBecameActive";
}

std::optional<IdleActivityKind> idleActivityKindFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allIdleActivityKinds, text);
}

double weight(IdleActivityKind kind) noexcept {
  switch (kind) {
    case IdleActivityKind::appBecameActive:
      return 1.0;
    case IdleActivityKind::editorInput:
    case IdleActivityKind::agentMessageSent:
      return 3.0;
    case IdleActivityKind::fileSave:
    case IdleActivityKind::terminalCommandStarted:
      return 2.0;
    case IdleActivityKind::projectChanged:
      return 1.5;
  }
  return 1.0;
}

double minimumRecordingInterval(IdleActivityKind kind) noexcept {
  switch (kind) {
    case IdleActivityKind::appBecameActive:
      return 300;
    case IdleActivityKind::editorInput:
    case IdleActivityKind::terminalCommandStarted:
    case IdleActivityKind::projectChanged:
      return 60;
    case IdleActivityKind::fileSave:
      return 30;
    case IdleActivityKind::agentMessageSent:
      return 15;
  }
  return 60;
}

void to_json(nlohmann::json& value, const IdleActivityKind& kind) { value = std::string(toString(kind)); }

void from_json(const nlohmann::json& value, IdleActivityKind& kind) {
  kind = json::decodeRawValue<IdleActivityKind>(value, idleActivityKindFromString, "IdleActivityKind");
}

void to_json(nlohmann::json& value, const IdleActivityEvent& event) {
  value = json::Json::object();
  value["id"] = event.id;
  value["kind"] = event.kind;
  value["timestamp"] = detail::iso8601Text(event.timestamp);
}

void from_json(const nlohmann::json& value, IdleActivityEvent& event) {
  event.id = json::require<platform::foundation::UUID>(value, "id");
  event.kind = json::require<IdleActivityKind>(value, "kind");
  event.timestamp = detail::requireDate(value, "timestamp");
}

namespace detail {

std::string iso8601Text(platform::foundation::Date date) {
  std::string text = date.iso8601String();
  if (text.empty()) throw json::JsonError(json::JsonError::Kind::invalidValue, "the date has no ISO 8601 form");
  return text;
}

platform::foundation::Date requireDate(const nlohmann::json& object, std::string_view key) {
  const auto text = json::require<std::string>(object, key);
  const auto date = platform::foundation::Date::fromISO8601(text);
  if (!date) {
    throw json::JsonError(json::JsonError::Kind::invalidValue, "Expected date string to be ISO8601-formatted.",
                          std::string(key));
  }
  return *date;
}

}  // namespace detail

}  // namespace kivo::provider_idle_time
