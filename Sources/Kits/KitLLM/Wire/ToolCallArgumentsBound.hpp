#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "KitLLM/Records/LLMToolCall.hpp"

namespace kivo::kit_llm {

// The one rule of what the tool calls of a streamed answer keep of their arguments, for every
// accumulator that folds such a stream: appends `fragment` to `arguments`, those of the call at
// `index`, while the call stays within LLMToolCall::maximumArgumentBytes and all calls of the answer
// together (`keptArgumentBytes`, kept up to date here) within LLMToolCall::maximumAnswerArgumentBytes.
// A call that would pass either keeps none of its arguments from then on (their bytes count no
// longer against the answer): `omittedArgumentBytes` holds the bytes it received, and the response
// gives it LLMToolCall::omittedArguments of that count.
inline void appendToolCallArgumentsWithinBound(std::string& arguments, std::string_view fragment, std::int64_t index,
                                               std::unordered_map<std::int64_t, std::size_t>& omittedArgumentBytes,
                                               std::size_t& keptArgumentBytes) {
  if (const auto omitted = omittedArgumentBytes.find(index); omitted != omittedArgumentBytes.end()) {
    omitted->second += fragment.size();
    return;
  }
  const bool callFull = fragment.size() > LLMToolCall::maximumArgumentBytes - arguments.size();
  const bool answerFull = fragment.size() > LLMToolCall::maximumAnswerArgumentBytes - keptArgumentBytes;
  if (callFull || answerFull) {
    omittedArgumentBytes.emplace(index, arguments.size() + fragment.size());
    keptArgumentBytes -= arguments.size();
    std::string().swap(arguments);
    return;
  }
  arguments += fragment;
  keptArgumentBytes += fragment.size();
}

}  // namespace kivo::kit_llm
