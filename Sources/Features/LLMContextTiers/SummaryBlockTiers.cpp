/*
 * Puts a conversation's active summary blocks in order, renders them as system messages, and picks
 * what the next summary call may fold. Block order matters to the rest: candidate selection starts
 * after the message covered by the last block passed in, so callers pass blocks in the order
 * orderedActiveBlocks gives. Candidates then go through a size fit, whose tail is trimmed to keep
 * tool calls and their results together. The templates run the same logic over owned messages and
 * over references by way of their `read` argument. No state is kept between calls.
 */
#include "LLMContextTiers/SummaryBlockTiers.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "LLMContextFitting/MessageFitting.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

namespace kivo::llm_context_tiers {

namespace {

using llm_context_stores::CompressionBlock;
using platform::foundation::UUID;
using provider_message::Message;
using provider_message::MessageRole;

// A block with what its place depends on, read once.
struct RankedBlock {
  // Points into the caller's vector, so a ranked block must not outlive it.
  const CompressionBlock* block;
  std::optional<std::size_t> position;  // of its covered-through message in the history
  double createdAt;
  std::string idText;
};

// Creation times as a weak order: equal times are equivalent, and a time that is not a number
// comes after every other (so a damaged row cannot break the sort).
std::weak_ordering compareTimes(double a, double b) {
  const bool aNaN = std::isnan(a);
  const bool bNaN = std::isnan(b);
  if (aNaN || bNaN)
    return aNaN == bNaN ? std::weak_ordering::equivalent
                        : (aNaN ? std::weak_ordering::greater : std::weak_ordering::less);
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// The id text settles equal times, so the result does not depend on the order in which the blocks
// were passed in.
bool createdBefore(const RankedBlock& a, const RankedBlock& b) {
  const auto byTime = compareTimes(a.createdAt, b.createdAt);
  if (byTime != 0) return byTime < 0;
  return a.idText < b.idText;
}

bool isToolResult(const Message& message) { return message.role == MessageRole::tool; }

// A list that is present but empty counts as no calls.
bool hasToolCalls(const Message& message) { return message.toolCalls && !message.toolCalls->empty(); }

using llm_context_fitting::itself;
using llm_context_fitting::pointed;

}  // namespace

// Blank text alone rules a message out, but a blank message that carries calls or answers one
// stays in, because dropping it would leave the other half of the pair unexplained in the summary.
bool isTierOneFoldCandidate(const Message& message) {
  return !platform::unicode::isWhitespaceAndNewlinesOnly(message.content) || hasToolCalls(message) ||
         (isToolResult(message) && message.toolCallID.has_value());
}

namespace {

template <class Messages, class Read>
std::vector<CompressionBlock> orderedIn(const std::vector<CompressionBlock>& blocks, const Messages& messages,
                                        Read read) {
  // Positions of the blocks' covered messages only (first occurrence), found in one pass.
  std::unordered_map<UUID, std::size_t> positions;
  // The history's size serves as "not found yet", since no index can equal it. Blocks that share a
  // covered message share one entry, so the count below is of distinct ids and the scan can stop
  // as soon as the last one is placed.
  for (const auto& block : blocks)
    if (block.active) positions.try_emplace(block.coveredThroughMessageID, messages.size());
  for (std::size_t index = 0, unplacedCount = positions.size(); index < messages.size() && unplacedCount > 0; ++index) {
    const auto found = positions.find(read(messages[index]).id);
    // An id that already has a position is passed over, which keeps its first occurrence and
    // avoids counting it down twice.
    if (found == positions.end() || found->second != messages.size()) continue;
    found->second = index;
    --unplacedCount;
  }
  // After this, finding an id in the map means that its position is known.
  std::erase_if(positions, [&](const auto& entry) { return entry.second == messages.size(); });

  // The pairwise rule (position where both messages are known, else creation) is not transitive
  // once some watermarks are gone, so it cannot drive a sort. The positioned blocks are sorted by
  // position, the others by creation, and the two runs merged by creation: where the pairwise rule
  // is consistent this is exactly its order, and it is a total order always.
  std::vector<RankedBlock> positioned;
  std::vector<RankedBlock> unplaced;
  for (const auto& block : blocks) {
    if (!block.active) continue;
    RankedBlock ranked{.block = &block,
                       .createdAt = block.createdAt.timeIntervalSinceReferenceDate(),
                       .idText = block.id.uuidString()};
    if (const auto found = positions.find(block.coveredThroughMessageID); found != positions.end()) {
      ranked.position = found->second;
      positioned.push_back(std::move(ranked));
    } else {
      unplaced.push_back(std::move(ranked));
    }
  }
  // Two blocks may cover through the same message; creation order then decides between them.
  std::sort(positioned.begin(), positioned.end(), [](const RankedBlock& a, const RankedBlock& b) {
    if (*a.position != *b.position) return *a.position < *b.position;
    return createdBefore(a, b);
  });
  std::sort(unplaced.begin(), unplaced.end(), createdBefore);

  std::vector<CompressionBlock> ordered;
  ordered.reserve(positioned.size() + unplaced.size());
  auto nextPositioned = positioned.begin();
  auto nextUnplaced = unplaced.begin();
  // The merge compares the heads of the two runs and never reorders within a run. With positioned
  // blocks at positions 2 and 5 created at times 30 and 10, and an unplaced block created at 20,
  // the unplaced one goes first (20 before 30), then position 2, then position 5, although the
  // last is the oldest.
  while (nextPositioned != positioned.end() || nextUnplaced != unplaced.end()) {
    const bool takeUnplaced = nextPositioned == positioned.end() ||
                              (nextUnplaced != unplaced.end() && createdBefore(*nextUnplaced, *nextPositioned));
    ordered.push_back(*(takeUnplaced ? nextUnplaced++ : nextPositioned++)->block);
  }
  return ordered;
}

}  // namespace

std::vector<CompressionBlock> orderedActiveBlocks(const std::vector<CompressionBlock>& blocks,
                                                  const std::vector<Message>& messages) {
  return orderedIn(blocks, messages, itself);
}

std::vector<CompressionBlock> orderedActiveBlocks(const std::vector<CompressionBlock>& blocks,
                                                  llm_context_fitting::MessageRefs messages) {
  return orderedIn(blocks, messages, pointed);
}

// The message takes over the block's id and creation time, so rendering the same block again
// yields the same message. A tier-2 block starts with "Conversation summary (tier 2, older
// messages):".
Message summaryMessage(const CompressionBlock& block, UUID conversationID) {
  const auto tier = std::to_string(block.tier);
  return Message{
      .id = block.id,
      .conversationID = conversationID,
      .role = MessageRole::system,
      .content = "Conversation summary (tier " + tier + ", older messages):\n\n" + block.summary,
      .createdAt = block.createdAt,
      .metadata = {{"llmContext", "summary"}, {"llmContextBlockID", block.id.uuidString()}, {"llmContextTier", tier}}};
}

namespace {

// Takes the leading run of system messages and stops at the first other role; a system message
// further on is not part of the prefix. The summaries follow in the order given, without sorting
// or a check of the active flag.
template <class Messages, class Read>
std::vector<Message> prefixOf(const Messages& messages, Read read, const std::vector<CompressionBlock>& blocks,
                              UUID conversationID) {
  std::vector<Message> prefix;
  for (const auto& message : messages) {
    if (read(message).role != MessageRole::system) break;
    prefix.push_back(read(message));
  }
  prefix.reserve(prefix.size() + blocks.size());
  for (const auto& block : blocks) prefix.push_back(summaryMessage(block, conversationID));
  return prefix;
}

}  // namespace

std::vector<Message> contextPrefix(const std::vector<Message>& messages, const std::vector<CompressionBlock>& blocks,
                                   UUID conversationID) {
  return prefixOf(messages, itself, blocks, conversationID);
}

std::vector<Message> contextPrefix(llm_context_fitting::MessageRefs messages,
                                   const std::vector<CompressionBlock>& blocks, UUID conversationID) {
  return prefixOf(messages, pointed, blocks, conversationID);
}

namespace {

// The candidates as tierOneFoldCandidates finds them, pointing into `messages`.
template <class Messages, class Read>
std::optional<std::vector<const Message*>> candidatesIn(const Messages& messages, Read read,
                                                        const std::vector<CompressionBlock>& blocks,
                                                        std::int64_t keepRecentCount, std::int64_t minimumCount) {
  const std::size_t count = messages.size();
  std::size_t start = 0;
  if (!blocks.empty()) {
    // If the covered message is no longer in the history, there is no telling which messages are
    // already summarized, so nothing is offered rather than folding some of them twice.
    const auto watermark = blocks.back().coveredThroughMessageID;
    while (start < count && read(messages[start]).id != watermark) ++start;
    if (start == count) return std::nullopt;
    ++start;
  }
  // With 40 messages and 16 to keep, the end is 24, so indexes 0 to 23 are open to folding. With
  // 10 messages it is 0; the comparison comes first because the unsigned subtraction would wrap
  // around.
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, keepRecentCount));
  std::size_t end = count > keep ? count - keep : 0;
  if (start >= end) return std::nullopt;

