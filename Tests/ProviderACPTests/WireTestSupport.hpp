#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Platform/Json/Json.hpp"
#include "ProviderACP/JSONValueCoding.hpp"

namespace kivo::provider_acp::test {

// The record written as JSON, for comparing with an expected text (key order does not matter).
template <class T>
nlohmann::json encode(const T& value) {
  return JSONValue::encoding(value).toJSON();
}

inline nlohmann::json json(std::string_view text) { return platform::json::parse(text); }

// The record read from JSON text the way the server reads params and results.
template <class T>
T decode(std::string_view text) {
  return JSONValue::parse(text).decoded<T>();
}

// The message of the JsonError that reading `text` as T fails with; empty when it does not fail.
template <class T>
std::string decodeFailure(std::string_view text) {
  try {
    (void)decode<T>(text);
  } catch (const platform::json::JsonError& error) {
    return error.message().empty() ? "(failed)" : error.message();
  }
  return {};
}

// Reading the record's own JSON gives the record back.
template <class T>
void expectRoundTrip(const T& value) {
  EXPECT_EQ(JSONValue::encoding(value).template decoded<T>(), value);
}

}  // namespace kivo::provider_acp::test
