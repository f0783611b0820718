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
constexpr std::size_t toolTrafficKeptIntact = 4;

std::int64_t cost(const Message& message) { return LLMContextTokenEstimator::estimateTokens(message); }

std::int64_t textCost(std::string_view text) { return LLMContextTokenEstimator::estimateTokens(text); }

// The same formula as the estimator, for a text of `bytes` bytes, without building it.
std::int64_t costOfBytes(std::size_t bytes) {
  return std::max<std::int64_t>(1, (static_cast<std::int64_t>(bytes) + 2) / 3);
}

bool carriesToolTraffic(const Message& message) {
  return message.role == MessageRole::tool || (message.toolCalls && !message.toolCalls->empty());
}

// The text cut to `maxCharacters` characters and the marker when it is longer; none otherwise.
std::optional<std::string> cutToCharacters(std::string_view text, std::size_t maxCharacters) {
  if (text.size() <= maxCharacters) return std::nullopt;  // never more characters than bytes
  // ASCII without CR up to and including the byte after the cut: every byte is one character.
  const auto head = text.substr(0, maxCharacters + 1);
  const bool plain = std::all_of(head.begin(), head.end(),
                                 [](char byte) { return static_cast<unsigned char>(byte) < 0x80 && byte != '\r'; });
  const std::size_t end = plain ? maxCharacters : platform::unicode::graphemeByteOffset(text, maxCharacters);
  if (end >= text.size()) return std::nullopt;
  std::string cut(text.substr(0, end));
  cut += truncationMarker;
  return cut;
}

void cutInPlace(std::string& text, std::size_t maxCharacters) {
  if (auto cut = cutToCharacters(text, maxCharacters)) text = std::move(*cut);
}

// The character boundaries of `text` up to `maxBytes` (0, then the end of each character that ends
// there or before): a cut that keeps at most that many bytes looks at no more of a long text.
std::vector<std::size_t> boundariesWithin(std::string_view text, std::size_t maxBytes) {
  if (maxBytes >= text.size()) return platform::unicode::graphemeBoundaries(text);
  // One byte past the limit tells whether the character at the limit goes on.
  const auto head = text.substr(0, maxBytes + 1);
  if (std::all_of(head.begin(), head.end(),
                  [](char byte) { return static_cast<unsigned char>(byte) < 0x80 && byte != '\r'; })) {
    std::vector<std::size_t> boundaries(maxBytes + 1);
    for (std::size_t index = 0; index <= maxBytes; ++index) boundaries[index] = index;
    return boundaries;
  }
  // A character may go on past a longer head: the boundary at its end is the head's own.
  const auto longer = text.substr(0, std::min(text.size(), maxBytes + 64));
  auto boundaries = platform::unicode::graphemeBoundaries(longer);
  if (longer.size() < text.size()) boundaries.pop_back();
  while (boundaries.size() > 1 && boundaries.back() > maxBytes) boundaries.pop_back();
  return boundaries;
}

// The most bytes a text within `budget` tokens can hold.
std::size_t bytesWithin(std::int64_t budget) {
  return budget < 1 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(budget, std::int64_t{1} << 60)) * 3;
}

// The largest count in [low, high] that `fits`, given that fitting holds up to some count and no
// further (low itself when nothing larger fits).
template <class Fits>
std::size_t largestFitting(std::size_t low, std::size_t high, const Fits& fits) {
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

}  // namespace

std::string truncateToTokenBudget(std::string_view text, std::int64_t budget) {
  if (textCost(text) <= budget) return std::string(text);
  if (textCost(truncationMarker) >= budget || text.empty()) return {};
  const auto boundaries = boundariesWithin(text, bytesWithin(budget));
  const auto fits = [&](std::size_t characters) {
    return costOfBytes(boundaries[characters] + truncationMarker.size()) <= budget;
  };
  const std::size_t low = largestFitting(0, boundaries.size() - 1, fits);
  if (low == 0) return {};
  std::string candidate(text.substr(0, boundaries[low]));
  candidate += truncationMarker;
  return candidate;
}