  // Never cut between an answer and the results of its calls that lie after the cut.
  while (true) {
    // `end` is above `start` on every pass, so this index is valid. If index 23 holds an answer
    // whose call is resolved at index 24, the end moves from 24 to 23 and index 22 is examined
    // next, which lets several such answers in a row all stay behind the cut.
    const Message& before = read(messages[end - 1]);
    if (before.role != MessageRole::assistant || !hasToolCalls(before)) break;
    std::unordered_set<std::string> callIDs;
    for (const auto& call : *before.toolCalls) callIDs.insert(call.id);
    // A call with no later result does not hold the cut back, since there is nothing to separate
    // it from.
    bool answeredLater = false;
    for (std::size_t index = end; index < count && !answeredLater; ++index) {
      const Message& message = read(messages[index]);
      answeredLater = isToolResult(message) && callIDs.contains(message.toolCallID.value_or(std::string()));
    }
    if (!answeredLater) break;
    --end;
    if (start >= end) return std::nullopt;
  }

  // Messages filtered out here are not revisited once a later candidate is folded, because the
  // next search starts behind that candidate. The pointers are valid as long as the caller's
  // messages are.
  std::vector<const Message*> candidates;
  candidates.reserve(end - start);
  for (std::size_t index = start; index < end; ++index) {
    const Message& message = read(messages[index]);
    if (isTierOneFoldCandidate(message)) candidates.push_back(&message);
  }
  // The first block may be made from a single candidate; later ones wait for `minimumCount`, so
  // that small blocks do not pile up. The count is taken after filtering, so blank messages do not
  // help to reach it.
  const std::size_t needed = blocks.empty() ? 1 : static_cast<std::size_t>(std::max<std::int64_t>(1, minimumCount));
  if (candidates.size() < needed) return std::nullopt;
  return candidates;
}

// Drops messages from the end until the selection is whole, possibly until it is empty. Say a user
// message, an answer calling a and b, and the result of a were taken, while the result of b is a
// candidate that did not fit: the result of a goes, then the answer, and the user message remains
// for this call.
std::vector<Message> trimmedTail(std::vector<Message> selection,
                                 const std::unordered_set<std::string>& answeredAmongCandidates) {
  while (!selection.empty()) {
    // Both sets are rebuilt on each pass, because removing an answer also removes its calls from
    // consideration.
    std::unordered_set<std::string> callIDs;
    std::unordered_set<std::string> answeredIDs;
    for (const auto& message : selection) {
      if (message.toolCalls)
        for (const auto& call : *message.toolCalls) callIDs.insert(call.id);
      if (isToolResult(message) && message.toolCallID) answeredIDs.insert(*message.toolCallID);
    }
    const bool complete = std::none_of(callIDs.begin(), callIDs.end(), [&](const std::string& id) {
      return answeredAmongCandidates.contains(id) && !answeredIDs.contains(id);
    });
    const auto& last = selection.back();
    // A closing tool result must also have its call inside the selection; one whose call was
    // folded earlier or never seen is dropped from the end.
    const bool accepted =
        complete && (!isToolResult(last) || callIDs.contains(last.toolCallID.value_or(std::string())));
    if (accepted) break;
    selection.pop_back();
  }
  return selection;
}

// The calls that some candidate answers: a selection is whole when each of its calls that is
// answered among the candidates is answered inside the selection.
template <class Candidates, class Read>
std::unordered_set<std::string> answeredAmong(const Candidates& candidates, Read read) {
  std::unordered_set<std::string> answered;
  for (const auto& candidate : candidates) {
    const Message& message = read(candidate);
    if (isToolResult(message) && message.toolCallID) answered.insert(*message.toolCallID);
  }
  return answered;
}

// Takes candidates from the oldest on and stops at the first that does not fit, instead of trying
// smaller ones behind it: the new block covers everything up to its last message, so a skipped
// candidate would be lost.
template <class Candidates, class Read>
std::vector<Message> fitted(const Candidates& candidates, Read read,
                            const provider_llm_context::LLMContextBudget& budget, std::int64_t reservedTokens) {
  const std::int64_t cappedLimit = std::min(foldInputTokenCap, budget.inputTokenLimit());
  // Reserved tokens come off the smaller of the two limits. With 1000 left by both and 1200
  // reserved, the limit is 0, not negative.
  const std::int64_t limit = std::max<std::int64_t>(0, cappedLimit - std::max<std::int64_t>(0, reservedTokens));

  std::vector<Message> taken;
  std::int64_t total = 0;
  for (const auto& candidate : candidates) {
    if (taken.size() >= foldMessagesPerCall) break;
    // Texts are shortened before they are estimated, so the total reflects what is really sent.
    auto cut = llm_context_fitting::truncatedTexts(read(candidate), foldTextCharacterLimit);
    const auto estimate = provider_llm_context::LLMContextTokenEstimator::estimateTokens(cut);
    // The first candidate is taken whatever its size; otherwise one oversized message would stop
    // folding for good. With a limit of 1000 and estimates of 1200 and 50, the first is taken and
    // the second ends the loop.
    if (!taken.empty() && total + estimate > limit) break;
    total += estimate;
    taken.push_back(std::move(cut));
  }
  // The answered ids come from all candidates, not just those taken, which is how the trim notices
  // a result that was left out.
  return trimmedTail(std::move(taken), answeredAmong(candidates, read));
}

}  // namespace

