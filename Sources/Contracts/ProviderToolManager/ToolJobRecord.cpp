/*
 * Turns a job's arguments text into the short hexadecimal hash that its record carries.
 */
#include "ProviderToolManager/ToolJobRecord.hpp"

#include <cinttypes>
#include <cstdio>

#include "Platform/Foundation/Digest.hpp"

namespace kivo::provider_tool_manager {

std::string ToolJobRecord::argumentsHashFor(std::string_view argumentsJSON) {
  // Room for the sixteen digits a 64-bit value needs at most, plus the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%" PRIx64, platform::foundation::fnv1a64(argumentsJSON));
  return text;
}

}  // namespace kivo::provider_tool_manager
