#include "ProviderRootView/ContentFooterHeight.hpp"

#include <limits>

namespace kivo::provider_root_view {

ContentFooterHeight ContentFooterHeight::defaultHeight() {
  return ContentFooterHeight(100, 280, std::numeric_limits<double>::infinity());
}

}  // namespace kivo::provider_root_view
