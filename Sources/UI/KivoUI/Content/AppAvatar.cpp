#include "KivoUI/Content/AppAvatar.hpp"

#include <algorithm>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

double avatarSymbolSize(double size) { return std::max(size * 0.66, 10.0); }

AnyView AppAvatar::body(ViewContext& context) const {
  const auto hovering = context.state(false);
  const bool reduced = motionReduced(context);
  const bool isHovering = hovering.get();
  return Symbol(systemImage)
      .font(Font::system(avatarSymbolSize(size), FontWeight::regular))
      .foregroundColor(tint)
      .frame(size, size)
      .background(Rectangle(backgroundTint))
      .clipShape(ShapeOutline::circle())
      .brightness(isHovering ? 0.08 : 0)
      .shadow({tint.withOpacity(isHovering ? 0.3 : 0), isHovering ? 6.0 : 0.0, 0, 2})
      .animation(hoverAnimation(reduced), isHovering)
      .onHover([hovering, reduced](bool inside) {
        KivoMotion::withOptionalAnimation(hoverAnimation(reduced), [&] { hovering.set(inside); });
      });
}

}  // namespace kivo::kivo_ui
