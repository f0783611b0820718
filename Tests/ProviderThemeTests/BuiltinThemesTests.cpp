#include <gtest/gtest.h>

#include "KivoLocalizationKit/StringCatalog.hpp"
#include "Platform/Log/LogSink.hpp"
#include "ProviderTheme/BuiltinThemes.hpp"
#include "ProviderTheme/ModuleResourceBundle.hpp"

namespace kivo::provider_theme {
namespace {

TEST(BuiltinThemesTests, FourRecordsInSortOrder) {
  const auto all = BuiltinThemes::all();
  ASSERT_EQ(all.size(), 4u);
  const std::pair<const char*, std::int64_t> expected[] = {
      {"kivo", 50}, {"kivo-system", 100}, {"kivo-dark", 200}, {"kivo-light", 300}};
  for (std::size_t index = 0; index < all.size(); ++index) {
    EXPECT_EQ(all[index].id, expected[index].first);
    EXPECT_EQ(all[index].sortOrder, expected[index].second);
    EXPECT_EQ(all[index].displayName, all[index].compactName);
  }
  EXPECT_EQ(BuiltinThemes::all(), all);
  EXPECT_EQ(BuiltinThemes::dark(), all[2]);

  EXPECT_EQ(all[0].appearanceKind, ThemeAppearanceKind::system);
  EXPECT_EQ(all[1].appearanceKind, ThemeAppearanceKind::system);
  EXPECT_EQ(all[2].appearanceKind, ThemeAppearanceKind::dark);
  EXPECT_EQ(all[3].appearanceKind, ThemeAppearanceKind::light);
}

TEST(BuiltinThemesTests, PalettesDifferByAppearanceOnlyForTheFollowingThemes) {
  const auto kivo = BuiltinThemes::kivo();
  EXPECT_EQ(kivo.iconName, "circle.hexagonpath.fill");
  EXPECT_EQ(kivo.palette.backgroundDeep, ThemeHexPair("FAFAF9", "1C1C1A"));
  EXPECT_EQ(kivo.palette.textTertiary, ThemeHexPair("A8A29E"));
  EXPECT_EQ(BuiltinThemes::system().palette.textSecondary, ThemeHexPair("6B6B7B", "EBEBF5"));
  for (const auto& fixed : {BuiltinThemes::dark(), BuiltinThemes::light()}) {
    const auto& p = fixed.palette;
    for (const auto* pair :
         {&p.accentPrimary, &p.accentSecondary, &p.accentTertiary, &p.backgroundDeep, &p.backgroundMedium,
          &p.backgroundLight, &p.textPrimary, &p.textSecondary, &p.textTertiary})
      EXPECT_EQ(pair->light, pair->dark) << fixed.id;
  }
  EXPECT_EQ(BuiltinThemes::light().palette.backgroundDeep, ThemeHexPair("F2F2F7"));
  EXPECT_EQ(BuiltinThemes::dark().iconColor, ThemeHexPair("0A84FF"));
}

// The test program has no resource folder beside it: the texts are their English keys, and the
// process goes on.
TEST(BuiltinThemesTests, WithoutTheResourceFolderTheNamesAreTheKeys) {
  EXPECT_EQ(BuiltinThemes::dark().displayName, "Dark");
  EXPECT_EQ(BuiltinThemes::dark().description, "A fixed dark appearance.");
  EXPECT_EQ(localizedThemeString("No such key"), "No such key");
}

TEST(BuiltinThemesTests, AMissingResourceFolderIsLoggedAndGivesNoBundle) {
  std::vector<platform::log::Record> records;
  auto sink = platform::log::addSink([&](const platform::log::Record& record) { records.push_back(record); });
  EXPECT_EQ(locateModuleResourceBundle("NoSuchModule.bundle", "com.vorlane.kivo.test"), std::nullopt);
  sink.cancel();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, platform::log::Level::error);
  EXPECT_NE(records[0].text.find("NoSuchModule.bundle"), std::string::npos);
  EXPECT_EQ(localizedModuleString("Dark", std::nullopt), "Dark");
}

TEST(BuiltinThemesTests, TheShippedCatalogTranslatesEveryName) {
  const auto catalog = localization_kit::loadStringCatalog(KIVO_PROVIDER_THEME_RESOURCES, "Localizable");
  ASSERT_TRUE(catalog.contains("zh-Hans"));
  const auto& chinese = catalog.at("zh-Hans");
  for (const auto& theme : BuiltinThemes::all()) {
    EXPECT_TRUE(chinese.contains(theme.displayName)) << theme.displayName;
    EXPECT_TRUE(chinese.contains(theme.description)) << theme.description;
  }
}

}  // namespace
}  // namespace kivo::provider_theme
