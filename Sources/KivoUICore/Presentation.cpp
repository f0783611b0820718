/*
 * Works out how a node looks at a given moment, while its frame, effects or transition may still
 * be animating. Each value is looked up in the animator by node id and property, with the node's
 * own value passed along as the target. Effects and transitions are computed separately: one
 * function folds the offset and scale effects into a transform, the other returns the frame with
 * the transition's opacity and transform.
 */
#include "KivoUICore/GraphInternal.hpp"

namespace kivo::ui_core {

double presentedEffect(const Node& node, std::size_t index, int component, const Animator& animator, double now) {
  const Effect& effect = node.effects[index];
  return animator.presented(node.id, AnimatedProperty::effect(index, component), component == 0 ? effect.x : effect.y, now);
}

Transform effectsTransform(const Node& node, const Rect& frame, const Animator& animator, double now) {
  Transform transform;
  for (std::size_t i = 0; i < node.effects.size(); ++i) {
    const Effect& effect = node.effects[i];
    if (effect.kind == Effect::Kind::offset) {
      transform = Transform::translation(presentedEffect(node, i, 0, animator, now), presentedEffect(node, i, 1, animator, now))
                      .concatenating(transform);
    } else if (effect.kind == Effect::Kind::scale) {
      // The anchor is a share of the frame passed in: 0.5 on a frame at x = 20, 100 wide, pivots
      // at 70.
      const Point pivot{frame.x + frame.width * effect.anchor.x, frame.y + frame.height * effect.anchor.y};
      transform = Transform::scale(presentedEffect(node, i, 0, animator, now), presentedEffect(node, i, 1, animator, now), pivot)
                      .concatenating(transform);
    }
  }
  return transform;
}

Presentation present(const Node& node, const Animator& animator, double now) {
  Presentation p;
  p.frame = {animator.presented(node.id, AnimatedProperty::frameX, node.frame.x, now),
             animator.presented(node.id, AnimatedProperty::frameY, node.frame.y, now),
             animator.presented(node.id, AnimatedProperty::frameWidth, node.frame.width, now),
             animator.presented(node.id, AnimatedProperty::frameHeight, node.frame.height, now)};
  if (!node.transition) return p;
  // amount: 1 where the transition's effect applies fully (inserted at the start, removed at the end).
  std::optional<double> amount;
  const TransitionEffect* effect = nullptr;
  // A removal value counts only while the node is being removed; otherwise the insertion is tried
  // next.
  if (const auto removal = animator.value(node.id, AnimatedProperty::removal, now); removal && node.removing) {
    amount = *removal;
    effect = &node.transition->removal;
  } else if (const auto insertion = animator.value(node.id, AnimatedProperty::insertion, now)) {
    // Insertion progress runs the other way from amount: at 0.25 three quarters of the effect
    // still apply.
    amount = 1 - *insertion;
    effect = &node.transition->insertion;
  } else if (node.removing) {
    // With no animated value, a node being removed keeps the effect in full instead of showing
    // normally again.
    amount = 1;
    effect = &node.transition->removal;
  }
  if (!amount || !effect) return p;
  const double a = *amount;
  if (effect->fades) p.transitionOpacity = 1 - a;
  if (effect->scale) {
    // Goes from the effect's scale to 1 as amount falls: a scale of 0.5 at amount 0.5 gives 0.75.
    const double s = 1 + (*effect->scale - 1) * a;
    const Point pivot{p.frame.x + p.frame.width * effect->scaleAnchor.x, p.frame.y + p.frame.height * effect->scaleAnchor.y};
    p.transition = Transform::scale(s, s, pivot);
  }
  if (effect->moveEdge) {
    // The slide is as long as the presented frame, so it follows a size that is itself animating.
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

}  // namespace kivo::ui_core