std::optional<std::vector<Message>> tierOneFoldCandidates(const std::vector<Message>& messages,
                                                          const std::vector<CompressionBlock>& blocks,
                                                          std::int64_t keepRecentCount, std::int64_t minimumCount) {
  const auto found = candidatesIn(messages, itself, blocks, keepRecentCount, minimumCount);
  if (!found) return std::nullopt;
  std::vector<Message> candidates;
  candidates.reserve(found->size());
  for (const auto* message : *found) candidates.push_back(*message);
  return candidates;
}

// None means there were no candidates to offer, while an empty list means there were some but the
// trim left nothing. Callers need to check for both.
std::optional<std::vector<Message>> tierOneFoldSelection(const std::vector<Message>& messages,
                                                         const std::vector<CompressionBlock>& blocks,
                                                         std::int64_t keepRecentCount, std::int64_t minimumCount,
                                                         const provider_llm_context::LLMContextBudget& budget,
                                                         std::int64_t reservedTokens) {
  const auto candidates = candidatesIn(messages, itself, blocks, keepRecentCount, minimumCount);
  if (!candidates) return std::nullopt;
  // The history holds messages by value, but the candidates are pointers into it, hence the
  // different reader.
  return fitted(*candidates, pointed, budget, reservedTokens);
}

std::optional<std::vector<Message>> tierOneFoldSelection(llm_context_fitting::MessageRefs messages,
                                                         const std::vector<CompressionBlock>& blocks,
                                                         std::int64_t keepRecentCount, std::int64_t minimumCount,
                                                         const provider_llm_context::LLMContextBudget& budget,
                                                         std::int64_t reservedTokens) {
  const auto candidates = candidatesIn(messages, pointed, blocks, keepRecentCount, minimumCount);
  if (!candidates) return std::nullopt;
  return fitted(*candidates, pointed, budget, reservedTokens);
}

