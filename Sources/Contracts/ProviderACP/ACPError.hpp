#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderACP/JSONValue.hpp"

namespace kivo::provider_acp {

// The JSON-RPC error codes of the protocol.
namespace ACPErrorCode {
inline constexpr std::int64_t parseError = -32700;
inline constexpr std::int64_t invalidRequest = -32600;
inline constexpr std::int64_t methodNotFound = -32601;
inline constexpr std::int64_t invalidParams = -32602;
inline constexpr std::int64_t internalError = -32603;
// Defined by the protocol; nothing here sends or interprets them.
inline constexpr std::int64_t requestCancelled = -32800;
inline constexpr std::int64_t contentModified = -32801;
}  // namespace ACPErrorCode

// The error object of a JSON-RPC error reply. Equal when code, message and data are equal (absent
// data differs from a present null).
struct ACPError {
  std::int64_t code = 0;
  std::string message;
  std::optional<JSONValue> data{};

  // The ready-made errors: the code, its standard message, no data.
  static ACPError parseError() { return {ACPErrorCode::parseError, "Parse error"}; }
  static ACPError invalidRequest() { return {ACPErrorCode::invalidRequest, "Invalid Request"}; }
  static ACPError methodNotFound() { return {ACPErrorCode::methodNotFound, "Method not found"}; }
  static ACPError invalidParams() { return {ACPErrorCode::invalidParams, "Invalid params"}; }
  static ACPError internalError() { return {ACPErrorCode::internalError, "Internal error"}; }

  friend bool operator==(const ACPError&, const ACPError&) = default;
};

// JSON form: {"code": integer, "message": text, "data": value when present}. Reading requires
// "code" and "message"; "data" absent or null reads as none.
void to_json(nlohmann::json& json, const ACPError& error);
void from_json(const nlohmann::json& json, ACPError& error);

}  // namespace kivo::provider_acp
