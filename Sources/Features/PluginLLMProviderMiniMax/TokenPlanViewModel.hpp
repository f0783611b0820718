#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KivoUICore/ObservableObject.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Date.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanRecords.hpp"

namespace kivo::kit_llm {
class VendorAPIService;
}

namespace kivo::plugin_llm_provider_minimax {

// The latest MiniMax token-plan quota for the quota views, and when it is worth asking again: data
// younger than `cacheTTL` (300 s) after a success is reused. `status` starts `loading` and then
// holds the last applied result; failures do not move the freshness clock, so the next check
// retries them. At most one fetch is current: a new one cancels the old, and a cancelled fetch never
// applies its result (its request may still complete). Releasing the view model cancels its fetch.
// Views follow it: every applied result is announced.
//
// Main actor only. No persistence, no log lines.
class TokenPlanViewModel : public ui_core::ObservableObject, public std::enable_shared_from_this<TokenPlanViewModel> {
 public:
  using Clock = std::function<platform::foundation::Date()>;
  using Date = platform::foundation::Date;

  // `endpointURL` is the quota endpoint on the service's web site; `now` is the clock of both
  // timestamps and of the freshness rule.
  TokenPlanViewModel(std::shared_ptr<kit_llm::VendorAPIService> apiService, std::string apiKeyStorageKey,
                     std::string endpointURL, Clock now = {});
  ~TokenPlanViewModel();
  TokenPlanViewModel(const TokenPlanViewModel&) = delete;
  TokenPlanViewModel& operator=(const TokenPlanViewModel&) = delete;

  // Cancels the fetch in flight and starts a new one; returns at once. The views keep the previous
  // result until the new one is applied.
  void refresh();
  // `refresh()` when no success yet or the last one is more than `cacheTTL` seconds old.
  void refreshIfStale();
  // Cancels the fetch in flight and forgets it; status and timestamps stay.
  void cancelFetch();
  // The chip's text: "Loading...", "Authentication failed", "Unable to fetch quota info" (localised),
  // or the plans' compact summary (none when they give none).
  std::optional<std::string> toolbarText() const;

  std::int64_t revision() const noexcept { return revision_; }
  const TokenPlanStatus& status() const noexcept { return status_; }
  // The footer's time: of the last success, else of the first failure.
  std::optional<Date> lastUpdatedAt() const noexcept { return lastUpdatedAt_; }
  // Of the last success only: the freshness clock.
  std::optional<Date> lastUpdateTime() const noexcept { return lastUpdateTime_; }
  const std::optional<platform::async::TaskHandle<void>>& fetchTask() const noexcept { return fetchTask_; }
  const std::string& apiKeyStorageKey() const noexcept { return apiKeyStorageKey_; }

  double cacheTTL = 300;

 private:
  static platform::async::Task<void> runFetch(std::weak_ptr<TokenPlanViewModel> weak);
  void apply(TokenPlanStatus result);

  std::int64_t revision_ = 0;
  TokenPlanStatus status_ = TokenPlanStatus::loading();
  std::optional<Date> lastUpdatedAt_;
  const std::string apiKeyStorageKey_;
  const std::shared_ptr<kit_llm::VendorAPIService> apiService_;
  const std::string endpointURL_;
  const Clock now_;
  std::optional<Date> lastUpdateTime_;
  std::optional<platform::async::TaskHandle<void>> fetchTask_;
};

}  // namespace kivo::plugin_llm_provider_minimax
