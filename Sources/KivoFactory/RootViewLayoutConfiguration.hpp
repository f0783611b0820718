#pragma once

#include <string>

namespace kivo::kivo_factory {

// The layout of the host's fallback root view. (It belongs with the root-view services; it lives
// here until that module exists.)
struct RootViewLayoutConfiguration {
  bool showsToolbar = false;
  bool usesMystiqueBackground = false;
  std::string emptyStateTitle;
  friend bool operator==(const RootViewLayoutConfiguration&, const RootViewLayoutConfiguration&) = default;
};

}  // namespace kivo::kivo_factory
