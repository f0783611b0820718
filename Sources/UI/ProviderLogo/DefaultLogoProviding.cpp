#include "ProviderLogo/DefaultLogoProviding.hpp"

#include <algorithm>

namespace kivo::provider_logo {

std::shared_ptr<LogoObserverHandle> DefaultLogoProviding::observe(Observer callback) {
  return observers_.add(std::move(callback));
}

void DefaultLogoProviding::setLogoHighlighted(bool highlighted) {
  if (highlighted == isLogoHighlighted_) return;
  isLogoHighlighted_ = highlighted;
  observers_.notify(LogoProvidingEvent::highlightChanged(highlighted));
}

void DefaultLogoProviding::registerItem(LogoItem item) {
  if (!logoItems_.contains(item.id)) logoItemOrder_.push_back(item.id);
  const std::string id = item.id;
  logoItems_.insert_or_assign(id, std::move(item));
  rebuild();
  observers_.notify(LogoProvidingEvent::itemsChanged());
}

void DefaultLogoProviding::unregisterItem(const std::string& id) {
  logoItems_.erase(id);
  std::erase(logoItemOrder_, id);
  rebuild();
  observers_.notify(LogoProvidingEvent::itemsChanged());
}

void DefaultLogoProviding::removeAll() {
  logoItems_.clear();
  logoItemOrder_.clear();
  rebuild();
  observers_.notify(LogoProvidingEvent::itemsChanged());
}

void DefaultLogoProviding::rebuild() {
  allLogoItems_.clear();
  for (const auto& id : logoItemOrder_)
    if (const auto found = logoItems_.find(id); found != logoItems_.end()) allLogoItems_.push_back(found->second);
  std::stable_sort(allLogoItems_.begin(), allLogoItems_.end(),
                   [](const LogoItem& a, const LogoItem& b) { return a.order < b.order; });
}

}  // namespace kivo::provider_logo
