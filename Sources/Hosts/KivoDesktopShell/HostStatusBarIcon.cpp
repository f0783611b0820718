#include "KivoDesktopShell/HostStatusBarIcon.hpp"

#include <utility>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "ProviderLogo/LogoProviding.hpp"

namespace kivo::kivo_desktop {

using namespace ui_core;
using provider_logo::LogoScene;

bool HostStatusBarActivity::handle(bool isActive, const std::string& source) {
  const bool before = this->isActive();
  if (isActive) activeSources_.insert(source);
  else activeSources_.erase(source);
  return before != this->isActive();
}

AnyView HostLogoView::body(ViewContext& context) const {
  std::vector<provider_logo::LogoItem> items;
  if (kernel)
    if (const auto logos = kernel->resolveProvider<provider_logo::LogoProviding>()) items = logos->allLogoItems();
  const provider_logo::LogoItem* pick = items.empty() ? nullptr : &items.front();
  if (selectedLogoId)
    for (const auto& item : items)
      if (item.id == *selectedLogoId) {
        pick = &item;
        break;
      }
  if (pick && pick->makeView) return pick->makeView(scene);
  const Color color = scene == LogoScene::statusBar
                          ? kivo_ui::detail::primaryLabel(context)
                          : kivo_ui::detail::platformColor(context, kivo_ui::AppTheme::Colors::accent());
  return Symbol("app.dashed").font(Font::system(16, FontWeight::regular)).foregroundColor(color);
}

AnyView makeHostStatusBarIcon(const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel,
                              const kivo_factory::HostStatusBarConfiguration& configuration, bool isActive) {
  if (kernel && configuration.makeIconView) return configuration.makeIconView(*kernel);
  bool highlighted = isActive;
  if (!highlighted && kernel)
    if (const auto logos = kernel->resolveProvider<provider_logo::LogoProviding>()) highlighted = logos->isLogoHighlighted();
  return AnyView(HostLogoView{kernel, highlighted ? LogoScene::statusBarHighlighted : LogoScene::statusBar, std::nullopt})
      .frame(20, 20);
}

}  // namespace kivo::kivo_desktop
