/*
 * Draws the rules in the chat: a toolbar pill with a count, and the popover behind it with a
 * search field, the list of rules and the text of a selected one. The views are plain values that
 * share one view model; they observe it in body, and the typed search text is kept in the view
 * context's state. The toolbar view hands the list view to its popover, the list picks one of five
 * bodies from the model and the search text, and a row reports its tap through onTap.
 */
#include <limits>
#include <utility>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Content/ActivitySpinner.hpp"
#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Controls/AppToolbarCountPill.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginAgentRules/AgentRulesViews.hpp"

namespace kivo::plugin_agent_rules {

using namespace ui_core;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr const char* bundleName = "KivoChat_PluginAgentRules.bundle";

std::string localized(std::string_view key) { return localization_kit::KivoLocalization::moduleString(key, bundleName); }

// Centred in the full width, at least 126 high: the spinner and the empty states.
AnyView filling(AnyView view) { return view.frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 126}); }

// Shows the content as selectable monospaced source text, with its Markdown marks left visible. An
// empty description adds no element, since even an empty one would cost another 12 points of
// spacing.
AnyView ruleDetail(const AgentRule& rule, const kivo_ui::UIThemePtr& theme) {
  std::vector<AnyView> parts{Text(rule.title).font(Font::system(TextStyle::headline))};
  if (!rule.description.empty())
    parts.push_back(Text(rule.description).font(Font::system(TextStyle::subheadline)).foregroundColor(theme->textSecondary()));
  parts.push_back(AnyView(kivo_ui::AppDivider{Axis::horizontal}));
  parts.push_back(SelectableText(rule.content)
                      .font(Font::monospaced(TextStyle::body))
                      .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()}));
  return ScrollView(VStack(std::move(parts), {.alignment = HorizontalAlignment::leading, .spacing = 12}).padding(16));
}

}  // namespace

AnyView AgentRuleRowView::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  AnyView size = Text(sizeText()).font(Font::system(10, FontWeight::regular)).foregroundColor(theme->textTertiary());
  AnyView label(kivo_ui::AppPopoverRowLabel{"doc.text", rule.title, rule.description, std::move(size)});
  // The row itself is the button.
  return AnyView(kivo_ui::AppListRow(false, std::nullopt, onTap, std::move(label)))
      .accessibilityIdentifier("kivo.rules.row." + rule.id);
}

AnyView AgentRulesListView::body(ViewContext& context) const {
  // A view without a model draws nothing. The test has to precede observe and the model calls
  // below.
  if (!viewModel) return EmptyView();
  context.observe(viewModel);
  const auto theme = kivo_ui::observeTheme(context).wrappedValue();
  const auto search = context.state(searchText);
  // shownBody() and rows() work on the view's own searchText, which holds just the initial text.
  // This copy carries the live text from the state, so what is typed decides both the body and the
  // rows.
  const AgentRulesListView current{viewModel, search.get()};
  std::vector<AnyView> header;
  // The button captures the model and not this view, because the view is a temporary value that
  // may be gone when the button is pressed.
  if (showsBackButton())
    header.push_back(Button(Symbol("chevron.left").font(Font::system(12, FontWeight::medium)), [model = viewModel] {
                       model->clearSelection();
                     }).accessibilityIdentifier("kivo.rules.back"));
  header.push_back(AnyView(kivo_ui::AppSearchBar(search.binding(), localized("Search"))));
  AnyView content;
  switch (current.shownBody()) {
    // Dereferences the selection unchecked, so shownBody() may answer detail only while the model
    // has a selected rule.
    case Body::detail: content = ruleDetail(*viewModel->selectedRule(), theme); break;
    case Body::loading: content = filling(AnyView(kivo_ui::ActivitySpinner{})); break;
    case Body::rows:
      // Rows are identified by rule id, so ids must be unique within the list. The height limit of
      // 400 makes long lists scroll and, in a popover of at most 480, leaves 80 for the search
      // header and the divider.
      content = ScrollView(LazyVStack(ForEach(current.rows(), [](const AgentRuleRowView& row) { return row.rule.id; },
                                              [](const AgentRuleRowView& row) { return AnyView(row); }),
                                      {.spacing = 4})
                               .padding(8))
                    .frame(FlexibleFrame{.maxHeight = 400});
      break;
    // Uses the same title as the empty project below; the magnifying glass and the missing message
    // tell the two states apart.
    case Body::noMatch:
      content = filling(AnyView(kivo_ui::AppEmptyState::make("magnifyingglass", kivo_ui::ContentText::verbatim(localized("No Rules")),
                                                             std::nullopt, kivo_ui::AppEmptyState::Size::regular)));
      break;
    case Body::noRules:
      content = filling(AnyView(kivo_ui::AppEmptyState::make(
          "doc.text", kivo_ui::ContentText::verbatim(localized("No Rules")),
          kivo_ui::ContentText::verbatim(localized("No rules available for the current project.")), kivo_ui::AppEmptyState::Size::regular)));
      break;
  }
  return VStack({HStack(std::move(header), {.spacing = 8}).padding(EdgeInsets{10, 12, 10, 12}),
                 AnyView(kivo_ui::AppDivider{Axis::horizontal}), std::move(content)},
                {.spacing = 0})
      .accessibilityIdentifier("kivo.rules.list");
}

AnyView AgentRulesChatToolbarView::body(ViewContext& context) const {
  if (!viewModel) return EmptyView();
  context.observe(viewModel);
  // The closure owns a copy of the list view, so it can build the popover after this body has
  // returned. Equal minimum and maximum widths fix it at 360, while its height may vary from 220
  // to 480.
  auto popover = [list = popoverContent()] {
    return AnyView(list).frame(FlexibleFrame{.minWidth = 360, .maxWidth = 360, .minHeight = 220, .maxHeight = 480});
  };
  return AnyView(kivo_ui::AppToolbarCountPill{"doc.text", countText(), tooltip(), std::move(popover), true})
      .accessibilityIdentifier("kivo.rules.toolbar");
}

}  // namespace kivo::plugin_agent_rules
