#pragma once

// String operations as the template language defines them: on Unicode scalars, with Python's
// notion of whitespace, number formatting and `repr`. Internal to the engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::kit_local_lm_template::text {

bool isAscii(std::string_view s) noexcept;
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view scalars);
void appendScalar(std::string& out, char32_t scalar);
std::size_t scalarCount(std::string_view utf8) noexcept;

// Python's str.isspace() for one scalar.
bool isSpace(char32_t c) noexcept;

// str.strip / lstrip / rstrip; `chars` none strips whitespace.
std::string strip(std::string_view s, const std::optional<std::string>& chars, bool left, bool right);
// str.split / str.rsplit; `sep` none splits on runs of whitespace and drops empty pieces.
std::vector<std::string> split(std::string_view s, const std::optional<std::string>& sep, std::int64_t maxSplit,
                               bool fromRight);
std::vector<std::string> splitLines(std::string_view s, bool keepEnds);
// str.replace; `count` < 0 replaces every occurrence. Throws TemplateError past `maxBytes`.
std::string replace(std::string_view s, std::string_view from, std::string_view to, std::int64_t count,
                    std::size_t maxBytes);
std::int64_t count(std::string_view s, std::string_view sub);
// str.find / str.rfind as a scalar index, -1 when absent.
std::int64_t find(std::string_view s, std::string_view sub, bool fromRight);

std::string upper(std::string_view s);
std::string lower(std::string_view s);
std::string capitalize(std::string_view s);  // str.capitalize
std::string title(std::string_view s);       // the `title` filter's words

// repr(float) / str(float): shortest round trip, exponent form below 1e-4 and from 1e16 on.
std::string formatFloat(double f);
// repr(str): single quotes unless the text has ' and no ".
std::string reprString(std::string_view s);

}  // namespace kivo::kit_local_lm_template::text
