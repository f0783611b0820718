#pragma once

#include <cstdint>
#include <string>

namespace kivo::kit_llm {

// A context window's size, or a count of tokens, in short, the same wherever it is shown (the
// context button, the model lists, the provider pages): the digits up to 999; thousands with "K"
// and millions with "M", whole ones as they are ("128K", "1M") and others with one decimal,
// rounded ("202.8K" for 202 752, "131.1K" for 131 072, "1.0M" for 1 048 576). A count that rounds to
// a thousand thousands is shown in millions.
std::string tokenCountText(std::int64_t tokens);

}  // namespace kivo::kit_llm
