#include "ProviderLogo/LogoProviding.hpp"

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"

namespace kivo::provider_logo {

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

std::shared_ptr<LogoObserverHandle> makeNoopLogoObserverHandle() {
  return std::make_shared<platform::observation::NoopObservationHandle>();
}

std::optional<LogoItem> LogoProviding::highestOrderLogoItem() const {
  std::optional<LogoItem> highest;
  for (auto& item : allLogoItems())
    if (!highest || item.order > highest->order) highest = std::move(item);
  return highest;
}

}  // namespace kivo::provider_logo
