/*
 * Answers conversation store calls from public containers that a test fills directly, and counts
 * the page and summary requests it receives. A page request can be parked in a queue until the
 * test releases it, which lets other work run between the request and its answer. Observers are
 * kept next to a shared handle, and emitting walks that list and calls those whose handle is still
 * active. Pages follow the order of the stored list without sorting it, so a test that fills the
 * list by hand must keep it newest first.
 */
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Async/Continuation.hpp"
#include "PluginConversationManager/ConversationStoreCapability.hpp"
#include "StoreTestSupport.hpp"

namespace conversation_store_test {

using kivo::plugin_conversation_manager::ConversationStoreCapability;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::provider_conversation::ConversationDailyCountSeries;
using kivo::provider_conversation::ConversationEvent;
using kivo::provider_conversation::ConversationObserverHandle;
using kivo::provider_conversation::ConversationSummary;
using kivo::provider_message::Message;
using kivo::provider_message::MessageChange;
using kivo::test::at1970;
using kivo::test::uuid;
namespace async = kivo::platform::async;

// The conversation manager as the settings model sees it: stored summaries newest first, messages,
// and pages that can be held back to interleave the model's waits.
class FakeCapability final : public ConversationStoreCapability {
 public:
  struct Handle final : kivo::platform::observation::ObservationHandle {
    bool active = true;
    void cancel() override { active = false; }
    bool isCancelled() const override { return !active; }
  };

  std::vector<ConversationSummary> stored;
  std::optional<UUID> active;
  std::map<UUID, std::vector<Message>> messages;
  // Kept apart from messages: filling messages does not change what conversationMessageCount
  // reports.
  std::map<UUID, std::int64_t> counts;
  int pageRequests = 0;
  int summaryRequests = 0;
  bool holdPages = false;
  std::deque<async::Continuation<void>> heldPages;

  void setConversations(int count) {
    stored.clear();
    // Counts down so the newest comes first: a count of 3 stores c3, c2, c1, dated 3, 2 and 1
    // seconds after 1970.
    for (int n = count; n >= 1; --n) {
      stored.push_back(ConversationSummary::make(
          {.id = uuid(n), .title = "c" + std::to_string(n), .createdAt = at1970(n), .updatedAt = at1970(n)}));
    }
  }

  void emit(const ConversationEvent& event) {
    for (auto& [handle, observer] : conversationObservers_) {
      if (handle->active) observer(event);
    }
  }
  void emit(const MessageChange& change) {
    for (auto& [handle, observer] : changeObservers_) {
      if (handle->active) observer(change);
    }
  }
  void releasePage() {
    // The queue must not be empty here. The entry is removed before it is resumed, because the
    // resumed code may ask for another page and add to the same queue.
    auto page = heldPages.front();
    heldPages.pop_front();
    page.resume();
  }

  std::optional<UUID> activeConversationID() const override { return active; }

  async::Task<std::vector<ConversationSummary>> loadConversationPage(int limit, std::optional<Date> afterLastMessageAt,
                                                                     std::optional<UUID> afterID, bool) override {
    ++pageRequests;
    // The stored list is read after this wait, so changes made while the page is held show up in
    // its result.
    if (holdPages) co_await async::withContinuation<void>([this](auto page) { heldPages.push_back(page); });
    std::vector<ConversationSummary> page;
    for (const auto& summary : stored) {
      // The cursor needs both parts; with either missing, the page starts at the top. Equal dates
      // are told apart by id, which lets a page begin in the middle of a group sharing one
      // timestamp.
      const bool after = !afterLastMessageAt || !afterID || summary.lastMessageAt < *afterLastMessageAt ||
                         (summary.lastMessageAt == *afterLastMessageAt && summary.id < *afterID);
      if (after && static_cast<int>(page.size()) < limit) page.push_back(summary);
    }
    co_return page;
  }
  async::Task<std::optional<ConversationSummary>> conversationSummary(UUID id) override {
    ++summaryRequests;
    for (const auto& summary : stored) {
      if (summary.id == id) co_return summary;
    }
    co_return std::nullopt;
  }
  async::Task<std::int64_t> conversationCount() override { co_return static_cast<std::int64_t>(stored.size()); }
  async::Task<ConversationDailyCountSeries> dailyConversationCounts(int days) override {
    ConversationDailyCountSeries series;
    // For 3 days the points lie at 0, 86400 and 172800 seconds after 1970, with the values 0, 1
    // and 2.
    for (int day = 0; day < days; ++day) series.points.push_back({at1970(day * 86400.0), day});
    co_return series;
  }
  async::Task<std::vector<Message>> loadConversationMessages(UUID id) override { co_return messages[id]; }
  std::int64_t conversationMessageCount(UUID id) override { return counts[id]; }

  std::shared_ptr<ConversationObserverHandle> observeConversations(
      std::function<void(const ConversationEvent&)> observer) override {
    auto handle = std::make_shared<Handle>();
    // The list shares ownership of the handle, so a caller that drops its copy without cancelling
    // is still notified.
    conversationObservers_.emplace_back(handle, std::move(observer));
    return handle;
  }
  std::shared_ptr<kivo::provider_message::MessageChangeObserverHandle> observeMessageChanges(
      std::function<void(const MessageChange&)> observer) override {
    auto handle = std::make_shared<Handle>();
    changeObservers_.emplace_back(handle, std::move(observer));
    return handle;
  }

 private:
  std::vector<std::pair<std::shared_ptr<Handle>, std::function<void(const ConversationEvent&)>>> conversationObservers_;
  std::vector<std::pair<std::shared_ptr<Handle>, std::function<void(const MessageChange&)>>> changeObservers_;
};

}  // namespace conversation_store_test
