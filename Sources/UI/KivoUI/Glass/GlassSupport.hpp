#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui::detail {

// What the glass views and settings scaffolds share: platform colours resolved for the scheme the
// view is shown in, flexible frames, and the fill of a format key with its arguments.

inline Color platformColor(ui_core::ViewContext& context, const DynamicColor& color) {
  return color.resolved(context.environment().colorScheme);
}
inline Color primaryLabel(ui_core::ViewContext& context) { return platformColor(context, KivoPlatform::primaryColor()); }
inline Color secondaryLabel(ui_core::ViewContext& context) { return platformColor(context, KivoPlatform::secondaryColor()); }
// The platform's red, selected-content and separator colours (the accent and the window background
// are AppTheme's).
DynamicColor redColor();
DynamicColor selectedContentBackgroundColor();
DynamicColor separatorColor();

// A frame taking all the width it is offered, its content at `alignment`.
inline ui_core::AnyView fillWidth(ui_core::AnyView view, ui_core::Alignment alignment = ui_core::Alignment::leading()) {
  return view.frame(ui_core::FlexibleFrame{.maxWidth = ui_core::infinity, .alignment = alignment});
}

// `format` with "%@" and "%lld" filled in order by `arguments` and "%%" as one "%"; a lone "%" stays.
std::string fillFormat(std::string_view format, const std::vector<std::string>& arguments);

// The animation unless motion is reduced.
inline std::optional<Animation> unlessReduced(bool reduced, Animation animation) {
  return reduced ? std::nullopt : std::optional<Animation>(animation);
}

}  // namespace kivo::kivo_ui::detail
