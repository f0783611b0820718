/*
 * Builds the preset layouts and default texts as function-local statics, so each is made at its
 * first call and handed out by reference afterwards. The default presets call the text functions,
 * which call localizedText(), so the first request for a preset also settles its texts in the
 * locale current at that moment; a later change of locale does not alter them.
 */
#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"

#include "WorkbenchRootView/WorkbenchLocalization.hpp"

namespace kivo::workbench_root_view {

const std::string& WorkbenchLayoutConfiguration::defaultWelcomeTitle() {
  static const std::string text = localizedText("Welcome");
  return text;
}

const std::string& WorkbenchLayoutConfiguration::defaultWelcomeMessage() {
  static const std::string text = localizedText("Select an item from the ActivityBar to get started");
  return text;
}

const WorkbenchLayoutConfiguration& WorkbenchLayoutConfiguration::defaultConfiguration() {
  // The four flags follow the member order: toolbar, welcome placeholder, theme background,
  // mystique background.
  static const WorkbenchLayoutConfiguration configuration{
      true, true, true, false, defaultWelcomeTitle(), defaultWelcomeMessage()};
  return configuration;
}

const WorkbenchLayoutConfiguration& WorkbenchLayoutConfiguration::withoutToolbar() {
  static const WorkbenchLayoutConfiguration configuration = [] {
    auto copy = defaultConfiguration();
    copy.showsToolbar = false;
    return copy;
  }();
  return configuration;
}

const std::string& RootViewLayoutConfiguration::defaultEmptyStateTitle() {
  static const std::string text = localizedText("当前没有可显示的内容");
  return text;
}

const RootViewLayoutConfiguration& RootViewLayoutConfiguration::defaultConfiguration() {
  static const RootViewLayoutConfiguration configuration{false, false, defaultEmptyStateTitle()};
  return configuration;
}

const RootViewLayoutConfiguration& RootViewLayoutConfiguration::fullChrome() {
  static const RootViewLayoutConfiguration configuration{true, true, defaultEmptyStateTitle()};
  return configuration;
}

}  // namespace kivo::workbench_root_view
