#include "LLMContextFitting/MessageFitting.hpp"

#include <algorithm>
#include <charconv>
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

// Character boundaries: 0, then the end of each character. Where every byte is a character (ASCII
// without CR) they are not listed: the boundary at i is i.
class Boundaries {
 public:
  static Boundaries everyByte(std::size_t count) { return Boundaries(count, {}); }
  static Boundaries listed(std::vector<std::size_t> boundaries) { return Boundaries(0, std::move(boundaries)); }
  std::size_t size() const noexcept { return listed_.empty() ? everyByte_ : listed_.size(); }
  std::size_t operator[](std::size_t index) const noexcept { return listed_.empty() ? index : listed_[index]; }

 private:
  Boundaries(std::size_t everyByte, std::vector<std::size_t> listed)
      : everyByte_(everyByte), listed_(std::move(listed)) {}
  std::size_t everyByte_;
  std::vector<std::size_t> listed_;
};

// The character boundaries of `text` up to `maxBytes` (0, then the end of each character that ends
// there or before): a cut that keeps at most that many bytes looks at no more of a long text.
Boundaries boundariesWithin(std::string_view text, std::size_t maxBytes) {
  if (maxBytes >= text.size()) return Boundaries::listed(platform::unicode::graphemeBoundaries(text));
  // One byte past the limit tells whether the character at the limit goes on.
  const auto head = text.substr(0, maxBytes + 1);
  if (std::all_of(head.begin(), head.end(),
                  [](char byte) { return static_cast<unsigned char>(byte) < 0x80 && byte != '\r'; })) {
    return Boundaries::everyByte(maxBytes + 1);
  }
  // A character may go on past a longer head: the boundary at its end is the head's own.
  const auto longer = text.substr(0, std::min(text.size(), maxBytes + 64));
  auto boundaries = platform::unicode::graphemeBoundaries(longer);
  if (longer.size() < text.size()) boundaries.pop_back();
  while (boundaries.size() > 1 && boundaries.back() > maxBytes) boundaries.pop_back();
  return Boundaries::listed(std::move(boundaries));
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

namespace {

constexpr std::string_view noteStart = "\u2026[truncated: ";
constexpr std::string_view noteMiddle = " of ";
constexpr std::string_view noteEnd = " bytes left out]";

}  // namespace

std::string truncateToTokenBudgetNoting(std::string_view text, std::int64_t budget) {
  if (textCost(text) <= budget || text.empty()) return std::string(text);
  const auto boundaries = boundariesWithin(text, bytesWithin(budget));
  const std::string total = std::to_string(text.size());
  const auto note = [&](std::size_t keptBytes) {
    return std::string(noteStart) + std::to_string(text.size() - keptBytes) + std::string(noteMiddle) + total +
           std::string(noteEnd);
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

std::optional<LeftOutBytes> leftOutBytes(std::string_view text) {
  if (!text.ends_with(noteEnd)) return std::nullopt;
  const auto start = text.rfind(noteStart);
  if (start == std::string_view::npos) return std::nullopt;
  const auto figures = text.substr(start + noteStart.size(), text.size() - noteEnd.size() - start - noteStart.size());
  const auto middle = figures.find(noteMiddle);
  if (middle == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<std::size_t> {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
  };
  const auto leftOut = number(figures.substr(0, middle));
  const auto total = number(figures.substr(middle + noteMiddle.size()));
  if (!leftOut || !total || *leftOut > *total) return std::nullopt;
  return LeftOutBytes{.leftOut = *leftOut, .total = *total};
}

Message truncatedTexts(const Message& message, std::size_t maxCharacters) {
  Message copy = message;
  cutInPlace(copy.content, maxCharacters);
  if (copy.reasoningContent) cutInPlace(*copy.reasoningContent, maxCharacters);
  if (copy.toolCalls)
    for (auto& call : *copy.toolCalls) cutInPlace(call.arguments, maxCharacters);
  return copy;
}

namespace {

using Truncation = std::string (*)(std::string_view, std::int64_t);

// fitMessage with the content cut by `truncate` (the reasoning is cut plainly), made from the
// message itself: a caller that owns the message moves it in, and its texts are not copied whole.
Message fittedWith(Message message, std::int64_t budget, Truncation truncate) {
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
        message.content = truncate(rendered, room);
        message.metadata.erase(std::string(UserAttachmentMetadata::fileAttachmentsKey));
        if (!others.empty()) message.metadata.merge(UserAttachmentMetadata::encodeFileAttachments(others));
        contentCut = true;
      }
    }
  }
  if (!contentCut) message.content = truncate(message.content, room);
  if (message.reasoningContent) {
    const std::int64_t reasoningRoom = std::max<std::int64_t>(room - textCost(message.content), 1);
    message.reasoningContent = truncateToTokenBudget(*message.reasoningContent, reasoningRoom);
  }
  return message;
}

}  // namespace

Message fitMessage(const Message& message, std::int64_t budget, bool truncateTexts) {
  if (truncateTexts) return truncatedTexts(message, toolTrafficCharacterLimit);
  return fittedWith(message, budget, &truncateToTokenBudget);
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
template <class Messages, class Read>
std::size_t intactToolTrafficStart(const Messages& messages, Read read) {
  std::size_t start = messages.size();
  std::size_t seen = 0;
  while (start > 0 && seen < toolTrafficKeptIntact)
    if (carriesToolTraffic(read(messages[--start]))) ++seen;
  return seen < toolTrafficKeptIntact ? 0 : start;
}

}  // namespace

ShrunkToolTrafficView::ShrunkToolTrafficView(std::span<const Message> messages)
    : messages_{.values = messages.data()},
      refs_(false),
      size_(messages.size()),
      intactFrom_(intactToolTrafficStart(messages, itself)) {}

ShrunkToolTrafficView::ShrunkToolTrafficView(MessageRefs messages)
    : messages_{.refs = messages.data()},
      refs_(true),
      size_(messages.size()),
      intactFrom_(intactToolTrafficStart(messages, pointed)) {}

const Message& ShrunkToolTrafficView::operator[](std::size_t index) const {
  const auto& message = source(index);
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
      turn.exchanges.push_back(Exchange{.head = before, .cost = cost(*before)});
      addMember(turn.exchanges.back(), index, result);
      continue;
    }
    // A result whose call is not beside it is never sent.
  }
  return turn;
}

