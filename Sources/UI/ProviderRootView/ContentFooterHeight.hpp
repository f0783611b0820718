#pragma once

#include "KivoUICore/LengthBounds.hpp"
#include "KivoUICore/OwnerLengthFile.hpp"

namespace kivo::provider_root_view {

// The content footer's height bounds in points. The constructor is the only way to build one and
// normalises: the minimum finite and not negative (else 0), the maximum at least the minimum
// (+infinity when not finite), the ideal within both (the minimum when not finite).
class ContentFooterHeight {
 public:
  ContentFooterHeight(double minHeight, double idealHeight, double maxHeight)
      : bounds_(ui_core::LengthBounds::normalized(minHeight, idealHeight, maxHeight)) {}

  // 100 / 280 / +infinity: where the root view starts and returns to when a binding ends.
  static ContentFooterHeight defaultHeight();

  double minHeight() const { return bounds_.lower; }
  double idealHeight() const { return bounds_.ideal; }
  double maxHeight() const { return bounds_.upper; }

  // `height` limited to the bounds; not finite gives the minimum.
  double clamped(double height) const { return bounds_.clamped(height); }
  ContentFooterHeight withIdealHeight(double height) const {
    return ContentFooterHeight(minHeight(), height, maxHeight());
  }

  friend bool operator==(const ContentFooterHeight&, const ContentFooterHeight&) = default;

 private:
  ui_core::LengthBounds bounds_;
};

// Remembers, per footer owner, the ideal height the user last gave it.
using ContentFooterHeightStoring = ui_core::OwnerLengthStoring;
// The footer heights of all owners in one binary property list at a path its creator chooses.
using FileContentFooterHeightStore = ui_core::OwnerLengthFile;

}  // namespace kivo::provider_root_view
