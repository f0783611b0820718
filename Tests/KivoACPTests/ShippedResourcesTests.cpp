// The resources the executable ships beside itself, read the way its modules read them.
#include <gtest/gtest.h>

#include <string>

#include "KivoLocalizationKit/StringCatalog.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

TEST(ShippedResources, TheACPPluginsTableGivesEveryTextItShowsTheClient) {
  // The folder ACPLocalization::bundle() looks for beside the running executable.
  const auto bundle = kivo::test::kivoACPExecutable().parent_path() / "KivoPluginACP_PluginACP.bundle";
  const auto catalog = kivo::localization_kit::loadStringCatalog(bundle, "Localizable");
  ASSERT_TRUE(catalog.contains("en")) << bundle;
  const auto& english = catalog.at("en");
  for (const std::string text :
       {"ACP", "Allow", "Reject", "Yes", "No", "Allow this operation?", "Input required: %@"}) {
    const auto found = english.find(text);
    ASSERT_NE(found, english.end()) << text;
    EXPECT_EQ(found->second, text);
  }
}

}  // namespace
