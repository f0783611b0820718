#include "LLMContextFitting/MessageFitting.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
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
  const std::size_t end = platform::unicode::graphemeByteOffset(text, maxCharacters);
  if (end >= text.size()) return std::nullopt;
  std::string cut(text.substr(0, end));
  cut += truncationMarker;
  return cut;
}

void cutInPlace(std::string& text, std::size_t maxCharacters) {
  if (auto cut = cutToCharacters(text, maxCharacters)) text = std::move(*cut);
}

const Message* lastUserMessage(const std::vector<Message>& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->role == MessageRole::user) return &*it;
  return nullptr;
}

bool holdsUserMessage(const std::vector<Message>& messages) {
  return std::any_of(messages.begin(), messages.end(),
                     [](const Message& message) { return message.role == MessageRole::user; });
}

}  // namespace

std::string truncateToTokenBudget(std::string_view text, std::int64_t budget) {
  if (textCost(text) <= budget) return std::string(text);
  if (textCost(truncationMarker) >= budget || text.empty()) return {};
  const auto boundaries = platform::unicode::graphemeBoundaries(text);
  const auto fits = [&](std::size_t characters) {
    return costOfBytes(boundaries[characters] + truncationMarker.size()) <= budget;
  };
  std::size_t low = 0;
  std::size_t high = boundaries.size() - 1;
  while (low < high) {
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

std::vector<Message> shrinkOlderToolTraffic(const std::vector<Message>& messages) {
  std::vector<Message> result = messages;
  std::size_t seen = 0;
  for (auto it = result.rbegin(); it != result.rend(); ++it) {
    if (!carriesToolTraffic(*it)) continue;
    if (seen < toolTrafficKeptIntact) {
      ++seen;
      continue;
    }
    *it = shrinkToolTraffic(*it);
  }
  return result;
}

std::vector<Message> fitWithinBudget(const std::vector<Message>& messages, std::int64_t budget,
                                     std::int64_t userReserve) {
  const std::int64_t reserve = std::max<std::int64_t>(userReserve, 0);
  std::int64_t remaining = std::max<std::int64_t>(budget, 0);
  const auto available = [&] { return std::max<std::int64_t>(remaining - reserve, 0); };

  std::vector<Message> system;
  for (const auto& message : messages) {
    if (message.role != MessageRole::system) continue;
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
    const auto& message = messages[index];
    if (message.role == MessageRole::system) continue;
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

std::vector<Message> fallbackTrim(const std::vector<Message>& history, const LLMContextBudget& budget,
                                  double calibrationFactor) {
  const std::int64_t limit = budget.inputTokenLimit();
  // Not a number and factors of 1 or less divide by 1; an infinite factor leaves nothing but the floor.
  const double divisor = calibrationFactor > 1 ? calibrationFactor : 1.0;
  const double scaled = static_cast<double>(limit) / divisor;
  const std::int64_t whole =
      std::isfinite(scaled) ? static_cast<std::int64_t>(std::min(scaled, static_cast<double>(limit))) : 0;
  const std::int64_t rawBudget = std::max<std::int64_t>(whole, 1);

  const auto shrunk = shrinkOlderToolTraffic(history);
  auto trimmed = fitWithinBudget(shrunk, rawBudget, 0);
  const Message* user = lastUserMessage(shrunk);
  if (user == nullptr || holdsUserMessage(trimmed)) return trimmed;

  const std::int64_t share = whole < 1028 ? 256 : rawBudget / 4;
  return fitWithinBudget(shrunk, rawBudget, std::min(share, cost(*user)));
}

}  // namespace kivo::llm_context_fitting
