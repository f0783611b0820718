#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_agent_loop {

// What the retry plugin announces. Equal when the cases and all payload values are.
struct AgentLoopRetryLifecycleEvent {
  // The retry about to run, counted from 1, of `maxAttempts`, and why the turn failed (the text of
  // its status row).
  struct Scheduled {
    platform::foundation::UUID conversationID;
    std::int64_t attempt = 0;
    std::int64_t maxAttempts = 0;
    std::string reason;
    friend bool operator==(const Scheduled&, const Scheduled&) = default;
  };
  // Why retrying stopped.
  struct GaveUp {
    platform::foundation::UUID conversationID;
    std::string reason;
    friend bool operator==(const GaveUp&, const GaveUp&) = default;
  };

  using Payload = std::variant<Scheduled, GaveUp>;
  Payload payload;

  template <class Case>
  const Case* as() const noexcept {
    return std::get_if<Case>(&payload);
  }

  friend bool operator==(const AgentLoopRetryLifecycleEvent&, const AgentLoopRetryLifecycleEvent&) = default;
};

}  // namespace kivo::provider_agent_loop
