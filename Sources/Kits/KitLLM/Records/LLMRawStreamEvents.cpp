#include "KitLLM/Records/LLMRawStreamEvents.hpp"

#include <cstring>

namespace kivo::kit_llm {

LLMRawStreamEvents::Piece LLMRawStreamEvents::copiedPiece(std::string_view text) {
  auto bytes = std::make_shared_for_overwrite<char[]>(text.size());
  if (!text.empty()) std::memcpy(bytes.get(), text.data(), text.size());
  return {std::move(bytes), text.size()};
}

std::string LLMRawStreamEvents::text() const {
  if (unwritten_) {
    std::string text = "[";
    unwritten_->write(text);
    text.push_back(']');
    return text;
  }
  std::size_t size = 2;
  for (const Piece& piece : body_) size += piece.size;
  std::string text;
  text.reserve(size);
  text.push_back('[');
  for (const Piece& piece : body_) text += piece.text();
  text.push_back(']');
  return text;
}

bool operator==(const LLMRawStreamEvents& a, const LLMRawStreamEvents& b) { return a.text() == b.text(); }

bool operator==(const LLMRawStreamEvents& events, std::string_view text) { return events.text() == text; }

}  // namespace kivo::kit_llm
