#include "KivoUI/Controls/AppTabBar.hpp"

#include <functional>

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

// One tab of the bar.
struct AppTabButton {
  std::string title;
  std::optional<std::string> icon;
  bool isSelected;
  bool showText;
  std::function<void()> action;

  AnyView body(ViewContext& context) const {
    const auto reading = detail::readControl(context);
    const KivoUITheme& theme = *reading.theme;
    const bool hovered = reading.hovered.get() && !isSelected;
    const Color fill = isSelected ? theme.primary() : whiteColor.withOpacity(hovered ? 0.12 : 0.05);
    const AnyView label =
        HStack({icon ? Symbol(*icon).font(Font::system(10, FontWeight::regular)) : AnyView(),
                showText ? Text(title).font(DesignTokens::Typography::caption) : AnyView()},
               {.spacing = 4})
            .foregroundColor(isSelected ? theme.textOnPrimary() : theme.textSecondary())
            .padding(EdgeInsets::symmetric(12, 6))
            .background(Rectangle(fill))
            .clipShape(ShapeOutline::roundedRectangle(6))
            .scaleEffect(detail::hoverScale(hovered, reading.reducesMotion))
            .animation(reading.reducesMotion ? std::nullopt : std::optional(KivoMotion::selection), isSelected);
    return Button(label, action).help(title).accessibilitySelected(isSelected).onHover(detail::hoverSetter(reading));
  }
};

}  // namespace

AppTabBar::AppTabBar(std::vector<Tab> tabs, Binding<std::string> selectedTab, bool showText, bool scrollToSelected)
    : tabs_(std::move(tabs)), selectedTab_(std::move(selectedTab)), showText_(showText), scrollToSelected_(scrollToSelected) {}

AppTabBar::AppTabBar(const std::vector<std::string>& tabs, Binding<std::string> selectedTab)
    : selectedTab_(std::move(selectedTab)), showText_(true), scrollToSelected_(true) {
  for (const auto& tab : tabs) tabs_.push_back({tab, tab, std::nullopt});
}

AnyView AppTabBar::body(ViewContext& context) const {
  const std::string selected = selectedTab_.get();
  // The tabs are placed once the bar has appeared; only then can the strip find the selected one.
  const auto appeared = context.state(false);
  std::vector<AnyView> buttons;
  for (const Tab& tab : tabs_)
    buttons.push_back(AnyView(AppTabButton{tab.title, tab.icon, selected == tab.id, showText_,
                                           [binding = selectedTab_, id = tab.id] { binding.set(id); }})
                          .id(Identity(tab.id)));
  AnyView strip = HStack(std::move(buttons), {.spacing = 8}).padding(EdgeInsets{4, 1, 4, 1});
  // The strip scrolls the selected tab to its centre once it has appeared and whenever the
  // selection changes; a selection that names no tab finds nothing and leaves the strip alone.
  if (scrollToSelected_)
    strip = strip.scrollTo(appeared.get() ? std::optional(Identity(selected)) : std::nullopt, UnitPoint::center());
  return ScrollView(strip, Axes{true, false}, false).onAppear([appeared] { appeared.set(true); });
}

}  // namespace kivo::kivo_ui
