#pragma once

// Values written for people in a locale's words: a file's size and a moment relative to now. The
// locale is an identifier such as "en_US" or "zh_CN"; an empty one means English.

#include <chrono>
#include <cstdint>
#include <string>

namespace kivo::platform::unicode {

// A byte count as file sizes are shown: decimal units (1 kB = 1000 bytes), whole bytes (unit spelt out) and
// kilobytes, one decimal for megabytes and two above, halves rounded up.
std::string fileSizeText(std::int64_t bytes, const std::string& localeIdentifier);

// How a relative date names its unit.
enum class RelativeDateStyle { abbreviated, full };

// `date` relative to `now` in the largest whole unit that fits ("2 hours ago", "in 3 days").
std::string relativeDateText(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                             const std::string& localeIdentifier, RelativeDateStyle style);

}  // namespace kivo::platform::unicode
