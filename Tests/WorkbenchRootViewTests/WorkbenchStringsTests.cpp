// The module's table "WorkbenchRootView" beside the executable: every text the layouts and the
// content placeholder look up has its entry there.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "WorkbenchRootView/WorkbenchLayoutConfiguration.hpp"
#include "WorkbenchRootView/WorkbenchLocalization.hpp"

using kivo::localization_kit::KivoLocalization;
using kivo::localization_kit::Locale;

// Each key doubles as the English text expected for it. The result is compared as an optional, so
// an empty lookup fails here instead of passing for its own key.
TEST(WorkbenchStringsTest, TheModulesTableHoldsEveryTextItLooksUp) {
  const auto bundle = KivoLocalization::existingBundleBesideExecutable("KivoProviders_WorkbenchRootView.bundle");
  // Stops the test, because the loop below dereferences the bundle.
  ASSERT_TRUE(bundle) << "the module's resource folder is not beside the executable";
  for (const char* key : {"Welcome", "Select an item from the ActivityBar to get started", "当前没有可显示的内容", "Content"})
    EXPECT_EQ(KivoLocalization::findString(key, Locale{"en"}, *bundle, "WorkbenchRootView"), std::optional<std::string>(key))
        << key;
  using kivo::workbench_root_view::WorkbenchLayoutConfiguration;
  // Unlike the loop, these calls pass neither bundle nor locale, so they check that the module's
  // own accessors arrive at the same texts.
  EXPECT_EQ(WorkbenchLayoutConfiguration::defaultWelcomeTitle(), "Welcome");
  EXPECT_EQ(kivo::workbench_root_view::localizedText("Content"), "Content");
}
