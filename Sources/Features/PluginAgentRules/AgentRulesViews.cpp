/*
 * Works out what the views show and what their taps do, apart from any drawing. Lists, panes and
 * texts are computed from the model at each call and nothing is cached, so they follow its latest
 * published state. Actions go to the model, either directly or through a spawned load.
 */
#include "PluginAgentRules/AgentRulesViews.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Unicode/LocalizedComparison.hpp"

namespace kivo::plugin_agent_rules {

using platform::async::Task;

std::vector<AgentRuleMetadata> AgentRulesListView::filteredRules() const {
  const auto& rules = viewModel->rules();
  if (searchText.empty()) return rules;
  std::vector<AgentRuleMetadata> matching;
  for (const auto& rule : rules) {
    for (const auto* field : {&rule.title, &rule.id, &rule.description}) {
      if (platform::unicode::localizedCaseInsensitiveContains(*field, searchText)) {
        matching.push_back(rule);
        // One matching field is enough; without the break, a rule with the text in both title and
        // id would be listed twice.
        break;
      }
    }
  }
  return matching;
}

AgentRulesListView::Body AgentRulesListView::shownBody() const {
  // The order matters: an open rule stays visible during a reload of the list, and loading hides
  // rows that are about to be replaced.
  if (viewModel->selectedRule()) return Body::detail;
  if (viewModel->isLoading()) return Body::loading;
  if (!filteredRules().empty()) return Body::rows;
  return viewModel->rules().empty() ? Body::noRules : Body::noMatch;
}

std::vector<AgentRuleRowView> AgentRulesListView::rows() const {
  std::vector<AgentRuleRowView> rows;
  for (auto& rule : filteredRules()) {
    // The closure must copy the rule before the next line moves it into the row.
    auto tap = [model = viewModel, rule] { model->selectRule(rule); };
    rows.push_back(AgentRuleRowView{std::move(rule), std::move(tap)});
  }
  return rows;
}

std::string AgentRulesChatToolbarView::tooltip() const {
  const auto count = viewModel->rules().size();
  if (count == 0) return "无可用规则";
  return localization_kit::KivoLocalization::withCount("%lld 个可用规则", static_cast<long long>(count));
}

AgentRulesSettingsView::RulesPane AgentRulesSettingsView::rulesPane() const {
  // Loading comes before the error and the selection, so a running load hides an earlier result.
  if (viewModel->isLoading()) return RulesPane::loading;
  if (viewModel->errorMessage()) return RulesPane::error;
  if (!viewModel->selectedProject()) return RulesPane::selectProject;
  return viewModel->rules().empty() ? RulesPane::noRules : RulesPane::rules;
}

std::string AgentRulesSettingsView::countText() const { return std::to_string(viewModel->rules().size()) + " rules"; }

void AgentRulesSettingsView::onAppear() const {
  // Does nothing when a project is already selected; the load below is what reads the rules again
  // each time the page appears.
  viewModel->selectFirstProjectIfNeeded();
  platform::async::spawn([model = viewModel]() -> Task<void> { co_await model->loadRules(); });
}

void AgentRulesSettingsView::chooseProject(const std::string& path) const {
  // The path is set first because loadRules() reads the selection when it runs.
  viewModel->setSelectedProjectPath(path);
  refresh();
}

void AgentRulesSettingsView::refresh() const {
  platform::async::spawn([model = viewModel]() -> Task<void> { co_await model->loadRules(); });
}

}  // namespace kivo::plugin_agent_rules
