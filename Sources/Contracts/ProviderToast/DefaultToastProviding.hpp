#pragma once

#include "ProviderToast/ToastProviding.hpp"

namespace kivo::provider_toast {

// The silent toast service the hosts register until the toast plugin brings the real one: it holds
// nothing, shows nothing and accepts every call without effect.
class DefaultToastProviding final : public ToastLoadingProviding {
 public:
  using ToastProviding::show;
  using ToastProviding::showErrorNotice;

  void show(const KivoToast&) override {}
  void showErrorNotice(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  void dismissErrorNotice() override {}

  std::optional<KivoLoadingNotice> currentLoading() const override { return std::nullopt; }
  void showLoading(const std::string&, const std::optional<std::string>&) override {}
  void hideLoading() override {}
  void dismissAll() override {}
};

}  // namespace kivo::provider_toast
