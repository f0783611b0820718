#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kivo::kit_llm {

// A streamed answer's raw event texts as one JSON array of strings, held as the stream kept the
// events (`Unwritten`) and written out only here: a copy shares them, and the array's one text is
// made where it is kept (`text`), so the stream's end joins and copies nothing. Compared by that
// text.
class LLMRawStreamEvents {
 public:
  // Events kept as they came, whose array body is written where its text is made.
  class Unwritten {
   public:
    virtual ~Unwritten() = default;
    // Appends the body of the array (no brackets) to `text`.
    virtual void write(std::string& text) const = 0;
  };

  LLMRawStreamEvents() = default;  // the empty array
  explicit LLMRawStreamEvents(std::shared_ptr<const Unwritten> events) : events_(std::move(events)) {}

  // The array, "[" and "]" included.
  std::string text() const;

  friend bool operator==(const LLMRawStreamEvents& a, const LLMRawStreamEvents& b);
  friend bool operator==(const LLMRawStreamEvents& events, std::string_view text);

 private:
  std::shared_ptr<const Unwritten> events_;  // none for the empty array
};

}  // namespace kivo::kit_llm
