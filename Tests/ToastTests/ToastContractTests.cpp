// The toast contract: records, the conveniences every service shares and the silent default.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProviderToast/DefaultToastProviding.hpp"
#include "ProviderToast/ToastProviding.hpp"

using namespace kivo::provider_toast;

namespace {

// A service without a loading side that writes down the requirement calls it receives.
class RecordingToasts final : public ToastProviding {
 public:
  using ToastProviding::show;
  using ToastProviding::showErrorNotice;

  void show(const KivoToast& toast) override { toasts.push_back(toast); }
  void showErrorNotice(const std::string& title, const std::string& message,
                       const std::optional<std::string>& sourceWindowID) override {
    notices.push_back(title + "|" + message + "|" + sourceWindowID.value_or("-"));
  }
  void dismissErrorNotice() override { ++dismissals; }

  std::vector<KivoToast> toasts;
  std::vector<std::string> notices;
  int dismissals = 0;
};

}  // namespace

TEST(ToastConveniences, EachBecomesOneRequirementCall) {
  RecordingToasts service;
  ToastProviding& toasts = service;
  toasts.show("t", std::nullopt, KivoToastStyle::warning, std::nullopt);
  toasts.showInfo("i", "d", 2);
  toasts.showSuccess("s", std::nullopt, 1);
  toasts.showWarning("w", std::nullopt, 5);
  toasts.showError("e", std::nullopt, 4.0);
  EXPECT_EQ(service.toasts, (std::vector<KivoToast>{{"t", std::nullopt, KivoToastStyle::warning, std::nullopt},
                                                    {"i", "d", KivoToastStyle::info, 2.0},
                                                    {"s", std::nullopt, KivoToastStyle::success, 1.0},
                                                    {"w", std::nullopt, KivoToastStyle::warning, 5.0},
                                                    {"e", std::nullopt, KivoToastStyle::error, 4.0}}));
  EXPECT_TRUE(service.notices.empty());

  // Without a duration an error becomes the persistent notice.
  toasts.showError("Failed", std::nullopt, std::nullopt);
  toasts.showError("Failed", "disk full", std::nullopt);
  toasts.showError(std::runtime_error("boom"), "Save", std::nullopt);
  toasts.showErrorNotice("n", "m");
  EXPECT_EQ(service.notices,
            (std::vector<std::string>{"Failed|Failed|-", "Failed|disk full|-", "Save|boom|-", "n|m|-"}));
  EXPECT_EQ(service.toasts.size(), 5u);

  // No loading side: loading calls do nothing, dismissing everything dismisses the notice.
  toasts.showLoading("l", std::nullopt);
  toasts.hideLoading();
  EXPECT_EQ(toasts.currentLoading(), std::nullopt);
  EXPECT_EQ(toasts.currentToast(), std::nullopt);
  toasts.dismissAll();
  EXPECT_EQ(service.dismissals, 1);
}

TEST(ToastConveniences, TheDefaultServiceAcceptsEverythingAndShowsNothing) {
  auto service = std::make_shared<DefaultToastProviding>();
  std::shared_ptr<ToastProviding> toasts = service;
  int calls = 0;
  auto handle = toasts->observe([&](const ToastProvidingEvent&) { ++calls; });
  toasts->show(KivoToast{"t", std::nullopt, KivoToastStyle::info, 1.0});
  toasts->showError("e", std::nullopt, std::nullopt);
  toasts->showLoading("l", "d");
  toasts->dismissAll();
  EXPECT_EQ(toasts->currentToast(), std::nullopt);
  EXPECT_EQ(toasts->currentLoading(), std::nullopt);
  EXPECT_EQ(service->currentLoading(), std::nullopt);
  EXPECT_EQ(calls, 0);
  handle->cancel();
  handle->cancel();
}

TEST(ToastRecords, StylesAndEquality) {
  for (auto style : {KivoToastStyle::info, KivoToastStyle::success, KivoToastStyle::warning, KivoToastStyle::error}) {
    EXPECT_EQ(kivoToastStyleFromString(toString(style)), style);
  }
  EXPECT_EQ(kivoToastStyleFromString("warning"), KivoToastStyle::warning);
  EXPECT_EQ(kivoToastStyleFromString("Warning"), std::nullopt);
  EXPECT_EQ(kivoToastStyleFromString(""), std::nullopt);

  const KivoToast timed{"t", std::nullopt, KivoToastStyle::info, 3.0};
  KivoToast untimed = timed;
  untimed.duration.reset();
  EXPECT_NE(timed, untimed);
  EXPECT_EQ(untimed, (KivoToast{"t", std::nullopt, KivoToastStyle::info, std::nullopt}));
}
