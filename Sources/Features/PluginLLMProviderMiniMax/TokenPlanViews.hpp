#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICore/AnyView.hpp"
#include "Platform/Foundation/Date.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanDisplayRules.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_llm_provider_minimax {

class MiniMaxSelectionGate;
class TokenPlanViewModel;

// The token-plan quota's bar item in the chat toolbar: the chip while the gate is on, nothing while
// it is off. A host draws it; the headless server only registers it.
struct TokenPlanQuotaGateView {
  std::shared_ptr<MiniMaxSelectionGate> gate;
  std::shared_ptr<TokenPlanViewModel> viewModel;
  bool operator==(const TokenPlanQuotaGateView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The chip: "chart.bar.fill" and the quota summary in the colour of the smallest remaining share,
// on a rounded secondary fill. While loading it reads "Loading..." and cannot be clicked; otherwise a
// click toggles the detail popover (420 wide, arrow at the bottom). On screen it asks the view
// model for fresh data at once and then every 60 s (a request only when the data is stale); off
// screen it stops and cancels the fetch.
struct TokenPlanToolbarView {
  static constexpr double pollSeconds = 60;
  std::shared_ptr<TokenPlanViewModel> viewModel;
  kivo_ui::KivoTheme theme;
  bool operator==(const TokenPlanToolbarView& other) const { return viewModel == other.viewModel; }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The popover: the status-bar popover scaffold titled "MiniMax Token Plan" with a refresh button,
// the status (loading, the two failures, or the plans' cards) and "Updated at …" as footer.
struct TokenPlanDetailView {
  kivo_ui::KivoTheme theme;
  TokenPlanStatus status;
  std::function<void()> onRefresh;
  std::optional<platform::foundation::Date> lastUpdatedAt;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One block per plan: its header and the interval and weekly cards side by side, divided.
struct TokenPlanQuotaList {
  kivo_ui::KivoTheme theme;
  std::vector<TokenPlanData> plans;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One period's card on a tint at 8 % with a 1-point rim at 18 %: title and status, the headline
// with its unit, a progress bar (at least 2 wide) where there is a ratio, the time range, and the
// usage with the reset countdown.
struct TokenPlanQuotaCard {
  kivo_ui::KivoTheme theme;
  TokenPlanQuotaCardModel model;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_llm_provider_minimax
