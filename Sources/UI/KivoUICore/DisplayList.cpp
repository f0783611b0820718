// The display list: what the back end paints after layout, in root coordinates, at the
// presentation values of running animations; and the damage between two lists.

#include "KivoUICore/DisplayList.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "KivoUICore/GraphInternal.hpp"

namespace kivo::ui_core {

// The result applies `inner` first and this transform second, so a nested transform is the
// argument. If this one moves x by 10 and `inner` scales by 2, x = 3 goes to 2 * 3 + 10 = 16.
Transform Transform::concatenating(const Transform& inner) const {
  return {a * inner.a + c * inner.b,
          b * inner.a + d * inner.b,
          a * inner.c + c * inner.d,
          b * inner.c + d * inner.d,
          a * inner.tx + c * inner.ty + tx,
          b * inner.tx + d * inner.ty + ty};
}

// Gives the upright box around the four moved corners, since a turned or skewed rectangle is no
// longer upright. A quarter turn (a 0, b 1, c -1, d 0) of {0, 0, 10, 4} gives {-4, 0, 4, 10}.
Rect Transform::apply(const Rect& r) const {
  if (isIdentity()) return r;
  const Point corners[] = {apply(Point{r.x, r.y}), apply(Point{r.maxX(), r.y}), apply(Point{r.x, r.maxY()}),
                           apply(Point{r.maxX(), r.maxY()})};
  double x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// Absent when the matrix flattens the plane, as a scale of 0 does, because the divisions by the
// determinant would then be meaningless. A scale of 2 with tx = 10 has determinant 4 and inverts
// to a scale of 0.5 with tx = -5.
std::optional<Transform> Transform::inverted() const {
  const double det = a * d - b * c;
  if (std::abs(det) < 1e-12) return std::nullopt;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return Transform{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

namespace {

// A running hash in which each value is mixed with the state left by the ones before it, so the
// order of the add calls matters. std::hash promises equal results only within one run of the
// program, so these hashes are for comparing frames, not for storing.
struct Hasher {
  std::uint64_t h = 1469598103934665603ull;
  void add(std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  // Hashes the bits of the number. 0.0 and -0.0 are equal but differ in their bits, so both go in
  // as 0.0 and a change of sign alone causes no repaint.
  void add(double v) { add(std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v)); }
  void add(const std::string& s) { add(std::uint64_t(std::hash<std::string>{}(s))); }
  void add(const Rect& r) {
    add(r.x);
    add(r.y);
    add(r.width);
    add(r.height);
  }
  void add(const Color& c) {
    add(c.red);
    add(c.green);
    add(c.blue);
    add(c.opacity);
  }
  void add(const Paint& paint) {
    // The alternative's index goes in first, so that a linear and a radial gradient with the same
    // numbers still differ.
    add(std::uint64_t(paint.index()));
    std::visit(
        [this](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, Color>) {
            add(value);
          } else {
            for (const auto& color : value.colors) add(color);
            if constexpr (std::is_same_v<T, LinearGradient>) {
              add(value.startPoint.x);
              add(value.startPoint.y);
              add(value.endPoint.x);
              add(value.endPoint.y);
            } else {
              add(value.center.x);
              add(value.center.y);
              add(value.startRadius);
              add(value.endRadius);
            }
          }
        },
        paint);
  }
  void add(const ShapeOutline& shape) {
    add(std::uint64_t(shape.kind));
    add(shape.cornerRadius);
    add(std::uint64_t(shape.cornerStyle));
    add(std::uint64_t(shape.apex));
  }
};

// How far past its rectangle an item can paint.
double outset(const ShadowStyle& shadow) { return shadow.radius * 2 + std::max(std::abs(shadow.x), std::abs(shadow.y)); }

// Walks the node tree depth first and writes a flat list in which each push item is matched by a
// later pop. transform_ maps the current layer to root coordinates, layerHash_ sums up the layers
// that are open, and open_ holds what to restore when each one closes. finish moves the items out,
// so one builder makes one list.
class Builder {
 public:
  Builder(const Animator& animator, double now, std::size_t expectedItems, NodeID focused)
      : animator_(animator), now_(now), focused_(focused) {
    items_.reserve(expectedItems);
  }

  // Layers open from the outside in: the transition first, then the effects in stored order, so
  // effect 0 encloses effect 1. The node's own content and its children follow inside them. `part`
  // numbers the node's items as they are made, which is what their keys are built from.
  void emit(const Node& node, const WayDown* up = nullptr) {
    if (node.kind == NodeKind::empty) return;
    const WayDown here = WayDown::to(node, up);
    const Presentation p = present(node, here.frame(), animator_, now_);
    const Rect& frame = p.frame;
    std::size_t part = 0;
    // The layers above this depth are the node's own. The loop at the end closes down to it, so
    // siblings start with the transform and hash that this node found.
    const std::size_t depthBefore = open_.size();
    if (!p.transition.isIdentity()) pushTransform(node, part, p.transition);
    if (p.transitionOpacity != 1) push(node, part, DisplayItem::Kind::pushOpacity, [&](DisplayItem& i) { i.amount = p.transitionOpacity; });
    const bool shapeLike = node.kind == NodeKind::shape || node.kind == NodeKind::color || node.kind == NodeKind::material;
    for (std::size_t e = 0; e < node.effects.size(); ++e) {
      const Effect& effect = node.effects[e];
      switch (effect.kind) {
        case Effect::Kind::offset:
          pushTransform(node, part, Transform::translation(presentedEffect(node, e, 0, animator_, now_),
                                                           presentedEffect(node, e, 1, animator_, now_)));
          break;
        case Effect::Kind::scale:
          // The anchor is a fraction of the frame: with x = 20, width = 100 and anchor.x = 0.5 the
          // fixed point lies at x = 70.
          pushTransform(node, part,
                        Transform::scale(presentedEffect(node, e, 0, animator_, now_), presentedEffect(node, e, 1, animator_, now_),
                                         {frame.x + frame.width * effect.anchor.x, frame.y + frame.height * effect.anchor.y}));
          break;
        case Effect::Kind::opacity: {
          const double amount = presentedEffect(node, e, 0, animator_, now_);
          push(node, part, DisplayItem::Kind::pushOpacity, [&](DisplayItem& i) { i.amount = amount; });
          break;
        }
        case Effect::Kind::brightness: {
          const double amount = presentedEffect(node, e, 0, animator_, now_);
          push(node, part, DisplayItem::Kind::pushBrightness, [&](DisplayItem& i) { i.amount = amount; });
          break;
        }
        case Effect::Kind::clip:
          push(node, part, DisplayItem::Kind::pushClip, [&](DisplayItem& i) {
            i.shape = effect.shape;
            i.rect = frame;
          });
          break;
        case Effect::Kind::shadow:
          // Effect 0 is the outermost, so none of the node's other effects encloses this shadow
          // and it can be a single item painted ahead of the content, without a layer. Other
          // shadows depend on what is drawn inside them and need pushShadow.
          if (shapeLike && e == 0) {
            // The shadow of a shape's own outline: one cached picture per shape, size and style.
            DisplayItem item = base(node, part++, DisplayItem::Kind::shadow);
            item.shape = outlineOf(node);
            item.rect = frame;
            item.shadow = effect.shadow;
            // The offset is left out of the key, so shadows that differ only in where they fall
            // share one picture.
            Hasher key;
            key.add(item.shape);
            key.add(frame.width);
            key.add(frame.height);
            key.add(effect.shadow.color);
            key.add(effect.shadow.radius);
            item.cacheKey = key.h;
            // The reach is generous, as outset() counts the offset again. With radius 4 and y = 3
            // the outset is 8 + 3 = 11, so the box goes 8 above the frame and 14 below it.
            const Rect reach = frame.offsetBy(effect.shadow.x, effect.shadow.y).insetBy(-outset(effect.shadow), -outset(effect.shadow));
            add(std::move(item), reach);
          } else {
            push(node, part, DisplayItem::Kind::pushShadow, [&](DisplayItem& i) {
              i.shadow = effect.shadow;
              i.rect = frame;
              Hasher key;
              key.add(node.id);
              key.add(frame.width);
              key.add(frame.height);
              i.cacheKey = key.h;
            });
            // push has just opened this layer, so back() is its entry; pop() widens the layer's
            // bounds by this amount.
            open_.back().outset = outset(effect.shadow);
          }
          break;
        case Effect::Kind::blend:
          push(node, part, DisplayItem::Kind::pushBlend, [&](DisplayItem& i) { i.blend = effect.blend; });
          break;
        case Effect::Kind::compositingGroup: push(node, part, DisplayItem::Kind::pushCompositingGroup, [](DisplayItem&) {}); break;
        case Effect::Kind::blur: {
          const double radius = presentedEffect(node, e, 0, animator_, now_);
          // A blur keeps its opaque flag in the effect's y value.
          const bool opaque = effect.y != 0;
          push(node, part, DisplayItem::Kind::pushBlur, [&](DisplayItem& i) {
            i.amount = radius;
            i.opaque = opaque;
            i.rect = frame;
          });
          // A plain blur spreads the content's edges past it; an opaque one stays inside.
          if (!opaque) open_.back().outset = radius * 2;
          break;
        }
      }
    }
    content(node, frame, part);
    if (node.kind == NodeKind::scroll)
      push(node, part, DisplayItem::Kind::pushClip, [&](DisplayItem& i) {
        // Opened after the node's own content, so the clip cuts the children but not that content.
        // It stays open until the closing loop below.
        i.shape = ShapeOutline::rectangle();
        i.rect = frame;
      });
    if (node.kind == NodeKind::background && node.children.size() == 2) {
      // Child 1 is the backdrop: it is emitted first and so lies beneath child 0.
      emit(*node.children[1], &here);
      emit(*node.children[0], &here);
    } else if (node.kind == NodeKind::mask && node.children.size() == 2) {
      // The mask shape (child 0) comes first, then the marker, then the content it masks (child
      // 1). The marker is what separates the two within the layer, so this order must hold.
      push(node, part, DisplayItem::Kind::pushMask, [](DisplayItem&) {});
      emit(*node.children[0], &here);
      DisplayItem marker = base(node, part++, DisplayItem::Kind::maskContent);
      add(std::move(marker), {});
      emit(*node.children[1], &here);
      // Closed here and not by the loop below, so that a focus ring on this node is not masked
      // too.
      pop(node, part);
    } else {
      for (const auto& child : node.children) emit(*child, &here);
    }
    if (node.id == focused_ && pressedByKeys(node)) focusRing(node, frame, part);
    while (open_.size() > depthBefore) pop(node, part);
  }

  DisplayList finish(Rect bounds) {
    DisplayList list;
    list.items = std::move(items_);
    list.bounds = bounds;
    return list;
  }

 private:
  // An open layer. It refers to its push item by index because items_ may reallocate as it grows,
  // and it collects in `bounds` the root area of what has been drawn inside so far.
  struct Open {
    std::size_t index;
    Transform transformBefore;
    std::uint64_t hashBefore;
    double outset = 0;
    Rect bounds;
  };

  static ShapeOutline outlineOf(const Node& node) {
    if (const auto* shape = node.payloadAs<ShapeSpec>()) return shape->outline;
    if (const auto* material = node.payloadAs<MaterialSpec>()) return material->outline;
    return ShapeOutline::rectangle();
  }

  DisplayItem base(const Node& node, std::size_t part, DisplayItem::Kind kind) const {
    DisplayItem item;
    item.kind = kind;
    item.node = node.id;
    // Node 5's third item (part 2) gets the key 5 * 256 + 2 = 1282. Keys stay the same from frame
    // to frame while the node emits the same sequence of items, which lets DamageTracker pair them
    // up.
    item.key = node.id << 8 | (part & 0xff);
    return item;
  }

  std::optional<Color> presentedColor(const Node& node) const {
    auto color = primaryColor(node);
    // Red stands for all four channels: when it is not animating, the colour is returned as it is.
    if (!color || !animator_.isAnimating(node.id, AnimatedProperty::red)) return color;
    return Color{animator_.presented(node.id, AnimatedProperty::red, color->red, now_),
                 animator_.presented(node.id, AnimatedProperty::green, color->green, now_),
                 animator_.presented(node.id, AnimatedProperty::blue, color->blue, now_),
                 animator_.presented(node.id, AnimatedProperty::alpha, color->opacity, now_)};
  }

  // Adds a drawing item whose pixels lie within `reach` (before the open transforms).
  void add(DisplayItem item, const Rect& reach) {
    item.bounds = transform_.apply(reach);
    Hasher hash;
    // Starting from the enclosing layers' hash makes each item change with them. If a group's
    // opacity goes from 0.5 to 0.6, the items inside get new hashes and are repainted although
    // they are the same themselves.
    hash.add(layerHash_);
    hash.add(std::uint64_t(item.kind));
    hash.add(item.rect);
    hash.add(item.shape);
    hash.add(item.paint);
    hash.add(item.stroke.lineWidth);
    for (const double length : item.stroke.dash) hash.add(length);
    hash.add(item.stroke.dashPhase);
    hash.add(std::uint64_t(item.stroke.lineCap) << 8 | std::uint64_t(item.stroke.lineJoin) << 4 | (item.strokeInside ? 1u : 0u));
    if (item.path) hash.add(item.path->hash());
    hash.add(item.name);
    // Bitmaps and text layouts are hashed by address, not by content. A new object counts as a
    // change even with equal pixels, and a change made inside the same object goes unnoticed here.
    hash.add(std::uint64_t(reinterpret_cast<std::uintptr_t>(item.bitmap.get())));
    hash.add(std::uint64_t(reinterpret_cast<std::uintptr_t>(item.textLayout.get())));
    hash.add(item.font.pointSize());
    hash.add(std::uint64_t(item.material) << 2 | (item.materialScheme ? 1u + std::uint64_t(*item.materialScheme) : 0u));
    hash.add(item.shadow.radius);
    hash.add(item.shadow.color);
    item.contentHash = hash.h;
    // Every open layer grows, not just the innermost, since the item lies within all of them.
    for (auto& open : open_) open.bounds = open.bounds.united(item.bounds);
    items_.push_back(std::move(item));
  }

  template <class Fill>
  void push(const Node& node, std::size_t& part, DisplayItem::Kind kind, const Fill& fill) {
    DisplayItem item = base(node, part++, kind);
    fill(item);
    Hasher hash;
    hash.add(layerHash_);
    hash.add(std::uint64_t(kind));
    hash.add(item.amount);
    hash.add(item.rect);
    hash.add(item.shape);
    hash.add(item.shadow.radius);
    hash.add(item.shadow.color);
    hash.add(item.shadow.x);
    hash.add(item.shadow.y);
    hash.add(std::uint64_t(item.blend) << 1 | (item.opaque ? 1u : 0u));
    const Transform& t = item.transform;
    for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty}) hash.add(v);
    item.contentHash = hash.h;
    // Saves the transform and hash from before this layer, so it must run before either is
    // changed. The item's own bounds are unknown until pop() fills them in.
    open_.push_back({items_.size(), transform_, layerHash_, 0, {}});
    layerHash_ = hash.h;
    items_.push_back(std::move(item));
  }

  void pushTransform(const Node& node, std::size_t& part, const Transform& transform) {
    push(node, part, DisplayItem::Kind::pushTransform, [&](DisplayItem& i) { i.transform = transform; });
    // Combined only after push() has saved the old transform; the other way round, pop() would
    // restore the wrong one.
    transform_ = transform_.concatenating(transform);
  }

  // Closes the innermost layer: works out its final bounds, writes them into the push item and the
  // pop item alike, and restores the transform and hash that held outside it.
  void pop(const Node& node, std::size_t& part) {
    Open open = open_.back();
    open_.pop_back();
    DisplayItem& pushed = items_[open.index];
    Rect bounds = open.bounds;
    // The bounds become the union of the content and its shifted, widened copy, so both a shadow
    // and what casts it are covered. For a blur the shadow offset is not set by emit, and only the
    // widening counts.
    if (open.outset > 0) bounds = bounds.offsetBy(pushed.shadow.x, pushed.shadow.y).insetBy(-open.outset, -open.outset).united(bounds);
    // Inner layers are already closed, so transform_ is again the one in force when the clip was
    // pushed, and it brings the clip's rectangle to root coordinates.
    if (pushed.kind == DisplayItem::Kind::pushClip) bounds = bounds.intersection(transform_.apply(pushed.rect));
    pushed.bounds = bounds;
    for (auto& outer : open_) outer.bounds = outer.bounds.united(bounds);
    transform_ = open.transformBefore;
    layerHash_ = open.hashBefore;
    DisplayItem end = base(node, part++, DisplayItem::Kind::pop);
    end.bounds = bounds;
    // `pushed` refers into items_, so it must be read before the push_back below, which may move
    // the items.
    end.contentHash = pushed.contentHash;
    items_.push_back(std::move(end));
  }

  // A control reached by Tab shows a ring of the focus colour inside its frame, over its content:
  // its tint where the environment gives one, as translucent as the platform's ring.
  void focusRing(const Node& node, const Rect& frame, std::size_t& part) {
    DisplayItem item = base(node, part++, DisplayItem::Kind::strokeShape);
    // The radius is at most half the shorter side: an 8 by 20 frame gets 4 instead of 6.
    item.shape = ShapeOutline::roundedRectangle(std::min(6.0, std::min(frame.width, frame.height) / 2));
    item.rect = frame;
    const auto& tint = node.env().tint;
    item.paint = tint ? tint->withOpacity(focusRingColor.opacity) : focusRingColor;
    item.stroke.lineWidth = 2;
    item.strokeInside = true;
    add(std::move(item), frame);
  }

  // Emits what the node paints itself; kinds without a case here, such as containers, add nothing.
  // The payloads are dereferenced without a check, so a node's kind must match the type of its
  // payload.
  void content(const Node& node, const Rect& frame, std::size_t& part) {
    switch (node.kind) {
      case NodeKind::shape:
      case NodeKind::color: {
        const auto& shape = *node.payloadAs<ShapeSpec>();
        const auto color = presentedColor(node);
        // A path may reach past the frame (a value below a chart's plot).
        const Rect drawn = shape.path ? frame.united(shape.path->bounds().offsetBy(frame.x, frame.y)) : frame;
        if (shape.fill) {
          DisplayItem item = base(node, part++, DisplayItem::Kind::fillShape);
          item.shape = shape.outline;
          item.rect = frame;
          item.path = shape.path;
          // The presented colour, which may be midway through an animation, replaces only a plain
          // colour fill. A gradient is painted as given.
          item.paint = color && std::holds_alternative<Color>(*shape.fill) ? Paint(*color) : *shape.fill;
          add(std::move(item), drawn);
        }
        if (shape.stroke) {
          DisplayItem item = base(node, part++, DisplayItem::Kind::strokeShape);
          item.shape = shape.outline;
          item.rect = frame;
          item.path = shape.path;
          const ShapeStroke& stroke = *shape.stroke;
          item.paint = stroke.paint;
          item.stroke = stroke.style;
          item.strokeInside = stroke.inside;
          // Half the line lies outside the outline, and a sharp mitred corner can stick out by up
          // to miterLimit times that. A width of 2 with a limit of 10 gives a reach of 10; a
          // stroke drawn inside needs none.
          const double reach = stroke.inside ? 0 : stroke.style.lineWidth / 2 * std::max(1.0, stroke.style.miterLimit);
          add(std::move(item), drawn.insetBy(-reach, -reach));
        }
        break;
      }
      case NodeKind::material: {
        const auto& material = *node.payloadAs<MaterialSpec>();
        DisplayItem item = base(node, part++, DisplayItem::Kind::material);
        item.shape = material.outline;
        item.rect = frame;
        item.material = material.material;
        item.materialScheme = material.scheme;
        add(std::move(item), frame);
        break;
      }
      case NodeKind::text: {
        const auto& text = *node.payloadAs<TextSpec>();
        DisplayItem item = base(node, part++, DisplayItem::Kind::text);
        item.rect = frame;
        // The text's own colour is the fallback for when presentedColor() finds none.
        item.paint = presentedColor(node).value_or(text.color);
        item.font = text.font;
        item.name = text.text;
        item.textLayout = node.textLayout;
        add(std::move(item), frame);
        break;
      }
      case NodeKind::symbol: {
        const auto& symbol = *node.payloadAs<SymbolSpec>();
        DisplayItem item = base(node, part++, DisplayItem::Kind::symbol);
        item.rect = frame;
        item.paint = presentedColor(node).value_or(symbol.color);
        item.font = symbol.font;
        item.name = symbol.name;
        add(std::move(item), frame);
        break;
      }
      case NodeKind::image: {
        const auto& image = *node.payloadAs<ImageSpec>();
        DisplayItem item = base(node, part++, DisplayItem::Kind::image);
        item.rect = frame;
        item.name = image.name;
        item.bitmap = image.bitmap;
        item.contentMode = image.contentMode;
        add(std::move(item), frame);
        break;
      }
      case NodeKind::textField: {
        const auto& field = *node.payloadAs<TextFieldSpec>();
        DisplayItem item = base(node, part++, DisplayItem::Kind::textField);
        item.rect = frame;
        item.name = field.prompt;
        item.secure = field.secure;
        item.font = field.font;
        item.paint = field.color;
        add(std::move(item), frame);
        break;
      }
      case NodeKind::hosted: {
        DisplayItem item = base(node, part++, DisplayItem::Kind::hosted);
        item.rect = frame;
        add(std::move(item), frame);
        break;
      }
      default: break;
    }
  }

  const Animator& animator_;
  double now_;
  NodeID focused_;
  std::vector<DisplayItem> items_;
  std::vector<Open> open_;
  Transform transform_;
  std::uint64_t layerHash_ = 0;
};

// Unites overlapping rectangles until none overlap. It starts over after each union, because the
// larger rectangle may now touch one that was already passed. With spans 0-10, 20-30 and 5-25, the
// first and third make 0-25, which only then meets 20-30 and gives 0-30.
std::vector<Rect> merged(std::vector<Rect> rects) {
  std::erase_if(rects, [](const Rect& r) { return r.isEmpty(); });
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < rects.size() && !changed; ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j)
        if (rects[i].intersects(rects[j])) {
          rects[i] = rects[i].united(rects[j]);
          rects.erase(rects.begin() + std::ptrdiff_t(j));
          changed = true;
          break;
        }
  }
  return rects;
}

}  // namespace

