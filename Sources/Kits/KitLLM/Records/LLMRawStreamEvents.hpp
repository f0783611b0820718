#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::kit_llm {

// A streamed answer's raw event texts as one JSON array of strings, held in the pieces the stream
// wrote its body in, or as the stream kept the events (`Unwritten`), written out only here: a copy
// shares them, and the array's one text is made where it is kept (`text`), so the stream's end joins
// and copies nothing. Compared by that text.
class LLMRawStreamEvents {
 public:
  // `size` bytes of the array's body at `bytes`, which are no longer written.
  struct Piece {
    std::shared_ptr<const char[]> bytes;
    std::size_t size = 0;

    std::string_view text() const { return {bytes.get(), size}; }
  };

  // Events kept as they came, whose array body is written where its text is made.
  class Unwritten {
   public:
    virtual ~Unwritten() = default;
    // Appends the body of the array (no brackets) to `text`.
    virtual void write(std::string& text) const = 0;
  };

  LLMRawStreamEvents() = default;  // the empty array
  explicit LLMRawStreamEvents(std::vector<Piece> body) : body_(std::move(body)) {}
  explicit LLMRawStreamEvents(std::shared_ptr<const Unwritten> events) : unwritten_(std::move(events)) {}

  // A piece holding a copy of `text`.
  static Piece copiedPiece(std::string_view text);

  // The array, "[" and "]" included.
  std::string text() const;

  friend bool operator==(const LLMRawStreamEvents& a, const LLMRawStreamEvents& b);
  friend bool operator==(const LLMRawStreamEvents& events, std::string_view text);

 private:
  std::vector<Piece> body_;
  std::shared_ptr<const Unwritten> unwritten_;  // in place of body_ when set
};

}  // namespace kivo::kit_llm
