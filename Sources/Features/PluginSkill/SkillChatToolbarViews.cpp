/*
 * Draws the toolbar's skill count, the popover's list and the single skill row. The pill observes
 * the view model and builds its popover from the skills it finds at that draw. The list keeps the
 * typed search in view state and runs it through filteredSkills() and content() to choose between
 * rows and two empty states. The search field and divider sit above all three, so the field stays
 * while the results change.
 */
#include <limits>
#include <utility>
#include <vector>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Controls/AppToolbarCountPill.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginSkill/SkillChatToolbar.hpp"
#include "PluginSkill/SkillLocalization.hpp"

namespace kivo::plugin_skill {

using namespace ui_core;

namespace {

// As a maximum width this lets an empty state stretch across the room it is offered.
constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

AnyView SkillRowView::body(ViewContext&) const {
  AnyView label(kivo_ui::AppPopoverRowLabel{"sparkles", skill.title, skill.description});
  return AnyView(kivo_ui::AppListRow(false, std::nullopt, std::move(label))).accessibilityIdentifier("kivo.skills.row." + skill.id);
}

AnyView SkillListView::body(ViewContext& context) const {
  // The member only seeds the state; what the user types lives in the state, not in this struct.
  const auto search = context.state(searchText);
  // filteredSkills() and content() read the member searchText, so they need a copy of the list
  // that carries the live text.
  const SkillListView current{skills, search.get()};
  // The search takes the keyboard when the list opens, so typing filters at once.
  AnyView header = HStack({AnyView(kivo_ui::AppSearchBar(search.binding(), localizedSkillString("Search")).focusedWhenShown())}, {.spacing = 8})
                       .padding(EdgeInsets{10, 12, 10, 12});
  AnyView content;
  const auto filtered = current.filteredSkills();
  switch (current.content()) {
    // The rows cannot be empty here: content() picks this case from the same filter over the same
    // copy.
    case Content::rows:
      // As tall as the rows, up to 300: the popover keeps no empty band beside them.
      content = FittingScrollView(LazyVStack(ForEach(filtered, [](const SkillMetadata& skill) { return skill.id; },
                                                     [](const SkillMetadata& skill) { return AnyView(SkillRowView{skill}); }),
                                             {.spacing = 4})
                                      .padding(8),
                                  300);
      break;
    case Content::noMatch:
      // No explanatory message, unlike the next case: skills exist and the search merely hides
      // them.
      content = AnyView(kivo_ui::AppEmptyState::make("magnifyingglass", kivo_ui::ContentText::verbatim(localizedSkillString("No Skills")),
                                                     std::nullopt, kivo_ui::AppEmptyState::Size::regular))
                    .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 126});
      break;
    case Content::noSkills:
      content = AnyView(kivo_ui::AppEmptyState::make(
                            "sparkles", kivo_ui::ContentText::verbatim(localizedSkillString("No Skills")),
                            kivo_ui::ContentText::verbatim(localizedSkillString("No skills available for the current project.")),
                            kivo_ui::AppEmptyState::Size::regular))
                    .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 126});
      break;
  }
  return VStack({std::move(header), AnyView(kivo_ui::AppDivider{Axis::horizontal}), std::move(content)}, {.spacing = 0})
      .accessibilityIdentifier("kivo.skills.list");
}

AnyView SkillChatToolbarView::body(ViewContext& context) const {
  // Must come first, because label(), tooltip() and popoverContent() dereference the model
  // unchecked.
  if (!viewModel) return EmptyView();
  context.observe(viewModel);
  // The closure owns a copy of the skills as they are now and does not go back to the model when
  // called.
  auto popover = [list = popoverContent()] {
    // The list from the popover's top; a short list leaves the room below it.
    return AnyView(list).frame(
        FlexibleFrame{.minWidth = 320, .maxWidth = 320, .minHeight = 220, .maxHeight = 420, .alignment = Alignment::top()});
  };
  return AnyView(kivo_ui::AppToolbarCountPill{"sparkles", label(), tooltip(), std::move(popover)})
      .accessibilityIdentifier("kivo.skills.toolbar");
}

}  // namespace kivo::plugin_skill
