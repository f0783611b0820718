#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ProviderLLMContext/LLMContextBudget.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::llm_context_fitting {

// Ends every text that the context code shortens: U+2026 followed by "[truncated]" (14 bytes).
inline constexpr std::string_view truncationMarker = "\u2026[truncated]";

// Messages read where they stand, in order: the context's readers take a history this way as well
// as a list of their own, so that a history held elsewhere is not copied to be read.
using MessageRefs = std::span<const provider_message::Message* const>;
// One message of either kind of list, for the readers written once for both.
inline const provider_message::Message& itself(const provider_message::Message& message) { return message; }
inline const provider_message::Message& pointed(const provider_message::Message* message) { return *message; }

// Texts of tool traffic and of fold inputs are cut to this many characters.
inline constexpr std::size_t toolTrafficCharacterLimit = 4000;

// "Characters" below are user-perceived characters (grapheme clusters); a cut never splits one.
// Costs are raw estimates of LLMContextTokenEstimator; nothing here reads or writes a store.

// The last-resort trim of a history to the budget's input limit, divided by the calibration factor
// (a factor of 1 or less, or not a number, counts 1): older tool traffic is shrunk first, then the
// system messages and the newest exchanges are kept, with as much of the turns before them as fits
// (as fitNewestExchanges keeps them). A history without any user message keeps the system messages
// and the newest messages that fit.
std::vector<provider_message::Message> fallbackTrim(const std::vector<provider_message::Message>& history,
                                                    const provider_llm_context::LLMContextBudget& budget,
                                                    double calibrationFactor);
std::vector<provider_message::Message> fallbackTrim(MessageRefs history,
                                                    const provider_llm_context::LLMContextBudget& budget,
                                                    double calibrationFactor);

// The system messages that fit (each cut to what is left when it does not fit whole), then the
// newest run of other messages that fits within `budget` less `userReserve`. The run never starts
// with a tool result whose call was left out (unless that result opens the input), and when the
// reserve is positive and the run holds no user message, the last user message of the input, cut
// to what is left with the reserve, goes in front of it. Negative amounts count 0.
std::vector<provider_message::Message> fitWithinBudget(const std::vector<provider_message::Message>& messages,
                                                       std::int64_t budget, std::int64_t userReserve);

// The text unchanged when its estimate is at most `budget`; else its longest character prefix that
// fits followed by a note of how much was left out, "…[truncated: N of M bytes left out]"; the
// empty text when not even one character fits beside the note.
std::string truncateToTokenBudgetNoting(std::string_view text, std::int64_t budget);

// The figures of the note that ends a text cut by truncateToTokenBudgetNoting; none when the text
// does not end with one.
struct LeftOutBytes {
  std::size_t leftOut = 0;
  std::size_t total = 0;
};
std::optional<LeftOutBytes> leftOutBytes(std::string_view text);

// A copy of the message whose cost is at most about `budget`: content and reasoning are cut with
// truncateToTokenBudget after the per-message overhead; a user message's text attachments are
// rendered into the content and cut with it, while its other attachments stay. With
// `truncateTexts` the message's texts are cut to the tool-traffic character limit instead (see
// truncatedTexts), whatever the budget.
provider_message::Message fitMessage(const provider_message::Message& message, std::int64_t budget, bool truncateTexts);

// The text unchanged when its estimate is at most `budget`; else its longest character prefix
// followed by the marker that is within the budget; the empty text when not even one character
// with the marker fits.
std::string truncateToTokenBudget(std::string_view text, std::int64_t budget);

// The same messages in the same order, the 4 newest that carry tool traffic (a tool result, or an
// answer with tool calls) intact and every older one passed through shrinkToolTraffic.
std::vector<provider_message::Message> shrinkOlderToolTraffic(const std::vector<provider_message::Message>& messages);

// A run of messages as shrinkOlderToolTraffic gives it, each message shrunk when it is first read:
// readers that look at only the newest messages and a few others (the trim, the compaction from
// blocks) copy nothing else. The run (and, for MessageRefs, the messages) must outlive the view.
class ShrunkToolTrafficView {
 public:
  explicit ShrunkToolTrafficView(std::span<const provider_message::Message> messages);
  explicit ShrunkToolTrafficView(MessageRefs messages);
  std::size_t size() const { return size_; }
  // Stays valid as long as the view.
  const provider_message::Message& operator[](std::size_t index) const;
  // Shrinking keeps the role: reading it shrinks nothing.
  provider_message::MessageRole roleAt(std::size_t index) const { return source(index).role; }

 private:
  const provider_message::Message& source(std::size_t index) const {
    return refs_ ? *messages_.refs[index] : messages_.values[index];
  }
  union Run {
    const provider_message::Message* values;
    const provider_message::Message* const* refs;
  } messages_;
  bool refs_;
  std::size_t size_;
  std::size_t intactFrom_;
  mutable std::unordered_map<std::size_t, provider_message::Message> shrunk_;  // node-based: references stay valid
};

// The dialogue (the non-system messages) of `messages` cut to `budget`, so that the model is
// always sent a conversation it can go on with, and one large item never takes the place of the
// conversation before it:
// - it begins with a user message: the newest one of `messages`, or when they hold none,
//   `earlierUser` (the newest user message before them) put in front;
// - the newest exchange (the last answer after that user message with the results that follow it)
//   is always kept with the user message; while anything older is left to keep, the two claim at
//   most half of the budget at first;
// - the rest is kept newest first (the answers between the user message and the newest exchange,
//   each with its results, then the older turns): a message whole when it fits, an older result
//   shrunk with shrinkToolTraffic where it does not, and any other text marked to be cut, with half
//   of what is left while older messages follow, so that they keep their room; the walk stops at
//   the first message it cannot keep, and what it keeps of the older turns begins with a user
//   message (`earlierUser` in front when they reach back to the first message without one);
// - the budget is then shared out: texts larger than an equal share are cut to it, the largest with
//   which everything kept fits (with truncateToTokenBudgetNoting, so the model reads how much of
//   each is missing); what the older turns leave goes to the newest items;
// - a tool result is kept only with the answer that made its call. Results at the front whose call
//   is `before` (the message just before `messages`) are kept with it.
// `complete` says whether every message was kept uncut; with `wholeOnly` nothing is copied when
// it would be false (`messages` then empty).
struct FittedDialogue {
  std::vector<provider_message::Message> messages;
  bool complete = true;
};
FittedDialogue fitNewestExchanges(const ShrunkToolTrafficView& messages, std::int64_t budget,
                                  const provider_message::Message* before = nullptr,
                                  const provider_message::Message* earlierUser = nullptr, bool wholeOnly = false);

// What the message costs at least once its texts are cut to `maxCharacters` characters
// (shrinkToolTraffic with the tool-traffic limit, truncatedTexts): a cut text keeps at least that
// many bytes, so its cost, or that of the whole message where it is smaller.
std::int64_t leastCostOnceCut(const provider_message::Message& message, std::size_t maxCharacters);

// A tool result's content and each tool call's result content cut to the tool-traffic limit (the
// first 4000 characters and the marker); tool-call arguments stay.
provider_message::Message shrinkToolTraffic(const provider_message::Message& message);

// The content, the reasoning and each tool call's arguments, where longer than `maxCharacters`,
// cut to their first `maxCharacters` characters followed by the marker.
provider_message::Message truncatedTexts(const provider_message::Message& message, std::size_t maxCharacters);

}  // namespace kivo::llm_context_fitting
