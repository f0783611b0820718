/*
 * Converts a JSON-RPC error object to and from JSON. A failed read throws and can leave the record
 * partly filled: code is already overwritten when message proves missing.
 */
#include "ProviderACP/ACPError.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

void to_json(nlohmann::json& json, const ACPError& error) {
  json = nlohmann::json::object();
  json["code"] = error.code;
  json["message"] = error.message;
  wire::setOptional(json, "data", error.data);
}

void from_json(const nlohmann::json& json, ACPError& error) {
  error.code = wire::require<std::int64_t>(json, "code");
  error.message = wire::require<std::string>(json, "message");
  error.data = wire::getOptional<JSONValue>(json, "data");
}

}  // namespace kivo::provider_acp
