#pragma once

#include <optional>

#include "KivoUICore/Geometry.hpp"

namespace kivo::ui_core {

// What happens to a view as it is inserted or removed: a move from (or back to) an edge, a scale
// about an anchor, a fade, or any of them together.
struct TransitionEffect {
  std::optional<Edge> moveEdge;
  bool fades = false;
  std::optional<double> scale;  // the scale the view starts (or ends) at
  UnitPoint scaleAnchor = UnitPoint::center();
  bool operator==(const TransitionEffect&) const = default;

  bool isIdentity() const { return !moveEdge && !fades && !scale; }
};

struct Transition {
  TransitionEffect insertion;
  TransitionEffect removal;

  // A plain fade, both ways.
  static constexpr Transition opacity() { return {{std::nullopt, true}, {std::nullopt, true}}; }
  // A move from and back to `edge`.
  static constexpr Transition move(Edge edge) { return {{edge, false}, {edge, false}}; }
  static constexpr Transition scale(double from, UnitPoint anchor = UnitPoint::center()) {
    return {{std::nullopt, false, from, anchor}, {std::nullopt, false, from, anchor}};
  }
  static constexpr Transition asymmetric(Transition insertion, Transition removal) {
    return {insertion.insertion, removal.removal};
  }
  // Both transitions at once, each way.
  constexpr Transition combined(const Transition& other) const {
    return {merge(insertion, other.insertion), merge(removal, other.removal)};
  }
  bool isAsymmetric() const { return insertion != removal; }
  bool operator==(const Transition&) const = default;

 private:
  static constexpr TransitionEffect merge(TransitionEffect a, const TransitionEffect& b) {
    if (b.moveEdge) a.moveEdge = b.moveEdge;
    a.fades = a.fades || b.fades;
    if (b.scale) {
      a.scale = b.scale;
      a.scaleAnchor = b.scaleAnchor;
    }
    return a;
  }
};

}  // namespace kivo::ui_core
