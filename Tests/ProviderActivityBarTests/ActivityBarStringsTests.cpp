// The bar's own text, from the module's table beside the executable: found, so nothing is logged.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "ProviderActivityBar/ActivityBarView.hpp"
#include "ProviderActivityBar/DefaultActivityBarProviding.hpp"
#include "Support/LogCapture.hpp"

using namespace kivo::provider_activity_bar;
using namespace kivo::ui_core;
using kivo::localization_kit::KivoLocalization;
using kivo::localization_kit::Locale;

namespace {

void collectMenus(const Node& node, std::vector<std::string>& titles) {
  if (node.handlers)
    for (const MenuItem& item : node.handlers->contextMenu) titles.push_back(item.title);
  for (const auto& child : node.children) collectMenus(*child, titles);
}

}  // namespace

TEST(ActivityBarStringsTest, TheSettingsEntryReadsTheModulesTableAndNothingIsLogged) {
  const kivo::test::LogCapture log{kivo::test::LogCapture::subsystem("com.vorlane.kivo.provider-activity-bar")};
  const auto bundle = KivoLocalization::existingBundleBesideExecutable("KivoProviders_ProviderActivityBar.bundle");
  ASSERT_TRUE(bundle) << "the module's resource folder is not beside the executable";
  EXPECT_EQ(KivoLocalization::findString("Open Settings", Locale{"en"}, *bundle, "Localizable"),
            std::optional<std::string>("Open Settings"));

  auto bar = std::make_shared<DefaultActivityBarProviding>();
  // The bar shows from two entries on.
  bar->setItems({ActivityBarItem{"a", "A", "circle", 0, std::nullopt, false, false, {}},
                 ActivityBarItem{"b", "B", "square", 1, std::nullopt, false, false, {}}});
  kivo::ui_core::testing::GraphHarness h(AnyView(ActivityBarView{bar}), {60, 400});
  std::vector<std::string> titles;
  collectMenus(h.graph.root(), titles);
  EXPECT_EQ(titles, std::vector<std::string>{"Open Settings"});
  EXPECT_TRUE(log.texts().empty()) << log.texts().front();
}
