/*
 * Builds the settings page from the model's state at the moment of drawing. The pane chosen by
 * rulesPane() decides what fills the right side, the sorted projects fill the left, and both go
 * into a split page inside the plugin scaffold. The view holds no state of its own beyond the
 * model pointer: clicks go back to the view's or the model's methods, and what those publish shows
 * up when the body is built again.
 */
#include <utility>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Settings/AppProjectSplitPage.hpp"
#include "KivoUI/Settings/PluginSettingsScaffold.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "PluginAgentRules/AgentRulesPlugin.hpp"
#include "PluginAgentRules/AgentRulesViews.hpp"

namespace kivo::plugin_agent_rules {

using namespace ui_core;

namespace {

// The English text itself is the key, looked up in this plugin's own resource bundle, so changing
// a wording here also means changing its entry there.
std::string localized(std::string_view key) {
  return localization_kit::KivoLocalization::moduleString(key, AgentRulesPlugin::resourceBundleName);
}

// Display only: a click on a rule does nothing here.
AnyView ruleRows(const std::vector<AgentRuleMetadata>& rules) {
  // Rows are keyed by rule.id, and the same id ends each row's accessibility identifier, so ids
  // have to be distinct within one list.
  return ScrollView(LazyVStack(ForEach(
                                   rules, [](const AgentRuleMetadata& rule) { return rule.id; },
                                   [](const AgentRuleMetadata& rule) {
                                     return AnyView(kivo_ui::AppListRow(
                                                        false, std::nullopt, [] {},
                                                        AnyView(kivo_ui::AppTiledRowLabel{"doc.text", rule.title,
                                                                                          rule.filename, false})))
                                         .accessibilityIdentifier("kivo.rules.settings.rule." + rule.id);
                                   }),
                               {.spacing = 4})
                        .padding(8))
      .frame(FlexibleFrame{.maxHeight = infinity});
}

}  // namespace

AnyView AgentRulesSettingsView::body(ViewContext& context) const {
  context.observe(viewModel);
  // The copied pointer lets the button's closure share ownership of the model instead of referring
  // to this view.
  const auto model = viewModel;

  AnyView rules;
  // There is no default case, so a RulesPane value added later needs its own case here, or the
  // right side stays an empty AnyView.
  switch (rulesPane()) {
    case RulesPane::loading:
      rules = kivo_ui::AppProjectSplitPage::loadingDetail();
      break;
    case RulesPane::error:
      // The dereference relies on rulesPane() answering error only while errorMessage() holds a
      // value.
      rules = kivo_ui::AppProjectSplitPage::emptyDetail("exclamationmark.triangle", *model->errorMessage());
      break;
    case RulesPane::rules:
      rules = ruleRows(model->rules());
      break;
    case RulesPane::noRules:
      rules = kivo_ui::AppProjectSplitPage::emptyDetail("doc.text", localized("No rules yet"));
      break;
    case RulesPane::selectProject:
      rules = kivo_ui::AppProjectSplitPage::emptyDetail("folder", localized("Select a project"));
      break;
  }

  std::vector<kivo_ui::AppProjectSplitPage::Project> projects;
  // Shown by name, whereas the automatic selection takes the first project in workspace order:
  // with "Zeta", "alpha" in the workspace, "alpha" is the top row but "Zeta" gets selected.
  for (const auto& project : model->sortedProjects()) projects.push_back({project.name, project.path});
  // Empty when nothing is selected or the selected path is no longer listed; the page then gets no
  // name, though selectedPath may still be set.
  const auto selected = model->selectedProject();
  // The callbacks run after this call has returned, so they capture a copy of the view, which is
  // just a shared model pointer, and not `this`.
  const AgentRulesSettingsView self = *this;
  AnyView refreshButton =
      AnyView(kivo_ui::AppButton(localized("Refresh"), "arrow.clockwise", kivo_ui::AppButton::Style::secondary,
                                 kivo_ui::AppButton::Size::small, false, [self] { self.refresh(); }))
          .accessibilityIdentifier("kivo.rules.settings.refresh");
  AnyView openButton =
      AnyView(kivo_ui::AppButton(localized("Open Rules Directory"), "folder", kivo_ui::AppButton::Style::secondary,
                                 kivo_ui::AppButton::Size::small, false, [model] { model->openRulesDirectory(); }))
          .accessibilityIdentifier("kivo.rules.settings.open");
  kivo_ui::AppProjectSplitPage page{
      .projects = std::move(projects),
      .selectedPath = model->selectedProjectPath(),
      .selectedName = selected ? std::optional(selected->name) : std::nullopt,
      .noProjectsText = localized("No projects yet"),
      .choose = [self](const std::string& path) { self.chooseProject(path); },
      .headerButtons = {std::move(refreshButton), std::move(openButton)},
      .detailSymbol = "doc.text",
      .detailTitle = countText(),
      .detail = std::move(rules),
      .identifier = "kivo.rules.settings",
  };
  // The texts are already localized, hence verbatim. The scaffold does not scroll because
  // ruleRows() brings its own scroll view.
  return AnyView(kivo_ui::PluginSettingsScaffold{.title = kivo_ui::ContentText::verbatim(localized("Agent Rules")),
                                                 .subtitle = kivo_ui::ContentText::verbatim(localized(
                                                     "View and manage rule documents in .kivo/rules directory")),
                                                 .showHeader = false,
                                                 .scrollsContent = false,
                                                 .content = AnyView(std::move(page))})
      .onAppear([self] { self.onAppear(); });
}

}  // namespace kivo::plugin_agent_rules
