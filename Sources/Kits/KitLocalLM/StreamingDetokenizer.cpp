#include "KitLocalLM/StreamingDetokenizer.hpp"

namespace kivo::kit_local_lm {

namespace {

constexpr std::size_t kWindow = 16;

// A decoder writes U+FFFD for the bytes of a character not complete yet.
bool endsIncomplete(const std::string& text) {
  return text.size() >= 3 && text.compare(text.size() - 3, 3, "\xEF\xBF\xBD") == 0;
}

}  // namespace

std::string StreamingDetokenizer::add(TokenID token) {
  window_.push_back(token);
  const std::string text = tokenizer_.decode(window_, false);
  if (endsIncomplete(text) || text.size() < emitted_) return {};
  std::string piece = text.substr(emitted_);
  emitted_ = text.size();
  if (window_.size() >= kWindow) {
    // Keep the last token as the anchor of the next window.
    window_.erase(window_.begin(), window_.end() - 1);
    emitted_ = tokenizer_.decode(window_, false).size();
  }
  return piece;
}

std::string StreamingDetokenizer::finish() {
  if (window_.empty()) return {};
  const std::string text = tokenizer_.decode(window_, false);
  std::string piece = text.size() > emitted_ ? text.substr(emitted_) : std::string();
  window_.clear();
  emitted_ = 0;
  return piece;
}

}  // namespace kivo::kit_local_lm
