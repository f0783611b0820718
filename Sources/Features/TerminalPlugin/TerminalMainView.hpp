#pragma once
// The terminal's working view: a strip with one tab per session and a "+" button over the
// selected session's terminal. The sessions live in the view model; the view lays them out,
// forwards the user's actions and passes on the directory new sessions start in. Every session
// stays in the stack while hidden, so its shell runs on and its screen keeps its content.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KitTerminalCore/TerminalTabsViewModel.hpp"
#include "KivoUICore/AnyView.hpp"
#include "TerminalPlugin/TerminalProjectBinding.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::terminal_plugin {

struct TerminalMainView {
  std::shared_ptr<TerminalProjectCapability> projectProvider;
  std::optional<std::string> projectPath;
  std::shared_ptr<kit_terminal_core::TerminalTabsViewModel> viewModel;

  static TerminalMainView withProjectPath(std::optional<std::string> path,
                                          std::shared_ptr<kit_terminal_core::TerminalTabsViewModel> model) {
    return {nullptr, std::move(path), std::move(model)};
  }
  static TerminalMainView withProjectProvider(std::shared_ptr<TerminalProjectCapability> provider,
                                              std::shared_ptr<kit_terminal_core::TerminalTabsViewModel> model) {
    return {std::move(provider), std::nullopt, std::move(model)};
  }

  // The fixed path, else the provider's; nothing when that is empty or only white space (the
  // result is otherwise not trimmed).
  std::optional<std::string> resolvedProjectPath() const;

  bool operator==(const TerminalMainView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// One tab: the session's title; a click selects it, its context menu closes it.
struct TerminalTabItem {
  platform::foundation::UUID sessionID;  // which session the actions are for
  std::string title;
  bool isSelected = false;
  std::function<void()> onSelect;
  std::function<void()> onClose;
  bool operator==(const TerminalTabItem& other) const {
    return sessionID == other.sessionID && title == other.title && isSelected == other.isSelected;
  }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The "Terminal" tab of the bottom panel: the bottom panel's own session set, in the current
// project's directory.
struct TerminalV2BottomPanelView {
  std::shared_ptr<TerminalV2ProjectObserver> projectObserver;
  bool operator==(const TerminalV2BottomPanelView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::terminal_plugin