std::vector<Message> fitFoldMessages(const std::vector<Message>& candidates,
                                     const provider_llm_context::LLMContextBudget& budget,
                                     std::int64_t reservedTokens) {
  return fitted(candidates, itself, budget, reservedTokens);
}

// `candidates` should be the full list that the selection was taken from; given just the
// selection, a missing result would go unnoticed.
std::vector<Message> trimUnpairedToolTail(std::vector<Message> selection, const std::vector<Message>& candidates) {
  return trimmedTail(std::move(selection), answeredAmong(candidates, itself));
}

// The ordered set makes the lowest tier come first, and the group is that tier's earliest blocks
// in the given order. With three tier-1 and four tier-2 blocks, the tier-2 ones are returned; with
// six tier-1 blocks, the first four are, and two stay as they are.
std::optional<std::vector<CompressionBlock>> blocksToFold(const std::vector<CompressionBlock>& activeBlocks) {
  std::set<std::int64_t> tiers;
  for (const auto& block : activeBlocks) tiers.insert(block.tier);
  for (const auto tier : tiers) {
    std::vector<CompressionBlock> group;
    for (const auto& block : activeBlocks) {
      // Blocks of other tiers in between are stepped over, so a group need not be contiguous in
      // the list.
      if (block.tier != tier) continue;
      group.push_back(block);
      if (group.size() == foldGroupSize) return group;
    }
  }
  return std::nullopt;
}

}  // namespace kivo::llm_context_tiers