// The part of a message's cost that a cut can take: a user message's texts (its text attachments
// rendered), else the content (an answer's reasoning and calls stay as they were signed and made).
std::int64_t cuttableCost(const Message& message) {
  if (message.role == MessageRole::user) return std::max<std::int64_t>(cost(message) - messageOverheadTokens, 0);
  return message.content.empty() ? 0 : textCost(message.content);
}

// Cuts the message's cuttable part to `textBudget`, with a note of how much was left out.
void cutWithNote(Message& message, std::int64_t textBudget) {
  if (message.role == MessageRole::user) {
    message =
        fittedWith(std::move(message), saturatingAdd(textBudget, messageOverheadTokens), &truncateToTokenBudgetNoting);
    return;
  }
  message.content = truncateToTokenBudgetNoting(message.content, textBudget);
}

// Cuts the texts of `kept` that are larger than an equal share, with the largest share with which
// all of them cost at most `room`; texts within the share stay whole. Whether any was cut.
bool shareRoom(std::vector<Message>& kept, std::int64_t room) {
  std::vector<std::int64_t> texts;
  texts.reserve(kept.size());
  std::int64_t fixed = 0;
  std::int64_t whole = 0;
  for (const auto& message : kept) {
    const auto messageCost = cost(message);
    const auto text = cuttableCost(message);
    texts.push_back(text);
    fixed = saturatingAdd(fixed, messageCost - text);
    whole = saturatingAdd(whole, messageCost);
  }
  if (whole <= room) return false;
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
  bool cut = false;
  for (std::size_t index = 0; index < kept.size(); ++index) {
    if (texts[index] <= low) continue;
    cutWithNote(kept[index], low);
    cut = true;
  }
  return cut;
}

