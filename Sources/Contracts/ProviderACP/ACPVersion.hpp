#pragma once

#include <cstdint>

namespace kivo::provider_acp {

// The protocol version the agent speaks, answered in `initialize` whatever the client asks for.
namespace ACPVersion {
inline constexpr std::int64_t current = 1;
}  // namespace ACPVersion

}  // namespace kivo::provider_acp
