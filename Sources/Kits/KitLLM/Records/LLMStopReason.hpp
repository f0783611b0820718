#pragma once

#include <optional>
#include <string>

namespace kivo::kit_llm {

// What the stop reasons that vendors report (as they send them, in both wire formats) say about
// an answer that did arrive.
struct LLMStopReason {
  LLMStopReason() = delete;

  // The answer ran into the model's output limit: "length" (chat completions), "max_tokens"
  // (messages).
  static bool isOutputLimit(const std::optional<std::string>& stopReason) {
    return stopReason && (*stopReason == "length" || *stopReason == "max_tokens");
  }
  // The vendor withheld or cut the answer: "content_filter" (chat completions), "refusal"
  // (messages).
  static bool isRefusal(const std::optional<std::string>& stopReason) {
    return stopReason && (*stopReason == "content_filter" || *stopReason == "refusal");
  }
};

}  // namespace kivo::kit_llm
