/*
 * Draws the quota as a toolbar chip with a popover. The gate view decides whether the chip exists;
 * the chip observes the view model, starts its periodic checks and passes the status on to the
 * detail view. That view shows a message line or, on success, a list with two cards for each plan.
 * Wording, colours and numbers are prepared by `TokenPlanDisplayRules`, so the views here mostly
 * arrange them. Refreshing goes back to the view model through a callback, and the new result
 * returns through observation.
 */
#include "PluginLLMProviderMiniMax/TokenPlanViews.hpp"

#include <algorithm>
#include <chrono>

#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUI/Glass/StatusBarPopoverScaffold.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Task.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxSelectionGate.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanViewModel.hpp"

namespace kivo::plugin_llm_provider_minimax {

using namespace ui_core;
using kivo_ui::UIThemePtr;

namespace {

// Every themed body goes through here, so that the objects behind the theme are observed before a
// colour is taken from it. Reading the wrapped value directly would leave the view without that
// observation.
const UIThemePtr& read(ViewContext& context, const kivo_ui::KivoTheme& theme) {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  return theme.wrappedValue();
}

Color colorOf(ViewContext& context, const kivo_ui::KivoUITheme& theme, TokenPlanColor color) {
  switch (color) {
    // The one colour that does not come from the theme: it is a platform colour and has to be
    // resolved for the light or dark scheme in force.
    case TokenPlanColor::primary: return kivo_ui::KivoPlatform::primaryColor().resolved(context.environment().colorScheme);
    case TokenPlanColor::textSecondary: return theme.textSecondary();
    case TokenPlanColor::success: return theme.success();
    case TokenPlanColor::warning: return theme.warning();
    case TokenPlanColor::error: return theme.error();
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return theme.textPrimary();
}

std::string text(std::string_view key) { return MiniMaxLocalization::string(key); }

// A failure or loading line: the symbol and the text, across the width.
AnyView statusLine(AnyView mark, AnyView message, VerticalAlignment alignment) {
  return HStack({std::move(mark), std::move(message), Spacer(0)}, {.alignment = alignment, .spacing = 8})
      .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
      .padding(EdgeInsets{12, 0, 12, 0});
}

}  // namespace

AnyView TokenPlanQuotaGateView::body(ViewContext& context) const {
  if (!gate || !viewModel) return EmptyView();
  // Observed before the test and also while the gate is closed, so that opening it later can bring
  // the chip back.
  context.observe(gate);
  return gate->isEnabled() ? AnyView(TokenPlanToolbarView{viewModel}) : EmptyView();
}

AnyView TokenPlanToolbarView::body(ViewContext& context) const {
  const UIThemePtr& t = read(context, theme);
  // Each applied result is announced by the view model, and this observation is what carries it to
  // the chip and to the popover built below.
  context.observe(viewModel);
  const auto presented = context.state(false);
  const TokenPlanStatus& status = viewModel->status();
  const Color color = colorOf(context, *t, TokenPlanDisplayRules::chipColor(status));
  const Font font = Font::system(10, FontWeight::medium);
  // Digits of equal width keep the chip from shifting when, for example, 71% becomes 48%.
  AnyView label = HStack({Symbol("chart.bar.fill").font(font).foregroundColor(color),
                          Text(TokenPlanDisplayRules::chipText(status, viewModel->toolbarText())).font(font.monospacedDigit()).foregroundColor(color)},
                         {.spacing = 3})
                      .padding(EdgeInsets{3, 6, 3, 6})
                      .background(Shape(ShapeOutline::roundedRectangle(5),
                                        Paint(kivo_ui::KivoPlatform::secondaryColor().resolved(context.environment().colorScheme).withOpacity(0.15))));
  // A status that is not clickable gets the bare label, so there is no button to toggle
  // `presented` with.
  AnyView chip = TokenPlanDisplayRules::chipIsClickable(status) ? Button(label, [presented] { presented.set(!presented.get()); }) : label;
  // The callbacks below are kept by the view tree and may run much later; a weak pointer keeps
  // them from extending the life of the model.
  const std::weak_ptr<TokenPlanViewModel> weak = viewModel;
  AnyView detail = AnyView(TokenPlanDetailView{.status = status,
                                               .onRefresh = [weak] {
                                                 // Calls `refresh`, not `refreshIfStale`: a press
                                                 // asks again even when the data is still fresh.
                                                 if (const auto model = weak.lock()) model->refresh();
                                               },
                                               .lastUpdatedAt = viewModel->lastUpdatedAt()})
                       .frame(420.0, std::nullopt);
  return chip.help(text("MiniMax Token Plan Quota"))
      .popover(presented.binding(), detail, Edge::bottom)
      // Fresh data when the chip shows, then a check every minute while it stays.
      .task([weak]() -> platform::async::Task<void> {
        // The check comes before the sleep, so the first one happens at once. `model` lives only
        // inside the if statement, so no strong reference is held while sleeping, and the loop
        // ends at the first check after the model is gone. `weak` is stored in the closure, not in
        // the coroutine frame, so the closure has to be kept for as long as the task runs.
        while (true) {
          if (const auto model = weak.lock()) model->refreshIfStale();
          else co_return;
          co_await platform::async::sleepFor(std::chrono::duration<double>(pollSeconds));
        }
      })
      .onDisappear([weak] {
        // Only the fetch is dropped; the last status stays for the next appearance. If no fetch
        // had succeeded yet, the next check finds no success time and starts again.
        if (const auto model = weak.lock()) model->cancelFetch();
      });
}

AnyView TokenPlanDetailView::body(ViewContext& context) const {
  const UIThemePtr& t = read(context, theme);
  AnyView content;
  switch (status.kind) {
    case TokenPlanStatus::Kind::loading:
      content = statusLine(Shape(ShapeOutline::arc(0.75), std::nullopt, Paint(t->textSecondary()), StrokeStyle{2, LineCap::round}).frame(12.0, 12.0),
                           Text(text("Loading...")).foregroundColor(t->textSecondary()), VerticalAlignment::center);
      break;
    case TokenPlanStatus::Kind::authError:
      // No line limit and a fixed vertical size let the message wrap to its full height, which is
      // why the symbol is aligned to the top and not to the centre.
      content = statusLine(Symbol("exclamationmark.triangle.fill").foregroundColor(t->error()),
                           Text(text("Authentication failed; please check your API Key")).foregroundColor(t->error()).lineLimit(std::nullopt).fixedSize(false, true),
                           VerticalAlignment::top);
      break;
    case TokenPlanStatus::Kind::unavailable:
      content = statusLine(Symbol("xmark.octagon.fill").foregroundColor(t->warning()),
                           Text(text("Unable to fetch quota info")).foregroundColor(t->warning()).lineLimit(std::nullopt).fixedSize(false, true),
                           VerticalAlignment::top);
      break;
    case TokenPlanStatus::Kind::success:
      // The list scrolls once it needs more than 440 in height, so many plans cannot stretch the
      // popover without end.
      content = ScrollView(AnyView(TokenPlanQuotaList{.plans = status.plans}).padding(EdgeInsets{2, 0, 0, 0}), {false, true}, true)
                    .frame(FlexibleFrame{.maxHeight = 440});
      break;
  }
  AnyView footer;
  // There is no time before the first applied result, and the footer then stays an empty view. The
  // date counts seconds and `timestampText` expects milliseconds: 1700000000.5 becomes
  // 1700000000500.
  if (lastUpdatedAt)
    footer = Text(MiniMaxLocalization::format(
        "Updated at %@", {TokenPlanData::timestampText(static_cast<std::int64_t>(lastUpdatedAt->timeIntervalSince1970() * 1000))}));
  AnyView refresh = AnyView(kivo_ui::AppIconButton("arrow.clockwise", std::nullopt, std::nullopt, kivo_ui::AppIconButton::Size::compact, false,
                                                   onRefresh))
                        .help(text("Refresh"));
  return AnyView(kivo_ui::StatusBarPopoverScaffold{.title = text("MiniMax Token Plan"),
                                                   .systemImage = "chart.bar.fill",
                                                   .showsHeaderDivider = true,
                                                   .headerAccessory = refresh,
                                                   .content = content,
                                                   .footer = footer})
      .padding(14);
}

AnyView TokenPlanQuotaList::body(ViewContext& context) const {
  const UIThemePtr& t = read(context, theme);
  std::vector<AnyView> blocks;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const TokenPlanData& plan = plans[i];
    const TokenPlanPlanHeader header = TokenPlanDisplayRules::header(TokenPlanDisplayRules::planMetric(plan));
    // Lines stand only between plans, so three plans get two.
    if (i > 0)
      blocks.push_back(Rectangle(kivo_ui::KivoPlatform::secondaryColor().resolved(context.environment().colorScheme).withOpacity(0.25))
                           .frame(std::nullopt, 1.0)
                           .padding(EdgeInsets{2, 0, 2, 0}));
    AnyView heading = HStack({Symbol(std::string(header.symbol)).font(Font::system(9, FontWeight::semibold)).foregroundColor(t->textSecondary()),
                              Text(text(header.label)).font(Font::system(11, FontWeight::semibold)).foregroundColor(t->textPrimary())},
                             {.spacing = 5});
    // Both cards take the same path, from display to card model, and differ only in the allowance
    // they read. Top alignment keeps their titles level when one card has no progress bar and is
    // shorter.
    AnyView cards = HStack({AnyView(TokenPlanQuotaCard{.model = TokenPlanDisplayRules::card(TokenPlanDisplayRules::intervalDisplay(plan))}),
                            AnyView(TokenPlanQuotaCard{.model = TokenPlanDisplayRules::card(TokenPlanDisplayRules::weeklyDisplay(plan))})},
                           {.alignment = VerticalAlignment::top, .spacing = 10});
    // The position serves as identity because names need not be unique: the parser keeps two
    // entries with the same `model_name`.
    blocks.push_back(VStack({heading, cards}, {.alignment = HorizontalAlignment::leading, .spacing = 8}).id(Identity(static_cast<std::int64_t>(i))));
  }
  return VStack(std::move(blocks), {.alignment = HorizontalAlignment::leading, .spacing = 14});
}

AnyView TokenPlanQuotaCard::body(ViewContext& context) const {
  const UIThemePtr& t = read(context, theme);
  const Color tint = colorOf(context, *t, model.tint);
  const Color statusColor = colorOf(context, *t, model.statusColor);
  // Picks the unit text, its font and the gap before it together: a count reads like "12 calls"
  // with a gap of 2, a percentage like "75%" with none.
  const bool calls = model.unit == TokenPlanQuotaUnit::calls;
  // `title` is a key and is localised here, while `statusText` and `headline` arrive as finished
  // texts and are shown unchanged.
  std::vector<AnyView> rows{
      HStack({Text(text(model.title)).font(Font::system(10, FontWeight::semibold)).foregroundColor(t->textSecondary()).lineLimit(1), Spacer(4),
              Circle(statusColor).frame(5.0, 5.0), Text(model.statusText).font(Font::system(9, FontWeight::medium)).foregroundColor(statusColor).lineLimit(1)},
             {.spacing = 4}),
      HStack({Text(model.headline).font(Font::system(20, FontWeight::semibold, FontDesign::rounded).monospacedDigit()).foregroundColor(tint),
              Text(calls ? text("calls") : "%")
                  .font(calls ? Font::system(11, FontWeight::medium) : Font::system(13, FontWeight::semibold))
                  .foregroundColor(tint.withOpacity(0.75))},
             {.alignment = VerticalAlignment::firstTextBaseline, .spacing = calls ? 2.0 : 0.0})
          .lineLimit(1)};
  // Without a ratio the row is left out entirely, so that a missing value does not look like an
  // empty bar.
  if (model.progressRatio) {
    const double ratio = *model.progressRatio;
    rows.push_back(GeometryReader([tint, ratio](Size size) {
                     // The fill is at least 2 wide, so a share of 0 still leaves a mark: on a
                     // width of 200, a ratio of 0.5 gives 100 and 0 gives 2. Nothing limits the
                     // ratio from above here.
                     return ZStack({Capsule(tint.withOpacity(0.18)), Capsule(tint).frame(std::max(ratio * size.width, 2.0), std::nullopt)},
                                   Alignment::leading());
                   }).frame(std::nullopt, 5.0));
  }
  // A range over two days is the long form, with both dates. The text may shrink to 80%, from 9 to
  // 7.2 points, before it is cut off.
  rows.push_back(HStack({Symbol("clock").font(Font::system(8, FontWeight::medium)).foregroundColor(t->textSecondary()),
                         Text(model.timeRangeText)
                             .font(Font::system(9, FontWeight::regular).monospacedDigit())
                             .foregroundColor(t->textSecondary())
                             .lineLimit(1)
                             .minimumScaleFactor(0.8)},
                        {.spacing = 3}));
  // The spacer holds the usage text at the leading edge, also when there is no reset text and an
  // empty view takes its place.
  rows.push_back(HStack({Text(model.usageText).font(Font::system(9, FontWeight::regular)).foregroundColor(t->textSecondary()).lineLimit(1), Spacer(0),
                         model.resetText ? Text(*model.resetText)
                                               .font(Font::system(9, FontWeight::medium))
                                               .foregroundColor(t->textSecondary())
                                               .lineLimit(1)
                                               .minimumScaleFactor(0.8)
                                         : AnyView()},
                        {.spacing = 6}));
  // One outline serves both the faint fill and the stronger edge, so the two keep the same
  // corners.
  const auto outline = ShapeOutline::roundedRectangle(10);
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 6})
      .padding(EdgeInsets{9, 10, 9, 10})
      .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
      .background(Shape(outline, Paint(tint.withOpacity(0.08)), Paint(tint.withOpacity(0.18))));
}

}  // namespace kivo::plugin_llm_provider_minimax
