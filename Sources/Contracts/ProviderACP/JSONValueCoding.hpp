#pragma once

// The conversions between JSONValue and typed records, for source files (includes the JSON
// library).

#include "Platform/Json/Json.hpp"
#include "ProviderACP/ACPMessage.hpp"
#include "ProviderACP/JSONValue.hpp"

namespace kivo::provider_acp {

namespace detail {
// Fails with JsonError when `value` holds a NaN or an infinity.
void requireFinite(const nlohmann::json& value);
}  // namespace detail

template <class T>
JSONValue JSONValue::encoding(const T& value) {
  nlohmann::json json;
  try {
    json = value;
  } catch (const platform::json::JsonError&) {
    throw;
  } catch (const nlohmann::json::exception& error) {
    throw platform::json::JsonError(platform::json::JsonError::Kind::invalidValue,
                                    platform::json::detail::libraryMessage(error));
  }
  detail::requireFinite(json);
  return fromJSON(json);
}

template <class T>
T JSONValue::decoded() const {
  return platform::json::decode<T>(toJSON());
}

template <class T>
ACPMessage ACPMessage::makeRequest(std::int64_t id, std::string method, const T& params) {
  return request(JSONValue::integer(id), std::move(method), JSONValue::encoding(params));
}

template <class T>
ACPMessage ACPMessage::makeResponse(JSONValue id, const T& result) {
  return response(std::move(id), JSONValue::encoding(result));
}

template <class T>
ACPMessage ACPMessage::makeNotification(std::string method, const T& params) {
  return notification(std::move(method), JSONValue::encoding(params));
}

}  // namespace kivo::provider_acp
