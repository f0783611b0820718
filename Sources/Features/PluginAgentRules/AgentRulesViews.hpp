#pragma once

// What the rules views show: the row of one rule, the toolbar pill with its popover, the popover's
// searchable list with the opened rule, and the settings page.

#include <memory>
#include <string>
#include <vector>

#include "PluginAgentRules/AgentRulesViewModels.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_agent_rules {

// One rule: its title, the description below it when there is one, and the size.
struct AgentRuleRowView {
  AgentRuleMetadata rule;
  std::function<void()> onTap;

  bool showsDescription() const { return !rule.description.empty(); }
  std::string sizeText() const { return rule.formattedFileSize(); }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The popover's content.
struct AgentRulesListView {
  enum class Body { detail, loading, rows, noMatch, noRules };

  std::shared_ptr<AgentRulesToolbarViewModel> viewModel;
  std::string searchText;

  // All rules for an empty search text; else those whose title, id or description contains it,
  // letter case ignored with the locale's rules, in the model's order.
  std::vector<AgentRuleMetadata> filteredRules() const;
  Body shownBody() const;
  bool showsBackButton() const { return viewModel->selectedRule().has_value(); }
  std::vector<AgentRuleRowView> rows() const;
  void goBack() const { viewModel->clearSelection(); }
  // The header (back button while a rule is open, search field), a divider and the shown body;
  // `searchText` is where the field starts.
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The toolbar pill: the symbol with the number of rules; the popover lists them.
struct AgentRulesChatToolbarView {
  std::shared_ptr<AgentRulesToolbarViewModel> viewModel;
  bool isPopoverPresented = false;

  std::string countText() const { return std::to_string(viewModel->rules().size()); }
  std::string tooltip() const;
  void toggle() { isPopoverPresented = !isPopoverPresented; }
  AgentRulesListView popoverContent() const { return AgentRulesListView{viewModel, {}}; }
  bool operator==(const AgentRulesChatToolbarView&) const = default;
  // The pill as a button that opens and closes the popover; whether it is open is the drawn
  // pill's own view state.
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The settings page: the projects on the left, the selected project's rules on the right.
struct AgentRulesSettingsView {
  enum class RulesPane { loading, error, rules, noRules, selectProject };

  std::shared_ptr<AgentRulesViewModel> viewModel;

  RulesPane rulesPane() const;
  bool showsNoProjects() const { return viewModel->projects().empty(); }
  // The rules pane's header: the number of rules the model holds.
  std::string countText() const;
  // What the page does each time it is shown.
  void onAppear() const;
  // A tap on a project row.
  void chooseProject(const std::string& path) const;
  void refresh() const;
  bool operator==(const AgentRulesSettingsView&) const = default;
  // The projects column and the rules column under a header bar with Refresh and Open Rules
  // Directory, in the plugin settings scaffold without its title block.
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_agent_rules
