/*
 * Holds the dialogue part of a stored message list as pointers, with arrays that run parallel by
 * position and a running token total. A window is built from scratch or continued from an earlier
 * one, where reusable supplies the shared count; both constructors finish in add. Clearing old
 * tool results yields a marked copy of the window, and copyAt puts in the replacement text when a
 * message is handed out, so stored messages are never changed. reach and reachInPlace both rely on
 * reachedPositions to choose messages, the first returning copies and the second pointers.
 */
#include "PluginLLMContext/DialogueWindow.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "LLMContextFitting/MessageFitting.hpp"
#include "LLMContextFitting/ToolResultClearing.hpp"
#include "LLMContextTiers/SummaryBlockTiers.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"

namespace kivo::plugin_llm_context {

using provider_llm_context::LLMContextTokenEstimator;
using provider_message::MessageRole;
using provider_message::MessageTimelineEvent;

namespace {

// A timeline row is rejected even when it carries a dialogue role. add and newestID share this
// test, so they agree on which message is the newest.
bool isDialogue(const provider_message::Message& message) {
  const bool dialogue = message.role == MessageRole::system || message.role == MessageRole::user ||
                        message.role == MessageRole::assistant || message.role == MessageRole::tool;
  return dialogue && !MessageTimelineEvent::isTimelineEvent(message);
}

bool callsTools(const provider_message::Message& message) {
  return message.role == MessageRole::assistant && message.toolCalls && !message.toolCalls->empty();
}

}  // namespace

DialogueWindow::DialogueWindow(SharedMessages stored) : stored_(std::move(stored)) {
  // A null list leaves an empty window with an estimate of 0. Otherwise the full list size is
  // reserved as an upper bound, since rows that are not dialogue are skipped.
  if (!stored_) return;
  dialogue_.reserve(stored_->size());
  ids_.reserve(stored_->size());
  sources_.reserve(stored_->size());
  estimatesThrough_.reserve(stored_->size());
  add(0);
}

// A window with cleared results offers nothing to reuse, because the continuing constructor does
// not carry the cleared positions over.
std::size_t DialogueWindow::reusable(const SharedMessages& stored, const DialogueWindow& earlier) noexcept {
  if (!stored || !earlier.stored_ || !earlier.cleared_.empty()) return 0;
  return earlier.stored_->sharedPrefix(*stored);
}

// shared must be the count reusable gave for this same pair. It counts stored messages, while kept
// counts dialogue positions: with sources 0, 2, 3, 5 and shared 3, two positions are kept and add
// resumes at stored index 3.
DialogueWindow::DialogueWindow(SharedMessages stored, const DialogueWindow& earlier, std::size_t shared)
    : stored_(std::move(stored)) {
  if (!stored_) return;
  // The dialogue messages among the shared ones: the same objects, so what was found of them holds.
  const auto kept = static_cast<std::size_t>(
      std::lower_bound(earlier.sources_.begin(), earlier.sources_.end(), shared) - earlier.sources_.begin());
  const auto taken = static_cast<std::ptrdiff_t>(kept);
  const std::size_t room = kept + (stored_->size() - shared);
  dialogue_.reserve(room);
  ids_.reserve(room);
  sources_.reserve(room);
  estimatesThrough_.reserve(room);
  dialogue_.assign(earlier.dialogue_.begin(), earlier.dialogue_.begin() + taken);
  ids_.assign(earlier.ids_.begin(), earlier.ids_.begin() + taken);
  sources_.assign(earlier.sources_.begin(), earlier.sources_.begin() + taken);
  estimatesThrough_.assign(earlier.estimatesThrough_.begin(), earlier.estimatesThrough_.begin() + taken);
  // The running totals give the estimate at the cut without estimating again: for totals 10, 25,
  // 45 and two kept positions it is 25.
  rawEstimate_ = kept == 0 ? 0 : estimatesThrough_.back();
  // The position lists are ascending, so a binary search finds where the kept part ends.
  const auto keptOf = [kept](std::vector<std::size_t>& into, const std::vector<std::size_t>& from) {
    into.assign(from.begin(), std::lower_bound(from.begin(), from.end(), kept));
  };
  keptOf(systemPositions_, earlier.systemPositions_);
  keptOf(resultPositions_, earlier.resultPositions_);
  keptOf(callPositions_, earlier.callPositions_);
  // When the earlier first one lies past the cut, the field stays empty and add fills it from the
  // new messages.
  if (earlier.firstOther_ && *earlier.firstOther_ < kept) firstOther_ = earlier.firstOther_;
  if (earlier.lastUser_ && *earlier.lastUser_ < kept) {
    lastUser_ = earlier.lastUser_;
  } else if (earlier.lastUser_) {
    // The earlier one's newest lies past the kept ones: the newest before it.
    for (std::size_t position = kept; position-- > 0;) {
      if (dialogue_[position]->role == MessageRole::user) {
        lastUser_ = position;
        break;
      }
    }
  }
  add(shared);
}

// Appends to the parallel arrays together, so one position addresses the same message in each.
// Positions count dialogue only: for a stored system, status and user row the positions are 0 and
// 1, and sources_ maps them to 0 and 2.
void DialogueWindow::add(std::size_t from) {
  for (std::size_t index = from; index < stored_->size(); ++index) {
    const auto& message = (*stored_)[index];
    if (!isDialogue(message)) continue;
    const std::size_t position = dialogue_.size();
    dialogue_.push_back(&message);
    ids_.push_back(message.id);
    sources_.push_back(index);
    rawEstimate_ += LLMContextTokenEstimator::estimateTokens(message);
    estimatesThrough_.push_back(rawEstimate_);
    if (message.role == MessageRole::system) {
      systemPositions_.push_back(position);
    } else if (!firstOther_) {
      firstOther_ = position;
    }
    if (message.role == MessageRole::user) lastUser_ = position;
    if (message.role == MessageRole::tool) resultPositions_.push_back(position);
    if (message.role == MessageRole::assistant && message.toolCalls) callPositions_.push_back(position);
  }
}

// Searches from the end, so the newest dialogue message is found without building a window.
std::optional<DialogueWindow::UUID> DialogueWindow::newestID(const SharedMessages& stored) {
  if (!stored) return std::nullopt;
  const auto found = std::find_if(stored->rbegin(), stored->rend(), isDialogue);
  if (found == stored->rend()) return std::nullopt;
  return found->id;
}

std::shared_ptr<const DialogueWindow> DialogueWindow::clearingOldToolResults(
    std::int64_t estimate, std::int64_t hardThreshold, std::optional<platform::foundation::Date> lastMessageDate,
    platform::foundation::Date now) const {
  auto positions = llm_context_fitting::toolResultsToClear(dialogue_, callPositions_, resultPositions_, estimate,
                                                           hardThreshold, lastMessageDate, now);
  // Null tells the caller that nothing is to be cleared and that this window still stands.
  if (!positions) return nullptr;
  auto cleared = std::make_shared<DialogueWindow>(*this);
  // Only the contents change: the estimate moves by the difference of the contents' estimates.
  const auto replacement = LLMContextTokenEstimator::estimateTokens(llm_context_fitting::clearedToolResultText);
  // Replacing a 500-token result with a 10-token text lowers the total by 490. estimatesThrough_
  // is not adjusted and keeps the figures from before the clearing.
  for (const auto position : *positions)
    cleared->rawEstimate_ -= LLMContextTokenEstimator::estimateTokens(dialogue_[position]->content) - replacement;
  cleared->cleared_ = std::move(*positions);
  // isCleared uses a binary search, so the positions must be in ascending order.
  std::sort(cleared->cleared_.begin(), cleared->cleared_.end());
  return cleared;
}

bool DialogueWindow::isCleared(std::size_t position) const {
  return std::binary_search(cleared_.begin(), cleared_.end(), position);
}

DialogueWindow::Message DialogueWindow::copyAt(std::size_t position) const {
  Message message = *dialogue_[position];
  if (isCleared(position)) message.content = std::string(llm_context_fitting::clearedToolResultText);
  return message;
}

std::int64_t DialogueWindow::leastCostAt(std::size_t position, std::size_t maxCharacters) const {
  // An uncleared message is measured in place; a copy is made only where the replacement text has
  // to be counted.
  if (!isCleared(position)) return llm_context_fitting::leastCostOnceCut(*dialogue_[position], maxCharacters);
  return llm_context_fitting::leastCostOnceCut(copyAt(position), maxCharacters);
}

std::vector<DialogueWindow::Message> DialogueWindow::all() const {
  std::vector<Message> messages;
  messages.reserve(dialogue_.size());
  for (std::size_t position = 0; position < dialogue_.size(); ++position) messages.push_back(copyAt(position));
  return messages;
}

// The result follows the window's order, not the set's. A repeated ID yields its first message
// only, and the scan stops once each requested ID has been found.
std::vector<DialogueWindow::Message> DialogueWindow::withIDs(const std::unordered_set<UUID>& ids) const {
  std::vector<Message> messages;
  std::unordered_set<UUID> seen;
  for (std::size_t position = 0; position < ids_.size() && seen.size() < ids.size(); ++position) {
    const auto& id = ids_[position];
    if (ids.contains(id) && seen.insert(id).second) messages.push_back(copyAt(position));
  }
  return messages;
}

std::vector<DialogueWindow::Message> DialogueWindow::reach(std::int64_t tokenLimit,
                                                           const std::unordered_set<UUID>& watermarks,
                                                           std::optional<FoldStart> fold) const {
  const auto positions = reachedPositions(tokenLimit, watermarks, fold);
  std::vector<Message> messages;
  messages.reserve(positions.size());
  for (const auto position : positions) messages.push_back(copyAt(position));
  return messages;
}

std::shared_ptr<const DialogueWindow::Reached> DialogueWindow::reachInPlace(std::int64_t tokenLimit,
                                                                            const std::unordered_set<UUID>& watermarks,
                                                                            std::optional<FoldStart> fold) const {
  const auto positions = reachedPositions(tokenLimit, watermarks, fold);
  auto reached = std::make_shared<Reached>();
  // The uncleared pointers lead into the stored list, so the result shares its ownership and can
  // outlive this window.
  reached->stored = stored_;
  reached->messages.reserve(positions.size());
  for (const auto position : positions) {
    if (isCleared(position)) {
      // The pointer leads into the result's own list of cleared copies, so elements there must not
      // move as the list grows.
      reached->messages.push_back(&reached->cleared.emplace_back(copyAt(position)));
    } else {
      reached->messages.push_back(dialogue_[position]);
    }
  }
  return reached;
}

// Chooses the positions later fitting may need, without doing the fitting. The choice is a union
// of fixed messages, watermark neighbours, a run for folding and an unbroken tail. The parts may
// overlap and be added in any order, as the end sorts them and drops duplicates.
std::vector<std::size_t> DialogueWindow::reachedPositions(std::int64_t tokenLimit,
                                                          const std::unordered_set<UUID>& watermarks,
                                                          std::optional<FoldStart> fold) const {
  const std::size_t count = dialogue_.size();
  if (count == 0) return {};

  // What always goes: the newest user message and, after it, the newest exchange (from the last
  // message that is neither a result nor a system message).
  std::size_t requiredFrom = count;
  // For user, assistant, tool, tool the walk back stops at the assistant, so requiredFrom is 1.
  // Without a user message it stays at count and exempts nothing from the costs below.
  if (lastUser_) {
    requiredFrom = *lastUser_ + 1;
    for (std::size_t position = count; position-- > *lastUser_ + 1;) {
      const auto role = dialogue_[position]->role;
      if (role != MessageRole::tool && role != MessageRole::system) {
        requiredFrom = position;
        break;
      }
    }
  }
  // The newest run: once the least costs of the other messages from a position to the end pass
  // the limit, no walk from the newest message takes all of them, so it stops after that position,
  // and reads at most the message there (the call before a kept result, the message before the
  // kept run).
  const std::int64_t bound = std::max<std::int64_t>(tokenLimit, 1);
  // With a bound of 100 and least costs of 40, 50 and 30 from the newest back, the sum passes the
  // bound at the third message, and the tail starts there.
  std::size_t tailStart = count;
  std::int64_t least = 0;
  while (tailStart > 0 && least <= bound) {
    --tailStart;
    // Messages that go in regardless are stepped over without cost, so they cannot shorten the
    // run. An empty lastUser_ equals no position.
    if (tailStart >= requiredFrom || tailStart == lastUser_) continue;
    least += leastCostAt(tailStart, llm_context_fitting::toolTrafficCharacterLimit);
  }
  // The fold candidates end before the 16 newest messages and the answers with calls right before
  // them; the cut there reads the newest messages.
  std::size_t foldEnd = count > llm_context_tiers::recentTailKeptVerbatim + 1
                            ? count - llm_context_tiers::recentTailKeptVerbatim - 1
                            : 0;
  while (foldEnd > 0 && callsTools(*dialogue_[foldEnd])) --foldEnd;
  // With 40 messages foldEnd starts at 23; with 17 or fewer it is 0 and the whole dialogue becomes
  // the tail. Taking the minimum here and below can only lengthen the tail.
  tailStart = std::min(tailStart, foldEnd);
  // The newest exchange (the answer before the newest results, and those results) is never left
  // out, however large: the trim cuts it rather than drop it.
  std::size_t exchangeStart = count;
  while (exchangeStart > 0 && dialogue_[exchangeStart - 1]->role == MessageRole::tool) --exchangeStart;
  // For user, assistant, tool, tool this ends at 1, the assistant. Without trailing results it is
  // simply the last message.
  if (exchangeStart > 0) --exchangeStart;
  tailStart = std::min(tailStart, exchangeStart);

  std::vector<std::size_t> positions = systemPositions_;
  if (firstOther_) positions.push_back(*firstOther_);
  if (lastUser_) positions.push_back(*lastUser_);
  std::optional<std::size_t> foldFrom;
  if (fold && !fold->after) foldFrom = 0;
  // The scan can stop at tailStart because everything from there on is taken anyway. tailStart is
  // at most count - 1 at this point, so the position after a watermark is always a valid one.
  if (!watermarks.empty() || (fold && fold->after)) {
    for (std::size_t position = 0; position < tailStart; ++position) {
      const auto& id = ids_[position];
      if (watermarks.contains(id)) {
        positions.push_back(position);
        positions.push_back(position + 1);
      }
      // The first message with the ID sets the start. If the ID does not occur before the tail,
      // foldFrom stays empty and no fold run is added.
      if (fold && fold->after && !foldFrom && id == *fold->after) foldFrom = position + 1;
    }
  }

  if (foldFrom && *foldFrom < tailStart) {
    // As many candidates as one fold call takes, the one it stops at and at least the run a fold
    // needs: the fitting stops inside them whatever follows.
    std::size_t candidates = 0;
    std::int64_t foldLeast = 0;
    std::size_t position = *foldFrom;
    std::unordered_set<std::string> calls;
    for (; position < tailStart; ++position) {
      // Messages that are not candidates are taken too, to keep the run unbroken, but they do not
      // count towards its limits.
      positions.push_back(position);
      const auto& message = *dialogue_[position];
      if (message.toolCalls)
        for (const auto& call : *message.toolCalls) calls.insert(call.id);
      if (!llm_context_tiers::isTierOneFoldCandidate(message)) continue;
      ++candidates;
      foldLeast += leastCostAt(position, llm_context_tiers::foldTextCharacterLimit);
      // A single candidate over the token cap does not fill the call; at least two are needed for
      // the cap to apply. Even a full call goes on until the candidates exceed the minimum run.
      const bool full = candidates > llm_context_tiers::foldMessagesPerCall ||
                        (candidates >= 2 && foldLeast > llm_context_tiers::foldInputTokenCap);
      if (full && candidates > llm_context_tiers::minimumTierOneRun) break;
    }
    // A selection is cut back when a result of one of its calls lies among the later candidates.
    for (++position; position < tailStart && !calls.empty(); ++position) {
      // This loop begins after the message where the run stopped. If the run reached the tail,
      // nothing is left to look through, as the tail holds the remaining results.
      const auto& message = *dialogue_[position];
      if (message.role == MessageRole::tool && message.toolCallID && calls.contains(*message.toolCallID))
        positions.push_back(position);
    }
  }

  for (std::size_t position = tailStart; position < count; ++position) positions.push_back(position);
  // A system message inside the tail, for example, has been added twice by now. Sorting first is
  // required, since unique removes only neighbouring duplicates, and it also restores conversation
  // order.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

}  // namespace kivo::plugin_llm_context
