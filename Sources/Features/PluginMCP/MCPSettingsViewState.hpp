#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "KivoUICore/ObservableObject.hpp"
#include "PluginMCP/MCPSettingsModels.hpp"

namespace kivo::plugin_mcp {

// The settings page's model as the views observe it: redrawn whenever the registry's servers, the
// manager's states or tools, or the page's own fields change.
class MCPSettingsPageState : public ui_core::ObservableObject {
 public:
  static std::shared_ptr<MCPSettingsPageState> make(std::shared_ptr<MCPServerRegistry> registry,
                                                    std::shared_ptr<MCPConnectionManager> manager) {
    auto state = std::shared_ptr<MCPSettingsPageState>(new MCPSettingsPageState(registry, manager));
    std::weak_ptr<MCPSettingsPageState> weak = state;
    auto announce = [weak] {
      if (const auto s = weak.lock()) s->announceWillChange();
    };
    state->registryObservation_ = registry->observe(announce);
    state->managerObservation_ = manager->observe(announce);
    return state;
  }

  // Announces, then runs a change of the page's fields.
  template <class F>
  void change(F&& edit) {
    announceWillChange();
    edit();
  }

  const std::shared_ptr<MCPServerRegistry> registry;
  const std::shared_ptr<MCPConnectionManager> manager;
  MCPSettingsPageModel model;

 private:
  MCPSettingsPageState(std::shared_ptr<MCPServerRegistry> registry, std::shared_ptr<MCPConnectionManager> manager)
      : registry(registry), manager(manager), model(registry, manager) {}
  std::shared_ptr<platform::observation::ObservationHandle> registryObservation_;
  std::shared_ptr<platform::observation::ObservationHandle> managerObservation_;
};

// One open edit sheet: its form model and whether the environment's values are shown.
class MCPServerEditSheetState : public ui_core::ObservableObject {
 public:
  static std::shared_ptr<MCPServerEditSheetState> make(std::shared_ptr<MCPServerRegistry> registry,
                                                       std::shared_ptr<MCPConnectionManager> manager,
                                                       std::optional<kit_mcp::MCPServerConfig> server,
                                                       std::function<void(const kit_mcp::MCPServerConfig&)> onSaved) {
    auto state = std::shared_ptr<MCPServerEditSheetState>(new MCPServerEditSheetState());
    const bool editing = server.has_value();
    std::weak_ptr<MCPServerEditSheetState> weak = state;
    state->model = std::make_shared<MCPServerEditModel>(
        std::move(registry), std::move(manager), std::move(server),
        [weak, onSaved = std::move(onSaved)](const kit_mcp::MCPServerConfig& stored) {
          if (const auto s = weak.lock()) s->announceWillChange();
          if (onSaved) onSaved(stored);
        });
    state->isEditing = editing;
    state->model->loadServer();
    // Nothing to hide in an empty environment: a new server's editor is open for typing.
    state->environmentRevealed = state->model->environmentText.empty();
    return state;
  }

  template <class F>
  void change(F&& edit) {
    announceWillChange();
    edit();
  }

  std::shared_ptr<MCPServerEditModel> model;
  bool isEditing = false;
  bool environmentRevealed = false;

 private:
  MCPServerEditSheetState() = default;
};

// The sheets' states of one page, kept across evaluations while each sheet is open.
struct MCPSettingsSheets {
  std::shared_ptr<MCPServerEditSheetState> adding;
  std::shared_ptr<MCPServerEditSheetState> editing;
};

}  // namespace kivo::plugin_mcp
