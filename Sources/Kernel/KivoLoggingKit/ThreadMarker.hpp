#pragma once

#include <string>

#include "Platform/Log/CurrentThread.hpp"

namespace kivo::logging_kit {

using QualityOfService = platform::log::QualityOfService;

// The marker of the calling thread: "🔥" on the main thread whatever its quality of service;
// elsewhere "🔥" user-interactive, "2️⃣" user-initiated, "4️⃣" utility, "5️⃣" background and "3️⃣"
// for default and unspecified. Never "6️⃣".
std::string currentQosDescription();

// The marker of a quality-of-service class ("🔥", "2️⃣", "3️⃣", "4️⃣", "5️⃣", "6️⃣" for any other
// value), followed by a blank and the class's name ("UserInteractive", ..., "Unknown") when
// `withName` is set.
std::string description(QualityOfService qualityOfService, bool withName);

}  // namespace kivo::logging_kit