DisplayList ViewGraph::displayList() const {
  // Frames mostly have as many items as the last one: one allocation instead of a growing copy.
  Builder builder(impl_->animator, impl_->now(), impl_->lastDisplayListSize + impl_->lastDisplayListSize / 8, focused_);
  if (root_) builder.emit(*root_);
  DisplayList list = builder.finish({0, 0, size_.width, size_.height});
  impl_->lastDisplayListSize = list.items.size();
  return list;
}

// Compares the new list with the one from the last call and returns the areas to repaint, then
// keeps the new one for next time. Each list must therefore be passed once and in order; an
// identical list gives no damage.
std::vector<Rect> DamageTracker::update(const DisplayList& next) {
  std::vector<std::pair<std::uint64_t, Seen>> now;
  now.reserve(next.items.size());
  for (const auto& item : next.items)
    if (item.kind != DisplayItem::Kind::pop) now.push_back({item.key, {item.contentHash, item.bounds}});
  // Both lists are sorted by key, so one pass over the two in step finds what went, what came and
  // what stayed.
  std::sort(now.begin(), now.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Rect> damage;
  if (first_) {
    first_ = false;
    // There is nothing to compare with on the first call, so the whole list area is damaged.
    damage.push_back(next.bounds);
  } else {
    std::size_t i = 0, j = 0;
    while (i < last_.size() || j < now.size()) {
      // The smaller key has no partner in the other list. With old keys 1, 2 and new keys 2, 3,
      // item 1 is gone and damages its old place, 2 is compared, and 3 is new and damages its
      // place.
      if (j == now.size() || (i < last_.size() && last_[i].first < now[j].first)) {
        damage.push_back(last_[i++].second.bounds);
      } else if (i == last_.size() || now[j].first < last_[i].first) {
        damage.push_back(now[j++].second.bounds);
      } else {
        const Seen& before = last_[i++].second;
        const Seen& after = now[j++].second;
        // Bounds are compared as well as hashes, because add() and push() do not hash them. A
        // layer can keep its hash while its content grows. Both places are damaged: the old one to
        // uncover what lies beneath, the new one to paint.
        if (before.hash != after.hash || before.bounds != after.bounds) {
          damage.push_back(before.bounds);
          damage.push_back(after.bounds);
        }
      }
    }
  }
  last_ = std::move(now);
  return merged(std::move(damage));
}

}  // namespace kivo::ui_core
