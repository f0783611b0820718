/*
 * Keeps the last quota result and decides when to query again. `refreshIfStale` leads to
 * `refresh`, which spawns `runFetch`; that awaits the service and passes the result to `apply`,
 * the one place that changes the status, the timestamps and the revision.
 */
#include "PluginLLMProviderMiniMax/TokenPlanViewModel.hpp"

#include <utility>

#include "KitLLM/Service/VendorAPIService.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanService.hpp"

namespace kivo::plugin_llm_provider_minimax {

TokenPlanViewModel::TokenPlanViewModel(std::shared_ptr<kit_llm::VendorAPIService> apiService,
                                       std::string apiKeyStorageKey, std::string endpointURL, Clock now)
    : apiKeyStorageKey_(std::move(apiKeyStorageKey)),
      apiService_(std::move(apiService)),
      endpointURL_(std::move(endpointURL)),
      now_(now ? std::move(now) : Clock(&Date::now)) {}

TokenPlanViewModel::~TokenPlanViewModel() {
  if (fetchTask_) fetchTask_->cancel();
}

void TokenPlanViewModel::refresh() {
  if (fetchTask_) fetchTask_->cancel();
  // The object must already be owned by a shared_ptr; otherwise the weak pointer is empty and
  // `runFetch` ends without a query.
  fetchTask_ = platform::async::spawn(runFetch(weak_from_this()));
}

void TokenPlanViewModel::refreshIfStale() {
  // The limit itself still counts as fresh: with 300 s, an age of 300 reuses the data and 301 asks
  // again.
  const bool stale = !lastUpdateTime_ || now_() - *lastUpdateTime_ > cacheTTL;
  if (stale) refresh();
}

void TokenPlanViewModel::cancelFetch() {
  if (fetchTask_) fetchTask_->cancel();
  fetchTask_.reset();
}

platform::async::Task<void> TokenPlanViewModel::runFetch(std::weak_ptr<TokenPlanViewModel> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  auto service = self->apiService_;
  auto account = self->apiKeyStorageKey_;
  auto url = self->endpointURL_;
  auto result = co_await TokenPlanService::fetch(std::move(service), std::move(account), std::move(url));
  // Cancelled meanwhile (by a newer fetch, cancelFetch or the release): the result is dropped.
  if (platform::async::isCancelled()) co_return;
  self->apply(std::move(result));
}

void TokenPlanViewModel::apply(TokenPlanStatus result) {
  // Announced before the first field changes, as the name of the call demands.
  announceWillChange();
  const bool succeeded = result.kind == TokenPlanStatus::Kind::success;
  status_ = std::move(result);
  if (succeeded) {
    const auto now = now_();
    lastUpdateTime_ = now;
    lastUpdatedAt_ = now;
  } else if (!lastUpdatedAt_) {
    // Failures at 10:00 and 10:01 leave 10:00 here; a success at 10:02 replaces it, and a failure
    // at 10:03 leaves 10:02.
    lastUpdatedAt_ = now_();
  }
  ++revision_;
}

std::optional<std::string> TokenPlanViewModel::toolbarText() const {
  switch (status_.kind) {
    case TokenPlanStatus::Kind::loading:
      return MiniMaxLocalization::string("Loading...");
    case TokenPlanStatus::Kind::authError:
      return MiniMaxLocalization::string("Authentication failed");
    case TokenPlanStatus::Kind::unavailable:
      return MiniMaxLocalization::string("Unable to fetch quota info");
    case TokenPlanStatus::Kind::success:
      return TokenPlanData::summaryText(status_.plans);
  }
  return std::nullopt;
}

}  // namespace kivo::plugin_llm_provider_minimax
