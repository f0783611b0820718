#pragma once
// The texts of the tool manager's pages: keys of the module's "Localizable" table for the current
// locale, formats filled without a locale (no grouping, "." as the decimal mark), and dates in the
// current locale.

#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"

namespace kivo::plugin_tool_manager::tool_manager_text {

inline constexpr const char* bundleName = "KivoTools_PluginToolManager.bundle";

// The key's text for the current locale; the key itself without a translation.
std::string localized(std::string_view key);
// The looked-up format with its first "%lld" replaced by `count`.
std::string counted(std::string_view key, long long count);
// The looked-up format with its "%@" replaced by `argument`.
std::string filled(std::string_view key, std::string_view argument);
// `value` with exactly `digits` decimals, "." as the mark, no grouping ("%.Nf" in the C locale).
std::string fixedDecimal(double value, int digits);
// The looked-up format with its first "%.Nf" (N = `digits`) replaced by fixedDecimal(value, digits).
std::string decimalFilled(std::string_view key, double value, int digits);

// The abbreviated date with the short time ("Dec 19, 2026, 1:25 PM"), or with the standard time
// that carries seconds ("Dec 19, 2026, 1:25:40 PM").
std::string dateWithShortTime(platform::foundation::Date date);
std::string dateWithTime(platform::foundation::Date date);

}  // namespace kivo::plugin_tool_manager::tool_manager_text
