/*
 * Builds the bracketed array text on demand from the shared events; both comparisons go through
 * that text, building it anew each time.
 */
#include "KitLLM/Records/LLMRawStreamEvents.hpp"

namespace kivo::kit_llm {

std::string LLMRawStreamEvents::text() const {
  std::string text = "[";
  if (events_) events_->write(text);
  text.push_back(']');
  return text;
}

bool operator==(const LLMRawStreamEvents& a, const LLMRawStreamEvents& b) { return a.text() == b.text(); }

bool operator==(const LLMRawStreamEvents& events, std::string_view text) { return events.text() == text; }

}  // namespace kivo::kit_llm
