/*
 * Trims a chat history to a token budget. The central routine keeps system messages first, then an
 * unbroken run of the newest other messages, cutting a message only where the rules allow it. It
 * reads its input through a view, either the plain list or one that shortens older tool traffic on
 * demand, so both entry points share the same logic. Costs are always estimates, and a message
 * that was cut is measured again before it is accepted, because cutting alone does not guarantee
 * that it fits.
 */
#include "LLMContextFitting/MessageFitting.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

#include "LLMContextFitting/SaturatingArithmetic.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"
#include "ProviderMessage/UserAttachmentSnapshotStore.hpp"

namespace kivo::llm_context_fitting {

using provider_llm_context::LLMContextBudget;
using provider_llm_context::LLMContextTokenEstimator;
using provider_message::Message;
using provider_message::MessageRole;
using provider_message::UserAttachmentMetadata;
using provider_message::UserFileAttachment;

namespace {

// Overhead every message costs on top of its texts.
constexpr std::int64_t messageOverheadTokens = 12;
// Counts messages, not single calls: an assistant message with three calls uses up one of the
// four.
constexpr std::size_t toolTrafficKeptIntact = 4;

std::int64_t cost(const Message& message) { return LLMContextTokenEstimator::estimateTokens(message); }

std::int64_t textCost(std::string_view text) { return LLMContextTokenEstimator::estimateTokens(text); }

// The same formula as the estimator, for a text of `bytes` bytes, without building it.
std::int64_t costOfBytes(std::size_t bytes) {
  // Three bytes to a token, rounded up: 10 bytes cost 4. An empty text still costs 1.
  return std::max<std::int64_t>(1, (static_cast<std::int64_t>(bytes) + 2) / 3);
}

// A list of calls that is present but empty does not count as traffic.
bool carriesToolTraffic(const Message& message) {
  return message.role == MessageRole::tool || (message.toolCalls && !message.toolCalls->empty());
}

// The text cut to `maxCharacters` characters and the marker when it is longer; none otherwise.
std::optional<std::string> cutToCharacters(std::string_view text, std::size_t maxCharacters) {
  if (text.size() <= maxCharacters) return std::nullopt;  // never more characters than bytes
  // ASCII without CR up to and including the byte after the cut: every byte is one character.
  const auto head = text.substr(0, maxCharacters + 1);
  // CR is excluded because CR LF is a single character. The byte after the cut is checked as well,
  // since a combining mark there would belong to the last character kept.
  const bool plain = std::all_of(head.begin(), head.end(),
                                 [](char byte) { return static_cast<unsigned char>(byte) < 0x80 && byte != '\r'; });
  const std::size_t end = plain ? maxCharacters : platform::unicode::graphemeByteOffset(text, maxCharacters);
  // More bytes than the limit need not mean more characters: three Chinese characters take 9 bytes
  // yet stay whole under a limit of 5.
  if (end >= text.size()) return std::nullopt;
  std::string cut(text.substr(0, end));
  cut += truncationMarker;
  return cut;
}

void cutInPlace(std::string& text, std::size_t maxCharacters) {
  if (auto cut = cutToCharacters(text, maxCharacters)) text = std::move(*cut);
}

bool holdsUserMessage(const std::vector<Message>& messages) {
  return std::any_of(messages.begin(), messages.end(),
                     [](const Message& message) { return message.role == MessageRole::user; });
}

}  // namespace

// Returns the whole text, the longest prefix that fits together with the marker, or an empty
// string. Cuts fall between characters, never inside one.
std::string truncateToTokenBudget(std::string_view text, std::int64_t budget) {
  if (textCost(text) <= budget) return std::string(text);
  // At equality the marker alone would use up the budget, so nothing is returned. The check for
  // empty text also guarantees at least one character for the search below.
  if (textCost(truncationMarker) >= budget || text.empty()) return {};
  const auto boundaries = platform::unicode::graphemeBoundaries(text);
  // Entry n is the byte length of the first n characters, so a prefix can be priced without
  // copying it.
  const auto fits = [&](std::size_t characters) {
    return costOfBytes(boundaries[characters] + truncationMarker.size()) <= budget;
  };
  std::size_t low = 0;
  std::size_t high = boundaries.size() - 1;
  while (low < high) {
    // Rounded up so that the search ends: with low 4 and high 5 it tries 5, whereas rounding down
    // would try 4 again and again.
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  if (low == 0) return {};
  std::string candidate(text.substr(0, boundaries[low]));
  candidate += truncationMarker;
  return candidate;
}

// Call results are left alone here; shrinkToolTraffic cuts those and in turn leaves reasoning and
// arguments whole.
Message truncatedTexts(const Message& message, std::size_t maxCharacters) {
  Message copy = message;
  cutInPlace(copy.content, maxCharacters);
  if (copy.reasoningContent) cutInPlace(*copy.reasoningContent, maxCharacters);
  if (copy.toolCalls)
    for (auto& call : *copy.toolCalls) cutInPlace(call.arguments, maxCharacters);
  return copy;
}

// With truncateTexts set, the budget is ignored and only the character limit applies. Otherwise
// the result can still cost more than the budget, since every part is given room for at least 1
// token and tool calls are not shortened, so callers must check the cost again.
Message fitMessage(const Message& message, std::int64_t budget, bool truncateTexts) {
  if (truncateTexts) return truncatedTexts(message, toolTrafficCharacterLimit);

  Message copy = message;
  // A budget of 100 leaves 88 for texts; one of 5 leaves the minimum of 1.
  std::int64_t room = std::max<std::int64_t>(saturatingSubtract(budget, messageOverheadTokens), 1);
  bool contentCut = false;
  if (message.role == MessageRole::user) {
    const auto attachments = UserAttachmentMetadata::decodeFileAttachments(message.metadata);
    if (!attachments.empty()) {
      std::vector<UserFileAttachment> texts;
      std::vector<UserFileAttachment> others;
      // Attachments with text are written into the content and cut along with it; the others stay
      // in the metadata, and room is set aside for their notice.
      for (const auto& attachment : attachments) (attachment.textContent ? texts : others).push_back(attachment);
      const auto directory = provider_message::UserAttachmentSnapshotStore::defaultDirectory();
      if (!others.empty()) {
        // The notice follows the content after a blank line; its cost includes that line.
        const auto notice = "\n\n" + UserAttachmentMetadata::appendingFileAttachments(others, "", directory, false);
        room = std::max<std::int64_t>(saturatingSubtract(room, textCost(notice)), 1);
      }
      if (!texts.empty()) {
        const auto rendered =
            UserAttachmentMetadata::appendingFileAttachments(texts, message.content, directory, false);
        copy.content = truncateToTokenBudget(rendered, room);
        // The texts are now part of the content, so their entry must go. It also has to go before
        // the merge, which does not overwrite a key that is already there.
        copy.metadata.erase(std::string(UserAttachmentMetadata::fileAttachmentsKey));
        if (!others.empty()) copy.metadata.merge(UserAttachmentMetadata::encodeFileAttachments(others));
        contentCut = true;
      }
    }
  }
  if (!contentCut) copy.content = truncateToTokenBudget(message.content, room);
  if (copy.reasoningContent) {
    // Reasoning gets what the cut content left over: with a room of 88 and content costing 60,
    // that is 28.
    const std::int64_t reasoningRoom = std::max<std::int64_t>(room - textCost(copy.content), 1);
    copy.reasoningContent = truncateToTokenBudget(*copy.reasoningContent, reasoningRoom);
  }
  return copy;
}

Message shrinkToolTraffic(const Message& message) {
  Message copy = message;
  if (copy.role == MessageRole::tool) cutInPlace(copy.content, toolTrafficCharacterLimit);
  if (copy.toolCalls) {
    for (auto& call : *copy.toolCalls)
      if (call.result) cutInPlace(call.result->content, toolTrafficCharacterLimit);
  }
  return copy;
}

namespace {

// Where the intact part of a list begins: the oldest of its newest messages with tool traffic that
// stay as they are (0 when there are not that many).
std::size_t intactToolTrafficStart(std::span<const Message> messages) {
  // With traffic at positions 1, 3, 5, 6 and 8, the walk back stops at 3: only the message at 1
  // may be shortened.
  std::size_t start = messages.size();
  std::size_t seen = 0;
  while (start > 0 && seen < toolTrafficKeptIntact)
    if (carriesToolTraffic(messages[--start])) ++seen;
  return seen < toolTrafficKeptIntact ? 0 : start;
}

}  // namespace

// Holds a span and copies nothing, so the messages must outlive the view.
ShrunkToolTrafficView::ShrunkToolTrafficView(std::span<const Message> messages)
    : messages_(messages), intactFrom_(intactToolTrafficStart(messages)) {}

// Shortens a message on first access and keeps the copy, so later passes over the view do not cut
// it again. This writes to shrunk_ although the method is const.
const Message& ShrunkToolTrafficView::operator[](std::size_t index) const {
  const auto& message = messages_[index];
  if (index >= intactFrom_ || !carriesToolTraffic(message)) return message;
  auto [entry, added] = shrunk_.try_emplace(index);
  if (added) entry->second = shrinkToolTraffic(message);
  return entry->second;
}

namespace {

// A list read by position.
class ListView {
 public:
  explicit ListView(const std::vector<Message>& messages) : messages_(messages) {}
  std::size_t size() const { return messages_.size(); }
  const Message& operator[](std::size_t index) const { return messages_[index]; }
  // Lets fit skip a message by its role without asking the view for the message itself, which in
  // the other view could mean shortening it first.
  MessageRole roleAt(std::size_t index) const { return messages_[index].role; }

 private:
  const std::vector<Message>& messages_;
};

template <class View>
const Message* lastUserMessage(const View& messages) {
  // The decrement inside the test keeps the unsigned index from wrapping and handles an empty
  // list.
  for (std::size_t index = messages.size(); index-- > 0;)
    if (messages.roleAt(index) == MessageRole::user) return &messages[index];
  return nullptr;
}

// Spends the budget in a fixed order: system messages, the newest run, the call that a leading
// tool result answers, and last the user message the reserve was held for. The answer keeps the
// input's order, except that system messages move to the front.
template <class View>
std::vector<Message> fit(const View& messages, std::int64_t budget, std::int64_t userReserve) {
  const std::int64_t reserve = std::max<std::int64_t>(userReserve, 0);
  std::int64_t remaining = std::max<std::int64_t>(budget, 0);
  // What may be spent now. The reserve stays untouched until the end: 1000 remaining with 250
  // reserved gives 750.
  const auto available = [&] { return std::max<std::int64_t>(remaining - reserve, 0); };

  std::vector<Message> system;
  for (std::size_t index = 0; index < messages.size(); ++index) {
    if (messages.roleAt(index) != MessageRole::system) continue;
    const auto& message = messages[index];
    const std::int64_t wholeCost = cost(message);
    if (wholeCost <= available()) {
      system.push_back(message);
      remaining -= wholeCost;
      continue;
    }
    // A system message that is too big even when cut is dropped, but the loop goes on, so a
    // smaller one after it can still get in.
    auto fitted = fitMessage(message, available(), false);
    const std::int64_t fittedCost = cost(fitted);
    if (fittedCost <= available()) {
      system.push_back(std::move(fitted));
      remaining -= fittedCost;
    }
  }

  // The kept run, each with its position in the input.
  std::deque<std::pair<std::size_t, Message>> recent;
  // Runs from newest to oldest and stops at the first message that does not fit, so the run has no
  // gaps.
  for (std::size_t index = messages.size(); index-- > 0;) {
    if (messages.roleAt(index) == MessageRole::system) continue;
    const auto& message = messages[index];
    const std::int64_t messageCost = cost(message);
    if (messageCost <= available()) {
      recent.emplace_front(index, message);
      remaining -= messageCost;
      continue;
    }
    // Only the newest message may be cut; once the run holds something, an older message goes in
    // whole or ends it.
    if (recent.empty() && available() >= 1) {
      auto fitted = fitMessage(message, available(), false);
      const std::int64_t fittedCost = cost(fitted);
      if (fittedCost <= available()) {
        recent.emplace_front(index, std::move(fitted));
        remaining -= fittedCost;
      }
    }
    break;
  }

  // The run must not open with a tool result whose call was left behind. The message just before
  // it is added if it made that call and fits; otherwise all leading results go. If one message
  // made two calls and only the second result was kept, the message before is itself a tool
  // result, so the kept one is dropped.
  if (!recent.empty() && recent.front().second.role == MessageRole::tool && recent.front().first > 0) {
    const auto& result = recent.front().second;
    const std::size_t callerIndex = recent.front().first - 1;
    const auto& caller = messages[callerIndex];
    const bool calls = caller.role == MessageRole::assistant && caller.toolCalls && result.toolCallID &&
                       std::any_of(caller.toolCalls->begin(), caller.toolCalls->end(),
                                   [&](const auto& call) { return call.id == *result.toolCallID; });
    if (calls && cost(caller) <= available()) {
      remaining -= cost(caller);
      recent.emplace_front(callerIndex, caller);
    } else {
      while (!recent.empty() && recent.front().second.role == MessageRole::tool) recent.pop_front();
    }
  }

  const bool runHoldsUser = std::any_of(recent.begin(), recent.end(),
                                        [](const auto& entry) { return entry.second.role == MessageRole::user; });
  // The reserve is released here, so the user message may use everything that remains. As the run
  // holds no user message, this one is older than the run and belongs in front of it; the position
  // 0 stored with it is not read again.
  if (reserve > 0 && !runHoldsUser && remaining > 0) {
    if (const Message* user = lastUserMessage(messages)) {
      auto fitted = fitMessage(*user, remaining, false);
      if (cost(fitted) <= remaining) recent.emplace_front(0, std::move(fitted));
    }
  }

  std::vector<Message> answer = std::move(system);
  answer.reserve(answer.size() + recent.size());
  for (auto& entry : recent) answer.push_back(std::move(entry.second));
  return answer;
}

}  // namespace

// A lower bound for a quick check without cutting: a limit of 300 characters gives at most 12 +
// 100 = 112. The marker and wider characters can only raise the real cost of a text that was cut.
std::int64_t leastCostOnceCut(const Message& message, std::size_t maxCharacters) {
  return std::min(cost(message), messageOverheadTokens + costOfBytes(maxCharacters));
}

// Builds the whole list at once by the same rule that ShrunkToolTrafficView applies one message at
// a time.
std::vector<Message> shrinkOlderToolTraffic(const std::vector<Message>& messages) {
  const std::size_t intactFrom = intactToolTrafficStart(messages);
  std::vector<Message> result;
  result.reserve(messages.size());
  for (std::size_t index = 0; index < messages.size(); ++index) {
    const auto& message = messages[index];
    result.push_back(index < intactFrom && carriesToolTraffic(message) ? shrinkToolTraffic(message) : message);
  }
  return result;
}

std::vector<Message> fitWithinBudget(const std::vector<Message>& messages, std::int64_t budget,
                                     std::int64_t userReserve) {
  return fit(ListView(messages), budget, userReserve);
}

// Trims once without a reserve and, only if that loses every user message, a second time with room
// held for the newest one. Both passes read the same view, so shortened messages are reused.
std::vector<Message> fallbackTrim(const std::vector<Message>& history, const LLMContextBudget& budget,
                                  double calibrationFactor) {
  const std::int64_t limit = budget.inputTokenLimit();
  // Not a number and factors of 1 or less divide by 1; an infinite factor leaves nothing but the floor.
  const double divisor = calibrationFactor > 1 ? calibrationFactor : 1.0;
  // The factor shrinks the limit to make up for estimates that run low: 8000 with a factor of 1.25
  // leaves 6400.
  const double scaled = static_cast<double>(limit) / divisor;
  const std::int64_t whole =
      std::isfinite(scaled) ? static_cast<std::int64_t>(std::min(scaled, static_cast<double>(limit))) : 0;
  const std::int64_t rawBudget = std::max<std::int64_t>(whole, 1);

  const ShrunkToolTrafficView shrunk(history);
  auto trimmed = fit(shrunk, rawBudget, 0);
  const Message* user = lastUserMessage(shrunk);
  if (user == nullptr || holdsUserMessage(trimmed)) return trimmed;

  // A quarter of the budget, but not below 256; from 1028 on the quarter is larger, starting at
  // 257.
  const std::int64_t share = whole < 1028 ? 256 : rawBudget / 4;
  // Never reserves more than the message costs: with a budget of 8000 and a message costing 300,
  // 300 is held back, not 2000.
  return fit(shrunk, rawBudget, std::min(share, cost(*user)));
}

}  // namespace kivo::llm_context_fitting
