/*
 * Checks which catalogue themes get registered and unregistered, which ids are reported as
 * unmatched or reserved, and how the appearance filter narrows a list. A recording service stands
 * in for the real one and turns each registration call into a short string, so a single comparison
 * covers the ids, their order and their number. The filter and id checks need no service and work
 * on plain values.
 */
#include <gtest/gtest.h>

#include "KivoThemePack/KivoThemeCatalog.hpp"
#include "KivoThemePack/KivoThemeRegistration.hpp"

namespace kivo::kivo_theme_pack {
namespace {

using provider_theme::KivoTheme;

// Records the registration calls it receives.
class RecordingThemeService final : public provider_theme::ThemeProviding {
 public:
  // The queries answer as an empty service would, so the recorded calls cannot depend on themes
  // registered earlier.
  std::vector<KivoTheme> themes() const override { return {}; }
  std::optional<std::string> selectedThemeId() const override { return std::nullopt; }
  std::optional<KivoTheme> selectedTheme() const override { return std::nullopt; }
  // There is no observation here and the handle is null, so code run against this service must not
  // use it.
  std::shared_ptr<provider_theme::ThemeProvidingObserverHandle> observe(Observer) override { return nullptr; }
  void select(const std::string&) override {}
  // The sign tells the two kinds of call apart in one list, which also keeps their order relative
  // to each other.
  void registerTheme(const KivoTheme& theme) override { calls.push_back("+" + theme.id); }
  void unregisterTheme(const std::string& id) override { calls.push_back("-" + id); }
  void replaceThemes(const std::vector<KivoTheme>&) override {}
  std::vector<std::string> calls;
};

using IDs = std::vector<std::string>;

TEST(ThemeRegistrationTests, RegistersTheSelectedThemesInCatalogueOrderOnce) {
  RecordingThemeService service;
  registerBuiltInThemes(service, std::nullopt);
  ASSERT_EQ(service.calls.size(), 31u);
  EXPECT_EQ(service.calls.front(), "+kivo");
  EXPECT_EQ(service.calls.back(), "+everforest");

  // The recorder keeps adding to its list, so it is cleared before each step that compares it
  // afresh.
  service.calls.clear();
  // The result follows the catalogue and not the request: kivo comes before nord, the second nord
  // adds no call, and the unknown id is skipped.
  registerBuiltInThemes(service, IDs{"nord", "kivo", "nord", "no-such-theme"});
  EXPECT_EQ(service.calls, (IDs{"+kivo", "+nord"}));

  service.calls.clear();
  // An empty list means no themes, while an absent list means all of them; mixing up the two would
  // register 31 themes here.
  registerBuiltInThemes(service, IDs{});
  EXPECT_TRUE(service.calls.empty());

  unregisterBuiltInThemes(service, IDs{"dracula", "monokai"});
  EXPECT_EQ(service.calls, (IDs{"-dracula", "-monokai"}));
}

TEST(ThemeRegistrationTests, UnmatchedIdsAndReservedIds) {
  // The repeated x is reported once and the order of the request is kept. The id kivo-dark is
  // reserved but is not a catalogue theme, so it counts as unmatched.
  EXPECT_EQ(KivoThemeRegistration::unmatchedThemeIDs(IDs{"nord", "x", "x", "kivo-dark"}), (IDs{"x", "kivo-dark"}));
  EXPECT_TRUE(KivoThemeRegistration::unmatchedThemeIDs(std::nullopt).empty());

  const auto reserved = KivoThemeContract::reservedThemeIDs();
  // The constant is kept apart from the list, so both must change together when a theme is added.
  ASSERT_EQ(reserved.size(), KivoThemeContract::reservedThemeIDCount);
  EXPECT_EQ(reserved.size(), 34u);
  // Stepping back from the end needs at least three ids. The 31 before them match the size of the
  // catalogue.
  EXPECT_EQ(IDs(reserved.end() - 3, reserved.end()), (IDs{"kivo-system", "kivo-dark", "kivo-light"}));
  EXPECT_EQ(reserved.front(), "kivo");
}

TEST(ThemeAppearanceFilterTests, FiltersByExactKindAndReadsRawValues) {
  const auto all = KivoThemeCatalog::all();
  // A system theme appears under system and all, not under dark or light, so the three narrower
  // filters split the catalogue without overlap.
  EXPECT_EQ(apply(ThemeAppearanceFilter::all, all).size(), 31u);
  EXPECT_EQ(apply(ThemeAppearanceFilter::dark, all).size(), 15u);
  EXPECT_EQ(apply(ThemeAppearanceFilter::system, all).size(), 13u);
  IDs light;
  for (const auto& theme : apply(ThemeAppearanceFilter::light, all)) light.push_back(theme.id);
  // Filtering keeps the catalogue order.
  EXPECT_EQ(light, (IDs{"vscode-light", "catppuccin-latte", "rose-pine-dawn"}));
  EXPECT_TRUE(apply(ThemeAppearanceFilter::dark, {}).empty());

  EXPECT_EQ(themeAppearanceFilterFromString("system"), ThemeAppearanceFilter::system);
  // Matching is case-sensitive: the raw value is lower case, and anything else gives no filter
  // instead of a default.
  EXPECT_EQ(themeAppearanceFilterFromString("Dark"), std::nullopt);
  EXPECT_EQ(themeAppearanceFilterFromString(""), std::nullopt);
  EXPECT_EQ(title(ThemeAppearanceFilter::system), "Follow System");
}

}  // namespace
}  // namespace kivo::kivo_theme_pack