std::string truncateToTokenBudgetNoting(std::string_view text, std::int64_t budget) {
  if (textCost(text) <= budget || text.empty()) return std::string(text);
  const auto boundaries = boundariesWithin(text, bytesWithin(budget));
  const std::string total = std::to_string(text.size());
  const auto note = [&](std::size_t keptBytes) {
    return "\u2026[truncated: " + std::to_string(text.size() - keptBytes) + " of " + total + " bytes left out]";
  };
  // Keeping more characters never makes the note longer than the bytes it saves.
  const auto fits = [&](std::size_t characters) {
    return costOfBytes(boundaries[characters] + note(boundaries[characters]).size()) <= budget;
  };
  if (boundaries.size() < 2 || !fits(1)) return {};
  const std::size_t low = largestFitting(1, boundaries.size() - 1, fits);
  std::string candidate(text.substr(0, boundaries[low]));
  candidate += note(boundaries[low]);
  return candidate;
}

Message truncatedTexts(const Message& message, std::size_t maxCharacters) {
  Message copy = message;
  cutInPlace(copy.content, maxCharacters);
  if (copy.reasoningContent) cutInPlace(*copy.reasoningContent, maxCharacters);
  if (copy.toolCalls)
    for (auto& call : *copy.toolCalls) cutInPlace(call.arguments, maxCharacters);
  return copy;
}

Message fitMessage(const Message& message, std::int64_t budget, bool truncateTexts) {
  if (truncateTexts) return truncatedTexts(message, toolTrafficCharacterLimit);

  Message copy = message;
  std::int64_t room = std::max<std::int64_t>(saturatingSubtract(budget, messageOverheadTokens), 1);
  bool contentCut = false;
  if (message.role == MessageRole::user) {
    const auto attachments = UserAttachmentMetadata::decodeFileAttachments(message.metadata);
    if (!attachments.empty()) {
      std::vector<UserFileAttachment> texts;
      std::vector<UserFileAttachment> others;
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
        copy.metadata.erase(std::string(UserAttachmentMetadata::fileAttachmentsKey));
        if (!others.empty()) copy.metadata.merge(UserAttachmentMetadata::encodeFileAttachments(others));
        contentCut = true;
      }
    }
  }
  if (!contentCut) copy.content = truncateToTokenBudget(message.content, room);
  if (copy.reasoningContent) {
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
  std::size_t start = messages.size();
  std::size_t seen = 0;
  while (start > 0 && seen < toolTrafficKeptIntact)
    if (carriesToolTraffic(messages[--start])) ++seen;
  return seen < toolTrafficKeptIntact ? 0 : start;
}

}  // namespace

ShrunkToolTrafficView::ShrunkToolTrafficView(std::span<const Message> messages)
    : messages_(messages), intactFrom_(intactToolTrafficStart(messages)) {}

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
  MessageRole roleAt(std::size_t index) const { return messages_[index].role; }

 private:
  const std::vector<Message>& messages_;
};

template <class View>
const Message* lastUserMessage(const View& messages) {
  for (std::size_t index = messages.size(); index-- > 0;)
    if (messages.roleAt(index) == MessageRole::user) return &messages[index];
  return nullptr;
}

