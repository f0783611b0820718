#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_agent_loop {

// Why a model request of a turn failed, classified so that the retry plugin can tell whether a
// retry may help. Equal when all six fields are. Never written to a file or sent to a peer.
struct AgentLoopFailure {
  // Raw texts are the case names. network ... emptyResponse are retryable, the rest are not.
  enum class Kind {
    network,
    timeout,
    rateLimited,
    server,
    incompleteStream,
    decoding,
    emptyResponse,
    authentication,
    configuration,
    contextLimit,
    request,
    unknown,
  };

  Kind kind = Kind::unknown;
  std::string message;                    // the failing error's localized description
  std::optional<std::string> providerID;  // of the conversation's route at the time; absent without one
  std::optional<std::string> modelName;
  std::optional<std::int64_t> httpStatusCode;  // HTTP status failures only
  std::optional<double> retryAfterSeconds;     // the server's Retry-After, when it sent one

  // Classifies any error (never fails; at worst `unknown`). URL-loading errors give timeout for
  // -1001 and network otherwise; the vendor errors map by case, HTTP statuses by code (408/504
  // timeout, 425/429 rate-limited, 5xx server, 401/403 authentication, then a summary that speaks of
  // the context or a token limit gives contextLimit, anything else request); the provider layer's
  // empty response gives emptyResponse; anything else unknown.
  static AgentLoopFailure fromError(std::exception_ptr error, std::optional<std::string> providerID,
                                    std::optional<std::string> modelName);

  bool isRetryable() const noexcept;

  friend bool operator==(const AgentLoopFailure&, const AgentLoopFailure&) = default;
};

std::string_view toString(AgentLoopFailure::Kind kind) noexcept;
// Exact, case-sensitive match of the raw text.
std::optional<AgentLoopFailure::Kind> agentLoopFailureKindFromString(std::string_view text) noexcept;

// JSON: {"kind", "message", "providerID", "modelName", "httpStatusCode", "retryAfterSeconds"}; the
// first two always and required, the others only when present. An unknown kind fails to read.
void to_json(nlohmann::json& value, const AgentLoopFailure::Kind& kind);
void from_json(const nlohmann::json& value, AgentLoopFailure::Kind& kind);
void to_json(nlohmann::json& value, const AgentLoopFailure& failure);
void from_json(const nlohmann::json& value, AgentLoopFailure& failure);

}  // namespace kivo::provider_agent_loop
