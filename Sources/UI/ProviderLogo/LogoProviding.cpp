#include "ProviderLogo/LogoProviding.hpp"

#include "Platform/Foundation/EnumCases.hpp"

namespace kivo::provider_logo {
namespace {

class NoopLogoObserverHandle final : public LogoObserverHandle {
 public:
  void cancel() override {}
  bool isCancelled() const override { return false; }
};

}  // namespace

std::string_view toString(LogoScene scene) noexcept {
  switch (scene) {
    case LogoScene::appIcon:
      return "appIcon";
    case LogoScene::general:
      return "general";
    case LogoScene::about:
      return "about";
    case LogoScene::statusBar:
      return "statusBar";
    case LogoScene::statusBarHighlighted:
      return "statusBarHighlighted";
  }
  return "general";
}

std::optional<LogoScene> logoSceneFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(allLogoScenes, text);
}

std::shared_ptr<LogoObserverHandle> makeNoopLogoObserverHandle() { return std::make_shared<NoopLogoObserverHandle>(); }

std::optional<LogoItem> LogoProviding::highestOrderLogoItem() const {
  std::optional<LogoItem> highest;
  for (auto& item : allLogoItems())
    if (!highest || item.order > highest->order) highest = std::move(item);
  return highest;
}

}  // namespace kivo::provider_logo