template <class View>
std::vector<Message> fit(const View& messages, std::int64_t budget, std::int64_t userReserve) {
  const std::int64_t reserve = std::max<std::int64_t>(userReserve, 0);
  std::int64_t remaining = std::max<std::int64_t>(budget, 0);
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
    auto fitted = fitMessage(message, available(), false);
    const std::int64_t fittedCost = cost(fitted);
    if (fittedCost <= available()) {
      system.push_back(std::move(fitted));
      remaining -= fittedCost;
    }
  }

  // The kept run, each with its position in the input.
  std::deque<std::pair<std::size_t, Message>> recent;
  for (std::size_t index = messages.size(); index-- > 0;) {
    if (messages.roleAt(index) == MessageRole::system) continue;
    const auto& message = messages[index];
    const std::int64_t messageCost = cost(message);
    if (messageCost <= available()) {
      recent.emplace_front(index, message);
      remaining -= messageCost;
      continue;
    }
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

namespace {

bool answersCallOf(const Message& caller, const Message& result) {
  if (caller.role != MessageRole::assistant || !caller.toolCalls || result.role != MessageRole::tool ||
      !result.toolCallID)
    return false;
  return std::any_of(caller.toolCalls->begin(), caller.toolCalls->end(),
                     [&](const auto& call) { return call.id == *result.toolCallID; });
}

// An answer with the results that follow it (and, in a run that keeps its system messages in
// place, the system messages among them). `head` is set when the answer is the message before the
// run.
struct Exchange {
  const Message* head = nullptr;
  std::vector<std::size_t> members;
  std::int64_t cost = 0;
  std::int64_t shrunkCost = 0;  // with its results passed through shrinkToolTraffic
};

// What shrinkToolTraffic leaves the message costing (the results a call carries are not sent).
std::int64_t shrunkCost(const Message& message) {
  if (message.role != MessageRole::tool) return cost(message);
  const auto cut = cutToCharacters(message.content, toolTrafficCharacterLimit);
  return cut ? cost(message) - textCost(message.content) + textCost(*cut) : cost(message);
}

void addMember(Exchange& exchange, std::size_t index, const Message& message) {
  exchange.members.push_back(index);
  exchange.cost = saturatingAdd(exchange.cost, cost(message));
  exchange.shrunkCost = saturatingAdd(exchange.shrunkCost, shrunkCost(message));
}

// The newest turn of a run: where its user message stands (none: the run holds none), the messages
// kept beside it and its exchanges, oldest first.
struct NewestTurn {
  std::optional<std::size_t> user;
  std::vector<std::size_t> leadMembers;
  std::vector<Exchange> exchanges;
};

template <class View>
NewestTurn newestTurn(const View& messages, bool systemApart, const Message* before) {
  NewestTurn turn;
  const std::size_t count = messages.size();
  for (std::size_t index = count; index-- > 0;) {
    if (messages.roleAt(index) == MessageRole::user) {
      turn.user = index;
      break;
    }
  }
  for (std::size_t index = turn.user ? *turn.user + 1 : 0; index < count; ++index) {
    const auto role = messages.roleAt(index);
    if (role == MessageRole::system) {
      if (systemApart) continue;
      if (turn.exchanges.empty()) {
        turn.leadMembers.push_back(index);
      } else {
        addMember(turn.exchanges.back(), index, messages[index]);
      }
      continue;
    }
    if (role != MessageRole::tool) {
      turn.exchanges.emplace_back();
      addMember(turn.exchanges.back(), index, messages[index]);
      continue;
    }
    const auto& result = messages[index];
    if (!turn.exchanges.empty()) {
      auto& exchange = turn.exchanges.back();
      const Message& caller = exchange.head ? *exchange.head : messages[exchange.members.front()];
      if (answersCallOf(caller, result)) {
        addMember(exchange, index, result);
        continue;
      }
    } else if (!turn.user && before && answersCallOf(*before, result)) {
      turn.exchanges.push_back(Exchange{.head = before, .cost = cost(*before), .shrunkCost = cost(*before)});
      addMember(turn.exchanges.back(), index, result);
      continue;
    }
    // A result whose call is not beside it is never sent.
  }
  return turn;
}

// An exchange to keep, whole or with its results shrunk.
struct KeptExchange {
  const Exchange* exchange;
  bool shrunk = false;
};

// The user message, the messages kept beside it and the exchanges given, in order.
template <class View>
std::vector<Message> keptTurn(const View& messages, const Message& lead, const NewestTurn& turn,
                              const std::vector<KeptExchange>& exchanges) {
  std::vector<Message> kept{lead};
  for (const auto index : turn.leadMembers) kept.push_back(messages[index]);
  for (const auto& [exchange, shrunk] : exchanges) {
    if (exchange->head) kept.push_back(*exchange->head);
    for (const auto index : exchange->members)
      kept.push_back(shrunk ? shrinkToolTraffic(messages[index]) : messages[index]);
  }
  return kept;
}

// The user message and the newest exchange cut to `room`: the texts larger than an equal share
// are cut to that share, the largest share with which all of them fit.
template <class View>
std::vector<Message> cutTurn(const View& messages, const Message& lead, const NewestTurn& turn, std::int64_t room) {
  std::vector<Message> kept = keptTurn(messages, lead, turn,
                                       turn.exchanges.empty() ? std::vector<KeptExchange>{}
                                                              : std::vector<KeptExchange>{{&turn.exchanges.back()}});
  // The part of each message's cost that a cut can take: the user message's text, an answer's
  // content (its reasoning and calls stay as they were signed and made), a result's content.
  std::vector<std::int64_t> texts;
  std::int64_t fixed = 0;
  for (std::size_t index = 0; index < kept.size(); ++index) {
    const auto& message = kept[index];
    const auto whole = cost(message);
    std::int64_t text = 0;
    if (index == 0) {
      text = whole - messageOverheadTokens;
    } else if (message.role == MessageRole::tool || (message.role == MessageRole::assistant && !message.content.empty())) {
      text = textCost(message.content);
    }
    texts.push_back(text);
    fixed = saturatingAdd(fixed, whole - text);
  }
  const std::int64_t share = saturatingSubtract(room, fixed);
  const auto within = [&](std::int64_t cap) {
    std::int64_t total = 0;
    for (const auto text : texts) total = saturatingAdd(total, std::min(text, cap));
    return total <= share;
  };
  std::int64_t low = 0;
  std::int64_t high = texts.empty() ? 0 : *std::max_element(texts.begin(), texts.end());
  while (low < high) {
    const std::int64_t middle = low + (high - low + 1) / 2;
    if (within(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  for (std::size_t index = 0; index < kept.size(); ++index) {
    if (texts[index] <= low) continue;
    auto& message = kept[index];
    if (index == 0) {
      message = fitMessage(message, saturatingAdd(low, messageOverheadTokens), false);
    } else if (message.role == MessageRole::tool) {
      message.content = truncateToTokenBudgetNoting(message.content, low);
    } else {
      message.content = truncateToTokenBudget(message.content, low);
    }
  }
  return kept;
}

// The newest messages that fit whole, never from a result whose call was left out; the newest cut
// when none fits. For a run without any user message.
template <class View>
FittedDialogue fitWithoutUser(const View& messages, std::int64_t budget, bool systemApart) {
  FittedDialogue fitted;
  std::int64_t remaining = std::max<std::int64_t>(budget, 0);
  std::deque<std::pair<std::size_t, Message>> recent;
  bool whole = true;
  for (std::size_t index = messages.size(); index-- > 0;) {
    if (systemApart && messages.roleAt(index) == MessageRole::system) continue;
    const auto& message = messages[index];
    const auto messageCost = cost(message);
    if (messageCost <= remaining) {
      recent.emplace_front(index, message);
      remaining -= messageCost;
      continue;
    }
    if (recent.empty() && remaining >= 1) {
      auto fitted = fitMessage(message, remaining, false);
      if (cost(fitted) <= remaining) recent.emplace_front(index, std::move(fitted));
    }
    whole = false;
    break;
  }
  while (!recent.empty() && recent.front().second.role == MessageRole::tool) {
    recent.pop_front();
    whole = false;
  }
  fitted.complete = whole;
  for (auto& entry : recent) fitted.messages.push_back(std::move(entry.second));
  return fitted;
}

// A message kept from an older turn: the message read in place, or its shrunk copy.
struct OlderMessage {
  const Message* read = nullptr;
  std::optional<Message> shrunk;
  const Message& message() const { return shrunk ? *shrunk : *read; }
};

template <class View>
FittedDialogue fitDialogue(const View& messages, std::int64_t budget, bool systemApart, const Message* before,
                           const Message* earlierUser, bool wholeOnly) {
  const std::int64_t room = std::max<std::int64_t>(budget, 0);
  const auto turn = newestTurn(messages, systemApart, before);
  const Message* lead = turn.user ? &messages[*turn.user] : earlierUser;
  if (!lead) {
    auto fitted = fitWithoutUser(messages, room, systemApart);
    if (wholeOnly && !fitted.complete) fitted.messages.clear();
    return fitted;
  }

  FittedDialogue fitted;
  std::int64_t leadCost = cost(*lead);
  for (const auto index : turn.leadMembers) leadCost = saturatingAdd(leadCost, cost(messages[index]));
  std::int64_t turnCost = leadCost;
  for (const auto& exchange : turn.exchanges) turnCost = saturatingAdd(turnCost, exchange.cost);

  if (turnCost <= room) {
    // Older turns, newest first, while the messages fit, their tool traffic shrunk where it does
    // not fit whole; the run kept begins at a user message. Only what is kept is copied, at the end.
    std::int64_t left = room - turnCost;
    const std::size_t end = turn.user ? *turn.user : 0;
    bool stopped = false;
    bool shrunkAny = false;
    std::deque<OlderMessage> older;
    for (std::size_t index = end; index-- > 0;) {
      if (systemApart && messages.roleAt(index) == MessageRole::system) continue;
      if (stopped) break;
      const auto& message = messages[index];
      const auto messageCost = cost(message);
      if (messageCost <= left) {
        left -= messageCost;
        older.push_front({.read = &message});
        continue;
      }
      const auto smaller = shrunkCost(message);
      if (smaller < messageCost && smaller <= left) {
        left -= smaller;
        shrunkAny = true;
        if (wholeOnly) break;
        older.push_front({.shrunk = shrinkToolTraffic(message)});
        continue;
      }
      stopped = true;
    }
    if (wholeOnly && (shrunkAny || stopped)) {
      fitted.complete = false;
      return fitted;
    }
    // A run that reaches back to the start of the messages without a user message first (the
    // messages after a fold) has the user message before them put in front when it fits, rather
    // than giving up its first answers.
    bool dropped = false;
    if (!stopped && !older.empty() && before && answersCallOf(*before, older.front().message()) &&
        cost(*before) <= left) {
      left -= cost(*before);
      older.push_front({.read = before});
    }
    while (!older.empty() && older.front().message().role == MessageRole::tool) {
      older.pop_front();
      dropped = true;
    }
    if (!stopped && !older.empty() && older.front().message().role != MessageRole::user && earlierUser &&
        cost(*earlierUser) <= left) {
      older.push_front({.read = earlierUser});
    }
    while (!older.empty() && older.front().message().role != MessageRole::user) {
      older.pop_front();
      dropped = true;
    }
    fitted.complete = !shrunkAny && !stopped && !dropped;
    if (wholeOnly && !fitted.complete) return fitted;
    std::vector<KeptExchange> all;
    for (const auto& exchange : turn.exchanges) all.push_back({&exchange});
    auto newest = keptTurn(messages, *lead, turn, all);
    fitted.messages.reserve(older.size() + newest.size());
    for (auto& entry : older) fitted.messages.push_back(entry.shrunk ? std::move(*entry.shrunk) : *entry.read);
    for (auto& message : newest) fitted.messages.push_back(std::move(message));
    return fitted;
  }

  if (wholeOnly) {
    fitted.complete = false;
    return fitted;
  }
  fitted.complete = false;
  const std::int64_t requiredCost =
      turn.exchanges.empty() ? leadCost : saturatingAdd(leadCost, turn.exchanges.back().cost);
  if (!turn.exchanges.empty() && requiredCost <= room) {
    // The exchanges between the user message and the newest one, newest first, while each fits,
    // whole or with its results shrunk.
    std::int64_t left = room - requiredCost;
    std::deque<KeptExchange> kept{{&turn.exchanges.back()}};
    for (std::size_t index = turn.exchanges.size() - 1; index-- > 0;) {
      const auto& exchange = turn.exchanges[index];
      if (exchange.cost <= left) {
        left -= exchange.cost;
        kept.push_front({&exchange});
      } else if (exchange.shrunkCost <= left) {
        left -= exchange.shrunkCost;
        kept.push_front({&exchange, true});
      } else {
        break;
      }
    }
    fitted.messages = keptTurn(messages, *lead, turn, std::vector<KeptExchange>(kept.begin(), kept.end()));
    return fitted;
  }
  fitted.messages = cutTurn(messages, *lead, turn, room);
  return fitted;
}

}  // namespace

FittedDialogue fitNewestExchanges(const ShrunkToolTrafficView& messages, std::int64_t budget, const Message* before,
                                  const Message* earlierUser, bool wholeOnly) {
  return fitDialogue(messages, budget, false, before, earlierUser, wholeOnly);
}

std::int64_t leastCostOnceCut(const Message& message, std::size_t maxCharacters) {
  return std::min(cost(message), messageOverheadTokens + costOfBytes(maxCharacters));
}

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

std::vector<Message> fallbackTrim(const std::vector<Message>& history, const LLMContextBudget& budget,
                                  double calibrationFactor) {
  const std::int64_t limit = budget.inputTokenLimit();
  // Not a number and factors of 1 or less divide by 1; an infinite factor leaves nothing but the floor.
  const double divisor = calibrationFactor > 1 ? calibrationFactor : 1.0;
  const double scaled = static_cast<double>(limit) / divisor;
  const std::int64_t whole =
      std::isfinite(scaled) ? static_cast<std::int64_t>(std::min(scaled, static_cast<double>(limit))) : 0;
  const std::int64_t rawBudget = std::max<std::int64_t>(whole, 1);

  const ShrunkToolTrafficView shrunk(history);
  // The system messages first, within what the newest turn leaves them: at least half the budget.
  const auto turn = newestTurn(shrunk, true, nullptr);
  std::int64_t required = 0;
  if (turn.user) {
    required = cost(shrunk[*turn.user]);
    if (!turn.exchanges.empty()) required = saturatingAdd(required, turn.exchanges.back().cost);
  }
  const std::int64_t systemRoom = rawBudget - std::min(required, rawBudget / 2);
  std::vector<Message> trimmed;
  std::int64_t remaining = rawBudget;
  for (std::size_t index = 0; index < shrunk.size(); ++index) {
    if (shrunk.roleAt(index) != MessageRole::system) continue;
    const std::int64_t available = std::max<std::int64_t>(systemRoom - (rawBudget - remaining), 0);
    const auto& message = shrunk[index];
    if (cost(message) <= available) {
      trimmed.push_back(message);
      remaining -= cost(message);
      continue;
    }
    auto cut = fitMessage(message, available, false);
    if (cost(cut) <= available) {
      remaining -= cost(cut);
      trimmed.push_back(std::move(cut));
    }
  }
  auto dialogue = fitDialogue(shrunk, remaining, true, nullptr, nullptr, false);
  trimmed.reserve(trimmed.size() + dialogue.messages.size());
  for (auto& message : dialogue.messages) trimmed.push_back(std::move(message));
  return trimmed;
}

}  // namespace kivo::llm_context_fitting
