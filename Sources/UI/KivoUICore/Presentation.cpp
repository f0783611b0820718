/*
 * Works out how a node looks at the time `now` and where a popover goes beside its anchor. For a
 * node, the animator turns the laid-out frame and effect values into presented ones, and a running
 * insertion or removal adds an opacity and a transform on top. Popover placement uses no
 * animation: it picks a side, cuts the body to the room there, slides it along the anchor's edge
 * and then sets the arrow. None of these functions changes the node or the animator.
 */
#include <algorithm>

#include "KivoUICore/GraphInternal.hpp"

namespace kivo::ui_core {

// Component 0 stands for the effect's x and any other for its y. The animated property is keyed by
// the effect's position in the list, so reordering a node's effects would pair running animations
// with different ones.
double presentedEffect(const Node& node, std::size_t index, int component, const Animator& animator, double now) {
  const Effect& effect = node.effects[index];
  return animator.presented(node.id, AnimatedProperty::effect(index, component), component == 0 ? effect.x : effect.y, now);
}

// Effects are combined in list order, and that order matters, since an offset before a scale
// differs from one after it. The pivot comes from the given frame, not from where earlier effects
// moved it: anchor x 0.5 in a frame at x 100 with width 40 gives 120. Effects of other kinds add
// nothing here.
Transform effectsTransform(const Node& node, const Rect& frame, const Animator& animator, double now) {
  Transform transform;
  for (std::size_t i = 0; i < node.effects.size(); ++i) {
    const Effect& effect = node.effects[i];
    if (effect.kind == Effect::Kind::offset) {
      transform = Transform::translation(presentedEffect(node, i, 0, animator, now), presentedEffect(node, i, 1, animator, now))
                      .concatenating(transform);
    } else if (effect.kind == Effect::Kind::scale) {
      const Point pivot{frame.x + frame.width * effect.anchor.x, frame.y + frame.height * effect.anchor.y};
      transform = Transform::scale(presentedEffect(node, i, 0, animator, now), presentedEffect(node, i, 1, animator, now), pivot)
                      .concatenating(transform);
    }
  }
  return transform;
}

Presentation present(const Node& node, const Rect& frame, const Animator& animator, double now) {
  Presentation p;
  p.frame = {animator.presented(node.id, AnimatedProperty::frameX, frame.x, now),
             animator.presented(node.id, AnimatedProperty::frameY, frame.y, now),
             animator.presented(node.id, AnimatedProperty::frameWidth, frame.width, now),
             animator.presented(node.id, AnimatedProperty::frameHeight, frame.height, now)};
  if (!node.transition) return p;
  // amount: 1 where the transition's effect applies fully (inserted at the start, removed at the end).
  std::optional<double> amount;
  const TransitionEffect* effect = nullptr;
  // A removal value counts only while the node is being removed; otherwise an insertion value may
  // still apply.
  if (const auto removal = animator.value(node.id, AnimatedProperty::removal, now); removal && node.removing) {
    amount = *removal;
    effect = &node.transition->removal;
  } else if (const auto insertion = animator.value(node.id, AnimatedProperty::insertion, now)) {
    // Insertion progress runs the other way from `amount`: at 0.25 the node is still 0.75 under
    // the effect.
    amount = 1 - *insertion;
    effect = &node.transition->insertion;
  } else if (node.removing) {
    // A node being removed with neither value present is shown with its removal effect fully
    // applied, rather than flashing back to its normal look.
    amount = 1;
    effect = &node.transition->removal;
  }
  if (!amount || !effect) return p;
  const double a = *amount;
  if (effect->fades) p.transitionOpacity = 1 - a;
  if (effect->scale) {
    // Goes from 1 at amount 0 to the effect's scale at amount 1: a scale of 0.8 at amount 0.5
    // gives 0.9. The pivot uses the presented frame, so it follows a frame that is itself
    // animating.
    const double s = 1 + (*effect->scale - 1) * a;
    const Point pivot{p.frame.x + p.frame.width * effect->scaleAnchor.x, p.frame.y + p.frame.height * effect->scaleAnchor.y};
    p.transition = Transform::scale(s, s, pivot);
  }
  if (effect->moveEdge) {
    // The full shift is one whole frame length towards the edge: a node 200 high moving to the top
    // at amount 0.5 is shifted by -100. It is joined to the scale set above instead of replacing
    // it, so both can run together.
    double dx = 0, dy = 0;
    switch (*effect->moveEdge) {
      case Edge::top: dy = -p.frame.height; break;
      case Edge::bottom: dy = p.frame.height; break;
      case Edge::leading: dx = -p.frame.width; break;
      case Edge::trailing: dx = p.frame.width; break;
    }
    p.transition = Transform::translation(dx * a, dy * a).concatenating(p.transition);
  }
  return p;
}

namespace {
bool vertical(Edge edge) { return edge == Edge::top || edge == Edge::bottom; }
Edge opposite(Edge edge) {
  switch (edge) {
    case Edge::top: return Edge::bottom;
    case Edge::bottom: return Edge::top;
    case Edge::leading: return Edge::trailing;
    case Edge::trailing: return Edge::leading;
  }
  return edge;
}
// The room beside the anchor on the side a popover with its arrow on `edge` takes.
double room(const Rect& anchor, Edge edge, const Rect& bounds) {
  // The edge names the popover's side that carries the arrow, so `top` means the popover lies
  // below the anchor. With the anchor ending at y 500 in bounds ending at 600, that leaves 100.
  switch (edge) {
    case Edge::top: return bounds.maxY() - anchor.maxY();
    case Edge::bottom: return anchor.minY() - bounds.minY();
    case Edge::leading: return bounds.maxX() - anchor.maxX();
    case Edge::trailing: return anchor.minX() - bounds.minX();
  }
  return 0;
}
}  // namespace

PopoverPlacement placePopover(const Rect& anchor, Size content, Edge arrowEdge, const Rect& bounds) {
  Size body{content.width + 2 * popoverPadding, content.height + 2 * popoverPadding};
  const double needed = (vertical(arrowEdge) ? body.height : body.width) + popoverArrowLength;
  // Switches sides only when the wanted side is too small and the other has strictly more room. If
  // 200 is needed with 100 below and 300 above, `top` becomes `bottom`; with equal room the wanted
  // side stays.
  if (room(anchor, arrowEdge, bounds) < needed && room(anchor, opposite(arrowEdge), bounds) > room(anchor, arrowEdge, bounds))
    arrowEdge = opposite(arrowEdge);
  // A body larger than the bounds is cut to them (the content is laid out in what is left): along
  // the arrow's edge to the bounds' length, across it to the room on the chosen side.
  const double smallest = 2 * popoverPadding + popoverArrowWidth;
  // Has to follow the choice of side, since it measures the room on the final one. The lower limit
  // keeps space for the padding and the arrow, even where that makes the body reach past the
  // bounds.
  const double across = std::max(smallest, room(anchor, arrowEdge, bounds) - popoverArrowLength);
  if (vertical(arrowEdge)) {
    body.width = std::min(body.width, std::max(smallest, bounds.width));
    body.height = std::min(body.height, across);
  } else {
    body.height = std::min(body.height, std::max(smallest, bounds.height));
    body.width = std::min(body.width, across);
  }
  // Along the edge: centred on the anchor, then kept inside the bounds; the arrow never leaves the
  // body's straight part.
  auto along = [](double center, double length, double low, double high) {
    // The low limit is applied last, so a body longer than the bounds starts at their low edge. In
    // bounds from 0 to 400, a length of 100 centred on 10 starts at 0, and centred on 390 at 300.
    return std::max(low, std::min(center - length / 2, high - length));
  };
  PopoverPlacement p;
  p.arrowEdge = arrowEdge;
  Rect b{0, 0, body.width, body.height};
  const double inset = popoverCornerRadius + popoverArrowWidth / 2;
  if (vertical(arrowEdge)) {
    b.x = along(anchor.midX(), body.width, bounds.minX(), bounds.maxX());
    // The inset keeps the arrow's whole base clear of the rounded corners. On a body too short for
    // two insets, the inner max keeps the clamp's limits in order and the tip stays one inset from
    // the start.
    const double tipX = std::clamp(anchor.midX(), b.x + inset, std::max(b.x + inset, b.maxX() - inset));
    if (arrowEdge == Edge::top) {
      p.arrowTip = {tipX, anchor.maxY()};
      b.y = anchor.maxY() + popoverArrowLength;
      // The frame covers the body and the arrow's strip, so it begins at the anchor's edge while
      // the body begins one arrow length further on.
      p.frame = {b.x, anchor.maxY(), b.width, b.height + popoverArrowLength};
    } else {
      p.arrowTip = {tipX, anchor.minY()};
      // On this side the body is placed back from the anchor by its own height, so the height must
      // already be cut to the room.
      b.y = anchor.minY() - popoverArrowLength - b.height;
      p.frame = {b.x, b.y, b.width, b.height + popoverArrowLength};
    }
  } else {
    b.y = along(anchor.midY(), body.height, bounds.minY(), bounds.maxY());
    const double tipY = std::clamp(anchor.midY(), b.y + inset, std::max(b.y + inset, b.maxY() - inset));
    if (arrowEdge == Edge::leading) {
      p.arrowTip = {anchor.maxX(), tipY};
      b.x = anchor.maxX() + popoverArrowLength;
      p.frame = {anchor.maxX(), b.y, b.width + popoverArrowLength, b.height};
    } else {
      p.arrowTip = {anchor.minX(), tipY};
      b.x = anchor.minX() - popoverArrowLength - b.width;
      p.frame = {b.x, b.y, b.width + popoverArrowLength, b.height};
    }
  }
  p.body = b;
  // Taken from the cut body, so the content's area can be smaller than the size asked for.
  p.content = b.insetBy(popoverPadding, popoverPadding);
  return p;
}

}  // namespace kivo::ui_core
