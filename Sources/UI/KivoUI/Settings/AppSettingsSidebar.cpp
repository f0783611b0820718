/*
 * Builds the two-column settings window: a shell places a fixed-width sidebar, a separator line
 * and a flexible detail pane side by side. Items and group headers share one label layout, so
 * their symbols and titles line up. Selection and expansion are owned by the caller: an item only
 * calls its action, and a group writes through its binding. Views that take a KivoTheme register
 * its observed objects with the context before reading colours, so a theme change rebuilds them.
 */
#include "KivoUI/Settings/AppSettingsSidebar.hpp"

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

constexpr Animation expansion = Animation::easeInOut(0.15);

// The label of an item and of a group's header: symbol, title, then whatever trails.
AnyView rowLabel(const std::string& systemImage, const std::string& title, AnyView trailing = {}) {
  // The zero-minimum spacer takes the leftover width, which keeps the title leading and pushes the
  // trailing view to the far edge. The content shape makes that gap clickable too.
  return HStack({Symbol(systemImage).frame(18.0, std::nullopt), Text(title), Spacer(0), trailing}, {.spacing = 8})
      .padding(EdgeInsets{0, 10, 0, 10})
      .padding(EdgeInsets{8, 0, 8, 0})
      .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 32, .alignment = Alignment::leading()})
      .contentShape(ShapeOutline::rectangle());
}

AnyView windowBackground(ViewContext& context, double opacity) {
  // Hit testing is off so that the tint never takes clicks meant for the views around it.
  return Rectangle(detail::platformColor(context, AppTheme::Colors::windowBackground()).withOpacity(opacity)).allowsHitTesting(false);
}

}  // namespace

AnyView AppSettingsSidebarShell::body(ViewContext& context) const {
  return HStack({sidebar,
                 Rectangle(detail::platformColor(context, detail::separatorColor())).frame(1.0, std::nullopt),
                 detail.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})},
                {.spacing = 0});
}

AnyView AppSettingsSidebarContainer::body(ViewContext& context) const {
  return content.frame(width, std::nullopt).background(windowBackground(context, 0.6));
}

AnyView AppSettingsDetailPane::body(ViewContext& context) const {
  // The chrome backdrop lies underneath, and the window colour at 0.8 lets a fifth of it show
  // through behind the page.
  return ZStack({chromeBackground(ColorView(clearColor)), content.background(windowBackground(context, 0.8))});
}

AnyView AppSettingsSidebarHeader::body(ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const UIThemePtr& current = theme.wrappedValue();
  std::vector<AnyView> lines;
  // Appends one caption to lines; the calls below fix the order, version above build. A missing
  // value adds no line, but an empty string still leaves its prefix.
  auto line = [&](const char* format, const std::string& value) {
    lines.push_back(Text(detail::fillFormat(format, {value})).font(AppTypography::caption2).foregroundColor(current->textTertiary()));
  };
  if (version) line("v%@", *version);
  if (build) line("Build %@", *build);
  return VStack({Spacer(0).frame(std::nullopt, topSpacing), icon,
                 Text(name).font(AppTypography::subheadlineMedium).foregroundColor(current->textPrimary()),
                 VStack(std::move(lines), {.spacing = 2}), Spacer(0).frame(std::nullopt, bottomSpacing)},
                {.spacing = 12});
}

AnyView AppSettingsDivider::body(ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  return Rectangle(theme->dividerColor()).frame(std::nullopt, 1.0);
}

AnyView AppSettingsSidebarItem::body(ViewContext& context) const {
  // An unselected item keeps its surface with a clear fill, so selecting changes only a colour and
  // not the structure of the view.
  const Color fill = isSelected ? detail::secondaryLabel(context).withOpacity(0.25) : clearColor;
  // The button a screen reader presses is the one that reads as the page shown.
  return appSurface(Button(rowLabel(systemImage, title), action).accessibilitySelected(isSelected), AppSurfaceStyle::custom(fill), 6,
                    std::nullopt, 1);
}

AnyView AppSettingsExpandableSidebarGroup::body(ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const bool open = isExpanded.get();
  // The chevron points down while open (the view core turns no symbol, so the open one is drawn).
  AnyView chevron = Symbol(open ? "chevron.down" : "chevron.right").font(AppTypography::caption2Medium).foregroundColor(theme->textTertiary());
  // The click handler holds its own copy of the binding because it runs after body has returned.
  // It flips the value current at the click, not the one read into open.
  AnyView header = Button(rowLabel(systemImage, title, chevron).font(AppTypography::caption), [binding = isExpanded] {
    withAnimation(expansion, [&] { binding.set(!binding.get()); });
  });
  return VStack({header, If(open, content.transition(Transition::opacity()))}, {.spacing = 0});
}

}  // namespace kivo::kivo_ui
