#pragma once

// The conversions between JSONValue and typed records, and the message builders that use them, for
// source files (includes the JSON library).

#include "Platform/Json/ValueCoding.hpp"
#include "ProviderACP/ACPMessage.hpp"
#include "ProviderACP/JSONValue.hpp"

namespace kivo::provider_acp {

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