// The least a message kept cut costs: what cannot be cut, and about as many characters of its
// text as older tool traffic keeps.
std::int64_t leastCutCost(const Message& message) {
  const auto text = cuttableCost(message);
  return cost(message) - text + std::min(text, costOfBytes(toolTrafficCharacterLimit));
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

// One message of the run that the walk of fitDialogue may keep: read at `index`, or the message
// before the run (`head`) that made the calls of the results at its front. Members of the same
// exchange between the newest user message and the newest exchange share `exchange`.
struct Step {
  const Message* head = nullptr;
  std::size_t index = 0;
  std::optional<std::size_t> exchange;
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
  const auto read = [&](const Step& step) -> const Message& { return step.head ? *step.head : messages[step.index]; };

  // What always goes: the newest user message with the messages beside it, and the newest exchange.
  std::vector<Step> newest{{.head = lead}};
  for (const auto index : turn.leadMembers) newest.push_back({.index = index});
  if (!turn.exchanges.empty()) {
    const auto& exchange = turn.exchanges.back();
    if (exchange.head) newest.push_back({.head = exchange.head});
    for (const auto index : exchange.members) newest.push_back({.index = index});
  }
  std::int64_t required = 0;
  std::int64_t requiredFixed = 0;
  for (const auto& step : newest) {
    const auto& message = read(step);
    required = saturatingAdd(required, cost(message));
    requiredFixed = saturatingAdd(requiredFixed, cost(message) - cuttableCost(message));
  }

  // The rest, newest first: the exchanges between the user message and the newest one, then the
  // messages before the user message (read in place, from the newest down to `firstOlder`).
  std::vector<Step> between;
  for (std::size_t exchange = turn.exchanges.empty() ? 0 : turn.exchanges.size() - 1; exchange-- > 0;) {
    const auto& members = turn.exchanges[exchange].members;
    for (auto member = members.rbegin(); member != members.rend(); ++member)
      between.push_back({.index = *member, .exchange = exchange});
    if (turn.exchanges[exchange].head) between.push_back({.head = turn.exchanges[exchange].head, .exchange = exchange});
  }
  const std::size_t olderEnd = turn.user ? *turn.user : 0;
  std::size_t firstOlder = 0;
  while (firstOlder < olderEnd && systemApart && messages.roleAt(firstOlder) == MessageRole::system) ++firstOlder;
  const bool anyOlder = firstOlder < olderEnd;

  // The newest items take what they need, but while older messages are left to keep, not more
  // than half of the room: one large item never takes the place of the conversation before it.
  // What the older ones leave goes back to the newest when the room is shared out at the end.
  const std::int64_t claimed = wholeOnly || (between.empty() && !anyOlder)
                                   ? required
                                   : std::min(required, std::max(room - room / 2, requiredFixed));
  if (wholeOnly && claimed > room) return {.messages = {}, .complete = false};
  std::int64_t left = std::max<std::int64_t>(room - claimed, 0);

  // Kept newest first while they fit: whole; an older result shrunk as older tool traffic is; any
  // other text marked to be cut, with half of what is left while there is more before it, so that
  // the messages before it keep their room. The walk stops at the first message it cannot keep.
  std::vector<Step> kept;
  std::vector<bool> shrunk;
  bool stopped = false;
  bool shrunkAny = false;
  const auto keep = [&](const Step& step, bool moreBefore) {
    const auto& message = read(step);
    const auto messageCost = cost(message);
    if (messageCost <= left) {
      left -= messageCost;
      kept.push_back(step);
      shrunk.push_back(false);
      return true;
    }
    if (wholeOnly) return false;
    if (message.role == MessageRole::tool) {
      const auto smaller = shrunkCost(message);
      if (smaller < messageCost && smaller <= left) {
        left -= smaller;
        kept.push_back(step);
        shrunk.push_back(true);
        shrunkAny = true;
        return true;
      }
    } else if (cuttableCost(message) > 0) {
      const std::int64_t share = moreBefore ? left - left / 2 : left;
      if (share >= leastCutCost(message)) {
        left -= share;
        kept.push_back(step);
        shrunk.push_back(false);
        return true;
      }
    }
    return false;
  };
  for (std::size_t position = 0; position < between.size() && !stopped; ++position) {
    if (keep(between[position], position + 1 < between.size() || anyOlder)) continue;
    stopped = true;
    // An exchange between the user message and the newest one goes whole or not at all.
    while (!kept.empty() && kept.back().exchange == between[position].exchange) {
      left = saturatingAdd(left, shrunk.back() ? shrunkCost(read(kept.back())) : cost(read(kept.back())));
      kept.pop_back();
      shrunk.pop_back();
    }
  }
  for (std::size_t index = olderEnd; !stopped && index-- > firstOlder;) {
    if (systemApart && messages.roleAt(index) == MessageRole::system) continue;
    if (!keep({.index = index}, index > firstOlder)) stopped = true;
  }
  if (wholeOnly && stopped) return {.messages = {}, .complete = false};

  // The older messages kept begin with a user message: results at their front keep the call made
  // just before the run, or go; a run that reaches back to the start of the messages without a
  // user message first has the user message before them put in front when it fits.
  std::size_t olderFrom = 0;
  while (olderFrom < kept.size() && kept[olderFrom].exchange) ++olderFrom;
  bool dropped = false;
  const auto oldest = [&]() -> const Message& { return read(kept.back()); };
  if (!stopped && kept.size() > olderFrom && before && answersCallOf(*before, oldest()) && cost(*before) <= left) {
    left -= cost(*before);
    kept.push_back({.head = before});
    shrunk.push_back(false);
  }
  while (kept.size() > olderFrom && oldest().role == MessageRole::tool) {
    kept.pop_back();
    shrunk.pop_back();
    dropped = true;
  }
  if (!stopped && kept.size() > olderFrom && oldest().role != MessageRole::user && earlierUser &&
      cost(*earlierUser) <= left) {
    kept.push_back({.head = earlierUser});
    shrunk.push_back(false);
  }
  while (kept.size() > olderFrom && oldest().role != MessageRole::user) {
    kept.pop_back();
    shrunk.pop_back();
    dropped = true;
  }
  if (wholeOnly && dropped) return {.messages = {}, .complete = false};

  // In order: the older messages, the user message with the messages beside it, the exchanges
  // between, the newest exchange; then the room shared out among the texts.
  FittedDialogue fitted;
  fitted.messages.reserve(kept.size() + newest.size());
  const auto copy = [&](std::size_t at) {
    const auto& message = read(kept[at]);
    fitted.messages.push_back(shrunk[at] ? shrinkToolTraffic(message) : message);
  };
  for (std::size_t at = kept.size(); at-- > olderFrom;) copy(at);
  // The newest exchange follows the user message and the messages beside it.
  const std::size_t exchangeAt = std::min(newest.size(), 1 + turn.leadMembers.size());
  for (std::size_t at = 0; at < exchangeAt; ++at) fitted.messages.push_back(read(newest[at]));
  for (std::size_t at = olderFrom; at-- > 0;) copy(at);
  for (std::size_t at = exchangeAt; at < newest.size(); ++at) fitted.messages.push_back(read(newest[at]));
  const bool cut = shareRoom(fitted.messages, room);
  fitted.complete = !stopped && !dropped && !shrunkAny && !cut;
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
  const std::size_t intactFrom = intactToolTrafficStart(messages, itself);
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

namespace {

std::vector<Message> trimmedHistory(const ShrunkToolTrafficView& shrunk, const LLMContextBudget& budget,
                                    double calibrationFactor) {
  const std::int64_t limit = budget.inputTokenLimit();
  // Not a number and factors of 1 or less divide by 1; an infinite factor leaves nothing but the floor.
  const double divisor = calibrationFactor > 1 ? calibrationFactor : 1.0;
  const double scaled = static_cast<double>(limit) / divisor;
  const std::int64_t whole =
      std::isfinite(scaled) ? static_cast<std::int64_t>(std::min(scaled, static_cast<double>(limit))) : 0;
  const std::int64_t rawBudget = std::max<std::int64_t>(whole, 1);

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

}  // namespace

std::vector<Message> fallbackTrim(const std::vector<Message>& history, const LLMContextBudget& budget,
                                  double calibrationFactor) {
  return trimmedHistory(ShrunkToolTrafficView(history), budget, calibrationFactor);
}

std::vector<Message> fallbackTrim(MessageRefs history, const LLMContextBudget& budget, double calibrationFactor) {
  return trimmedHistory(ShrunkToolTrafficView(history), budget, calibrationFactor);
}

}  // namespace kivo::llm_context_fitting
