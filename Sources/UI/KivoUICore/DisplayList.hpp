#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/Node.hpp"

namespace kivo::ui_core {

// A 2-D affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const Transform&) const = default;
  static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  // Scales by (sx, sy) about `pivot`.
  static Transform scale(double sx, double sy, Point pivot) {
    return {sx, 0, 0, sy, pivot.x - sx * pivot.x, pivot.y - sy * pivot.y};
  }
  // This transform applied after `inner`.
  Transform concatenating(const Transform& inner) const;
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  Rect apply(const Rect& r) const;
  std::optional<Transform> inverted() const;
  bool isIdentity() const { return *this == Transform{}; }
};

// One operation of the display list, in root coordinates, painted in order. push… operations open
// a layer that the matching pop closes; everything between them is drawn into the layer.
struct DisplayItem {
  enum class Kind {
    fillShape,     // shape + paint in rect
    strokeShape,   // shape + paint + stroke in rect
    text,          // the shaped layout (textLayout) at rect, in colour
    symbol,        // symbol name at rect, in colour
    image,         // image name drawn into rect (fit or fill already applied)
    material,      // the backdrop under rect within shape, blurred by the material
    shadow,        // the shadow of shape in rect (drawn under what follows); cacheKey names it
    textField,     // the area of a field whose editor the back end places (node names the field)
    hosted,        // the area of a native view
    pushTransform,
    pushOpacity,
    pushBrightness,
    pushClip,           // clip to shape in rect
    pushShadow,         // the shadow of the layer's content
    pushBlend,          // composes the layer with blend
    pushBlur,           // blurs the layer's content by amount (the radius); opaque keeps its edges
    pushCompositingGroup,
    pushMask,           // the content follows, then maskContent, then the mask's items, then pop
    maskContent,
    pop,
  };
  Kind kind = Kind::fillShape;
  NodeID node = 0;
  Rect rect;
  // Where the item can change pixels, after transforms (shadows and strokes included).
  Rect bounds;
  ShapeOutline shape;
  Paint paint = clearColor;
  StrokeStyle stroke;
  bool strokeInside = false;
  Transform transform;
  double amount = 1;  // opacity, brightness
  ShadowStyle shadow;
  BlendMode blend = BlendMode::normal;
  BlurMaterial material = BlurMaterial::regular;
  std::optional<ColorScheme> materialScheme;  // none: the scheme the list is painted in
  std::string name;  // symbol or image name; a field's prompt
  bool secure = false;
  bool opaque = false;  // an opaque blur
  std::optional<ContentMode> contentMode;
  Font font;
  std::shared_ptr<const void> textLayout;
  std::shared_ptr<const ImageBitmap> bitmap;  // an image item's decoded picture, if it has one
  // fillShape and strokeShape: a path drawn in place of `shape`, relative to rect's origin.
  std::shared_ptr<const Path> path;
  // Identifies a shadow's picture, so the back end blurs it once for every frame that has it.
  std::uint64_t cacheKey = 0;
  // The item's identity across frames and a hash of what it draws (damage tracking).
  std::uint64_t key = 0;
  std::uint64_t contentHash = 0;
};

struct DisplayList {
  std::vector<DisplayItem> items;
  Rect bounds;  // the root's
};

// The regions to repaint between two frames: the old and new bounds of every item that was added,
// removed, moved or changed (a change of an enclosing layer changes the items inside it).
class DamageTracker {
 public:
  // The damaged rectangles from the last frame to `next` (the whole frame the first time), merged
  // where they overlap; the tracker keeps `next` for the following call.
  std::vector<Rect> update(const DisplayList& next);

 private:
  struct Seen {
    std::uint64_t hash;
    Rect bounds;
  };
  std::vector<std::pair<std::uint64_t, Seen>> last_;  // sorted by key
  bool first_ = true;
};

}  // namespace kivo::ui_core
