#include "KivoUI/Glass/StatusBarPopoverScaffold.hpp"

#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassDivider.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {
const UIThemePtr& read(ViewContext& context, const KivoTheme& theme) {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  return theme.wrappedValue();
}
}  // namespace

AnyView StatusBarPopoverScaffold::body(ViewContext& context) const {
  const UIThemePtr& current = read(context, theme);
  AnyView symbol;
  if (systemImage)
    symbol = Symbol(*systemImage).font(AppTypography::footnoteMedium).foregroundColor(systemImageColor.value_or(current->primary())).frame(18.0, std::nullopt);
  std::vector<AnyView> titles{Text(title).font(AppTypography::footnoteMedium).foregroundColor(current->textPrimary())};
  if (subtitle) titles.push_back(Text(*subtitle).font(AppTypography::caption2).foregroundColor(current->textSecondary()));
  AnyView header = HStack({symbol, VStack(std::move(titles), {.alignment = HorizontalAlignment::leading, .spacing = 2}), Spacer(8), headerAccessory},
                          {.spacing = 8});
  return VStack({header, showsHeaderDivider ? AnyView(GlassDivider{1, 0.1}) : AnyView(),
                 content ? content.font(AppTypography::caption).foregroundColor(current->textPrimary()).tint(current->primary()) : AnyView(),
                 footer ? footer.font(AppTypography::caption2).foregroundColor(current->textSecondary()) : AnyView()},
                {.alignment = HorizontalAlignment::leading, .spacing = 16});
}

AnyView StatusBarPopoverInfoRow::body(ViewContext& context) const {
  const UIThemePtr& current = read(context, theme);
  return HStack({Text(label).font(AppTypography::caption).foregroundColor(current->textSecondary()).frame(labelWidth, std::nullopt, Alignment::leading()),
                 SelectableText(value).font(AppTypography::caption).foregroundColor(valueColor.value_or(current->textPrimary())), Spacer(0)},
                {.spacing = 8});
}

AnyView StatusBarPopoverMetricBadge::body(ViewContext& context) const {
  const UIThemePtr& current = read(context, theme);
  return VStack({Text(value).font(AppTypography::captionMedium.monospacedDigit()).foregroundColor(tint.value_or(current->textPrimary())),
                 Text(label).font(AppTypography::caption2).foregroundColor(current->textTertiary())},
                {.spacing = 2});
}

}  // namespace kivo::kivo_ui
