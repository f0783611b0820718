#pragma once

#include <string>

namespace kivo::workbench_root_view {

// The workbench host views' layout switches and welcome texts.
struct WorkbenchLayoutConfiguration {
  bool showsToolbar = true;
  bool showsWelcomePlaceholder = true;
  bool usesThemeBackground = true;
  bool usesMystiqueBackground = false;
  std::string welcomeTitle;
  std::string welcomeMessage;

  // Toolbar, welcome placeholder and theme background on, no chrome gradient, the default texts.
  // Each static is made once, at first use.
  static const WorkbenchLayoutConfiguration& defaultConfiguration();
  // As the default without the toolbar.
  static const WorkbenchLayoutConfiguration& withoutToolbar();
  // "Welcome" and "Select an item from the ActivityBar to get started", localised once.
  static const std::string& defaultWelcomeTitle();
  static const std::string& defaultWelcomeMessage();

  friend bool operator==(const WorkbenchLayoutConfiguration&, const WorkbenchLayoutConfiguration&) = default;
};

// The layout of the small configurable root view.
struct RootViewLayoutConfiguration {
  bool showsToolbar = false;
  bool usesMystiqueBackground = false;
  std::string emptyStateTitle;

  // No toolbar, no chrome background, the default empty-state title.
  static const RootViewLayoutConfiguration& defaultConfiguration();
  // Toolbar and chrome background on.
  static const RootViewLayoutConfiguration& fullChrome();
  // "当前没有可显示的内容", localised once.
  static const std::string& defaultEmptyStateTitle();

  friend bool operator==(const RootViewLayoutConfiguration&, const RootViewLayoutConfiguration&) = default;
};

}  // namespace kivo::workbench_root_view
