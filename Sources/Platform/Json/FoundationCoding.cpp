#include "Platform/Json/FoundationCoding.hpp"

#include "Platform/Json/Json.hpp"

namespace kivo::platform::foundation {

namespace {

using json::JsonError;

template <typename BasicJson>
void readUUID(const BasicJson& value, UUID& id) {
  if (!value.is_string()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected a UUID string, found " + std::string(value.type_name()));
  }
  const auto parsed = UUID::parse(value.template get_ref<const std::string&>());
  if (!parsed) throw JsonError(JsonError::Kind::invalidValue, "not a UUID: " + value.dump());
  id = *parsed;
}

template <typename BasicJson>
void readDate(const BasicJson& value, Date& date) {
  if (!value.is_number()) {
    throw JsonError(JsonError::Kind::typeMismatch,
                    "expected a date as a number of seconds, found " + std::string(value.type_name()));
  }
  date = Date::fromTimeIntervalSinceReferenceDate(value.template get<double>());
}

}  // namespace

void to_json(nlohmann::json& value, const UUID& id) { value = id.uuidString(); }
void to_json(nlohmann::ordered_json& value, const UUID& id) { value = id.uuidString(); }
void from_json(const nlohmann::json& value, UUID& id) { readUUID(value, id); }
void from_json(const nlohmann::ordered_json& value, UUID& id) { readUUID(value, id); }

void to_json(nlohmann::json& value, const Date& date) { value = date.timeIntervalSinceReferenceDate(); }
void to_json(nlohmann::ordered_json& value, const Date& date) { value = date.timeIntervalSinceReferenceDate(); }
void from_json(const nlohmann::json& value, Date& date) { readDate(value, date); }
void from_json(const nlohmann::ordered_json& value, Date& date) { readDate(value, date); }

}  // namespace kivo::platform::foundation
