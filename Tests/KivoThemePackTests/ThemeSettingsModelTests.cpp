/*
 * Drives the model behind the theme settings page against a real theme service and checks which
 * theme it previews. Three things move the preview: the applied theme, the appearance filter and a
 * direct preview call. The model also observes the service, so a selection made elsewhere reaches
 * it and raises its revision. The fixture gives its services one serial writer, which is drained
 * at the end of a test.
 */
#include <gtest/gtest.h>

#include "../Support/TestEnvironment.hpp"
#include "KivoThemePack/KivoThemeCatalog.hpp"
#include "KivoThemePack/ThemeSettingsModel.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "ProviderTheme/DefaultThemeProviding.hpp"

namespace kivo::kivo_theme_pack {
namespace {

using provider_theme::KivoTheme;

class ThemeSettingsModelTests : public ::testing::Test {
 protected:
  // Makes a service with its own temporary folder, so what one test stores cannot turn up in
  // another.
  std::shared_ptr<provider_theme::DefaultThemeProviding> service(std::vector<KivoTheme> themes) {
    return std::make_shared<provider_theme::DefaultThemeProviding>(test::makeTempDirectory("theme-page"),
                                                                   std::move(themes), "unused", writer);
  }
  void TearDown() override {
    // The executor runs its work in order, so waiting for an empty job means that everything
    // queued before it has finished.
    writer->dispatchSync([] {});
  }

  // GoogleTest builds a new fixture for each test, so each test has its own writer.
  std::shared_ptr<platform::async::SerialExecutor> writer = platform::async::SerialExecutor::make("test-writer");
};

TEST_F(ThemeSettingsModelTests, WithoutThemesNothingIsPreviewed) {
  // With an empty service both the preview id and the resolved theme must be empty, so callers
  // have to handle the missing value.
  auto model = ThemeSettingsModel::make(service({}));
  model->appear();
  EXPECT_EQ(model->selectedID(), std::nullopt);
  EXPECT_EQ(model->resolvedPreviewItem(), std::nullopt);
}

TEST_F(ThemeSettingsModelTests, WithoutAnAppliedThemeTheFirstFilteredOneIsPreviewed) {
  auto themes = service({});
  for (const auto& theme : KivoThemeCatalog::all()) themes->registerTheme(theme);
  auto model = ThemeSettingsModel::make(themes);
  // The filter is set before appear(), so the first preview is taken from the dark list, whose
  // first theme is midnight, and not from the whole catalogue.
  model->setAppearanceFilter(ThemeAppearanceFilter::dark);
  model->appear();
  EXPECT_EQ(model->selectedID(), "midnight");
}

TEST_F(ThemeSettingsModelTests, TheFilterKeepsAListedPreviewAndOtherwiseMovesToTheTop) {
  auto themes = service(KivoThemeCatalog::all());
  themes->select("dracula");
  auto model = ThemeSettingsModel::make(themes);
  model->appear();
  EXPECT_EQ(model->selectedID(), "dracula");

  // Dracula is not in the light list, so the preview moves to that list's first theme.
  model->setFilterIndex(2);
  EXPECT_EQ(model->appearanceFilter(), ThemeAppearanceFilter::light);
  EXPECT_EQ(model->selectedID(), "vscode-light");
  // Index 0 still lists vscode-light, so the preview stays there and does not return to the
  // applied dracula.
  model->setFilterIndex(0);
  EXPECT_EQ(model->selectedID(), "vscode-light");
  EXPECT_EQ(model->filterIndex(), 0);

  // A filter that lists nothing: no preview id, but the preview falls back to the first theme.
  themes->replaceThemes({KivoThemeCatalog::dracula(), KivoThemeCatalog::nord()});
  model->setAppearanceFilter(ThemeAppearanceFilter::light);
  EXPECT_EQ(model->selectedID(), std::nullopt);
  EXPECT_EQ(model->resolvedPreviewItem()->id, "dracula");
}

TEST_F(ThemeSettingsModelTests, ApplyingGoesThroughTheServiceAndMovesThePreview) {
  auto themes = service(KivoThemeCatalog::all());
  auto model = ThemeSettingsModel::make(themes);
  model->appear();
  // Previewing changes the model only; the service keeps kivo selected.
  model->preview("nord");
  EXPECT_EQ(model->selectedID(), "nord");
  EXPECT_EQ(themes->selectedThemeId(), "kivo");

  // Kivo is already applied, so nothing changes: the revision stays at 0 and the preview is not
  // pulled back from nord.
  model->apply(KivoThemeCatalog::kivo());
  EXPECT_EQ(model->revision(), 0);
  EXPECT_EQ(model->selectedID(), "nord");

  model->apply(KivoThemeCatalog::monokai());
  EXPECT_EQ(model->revision(), 1);
  EXPECT_EQ(model->selectedID(), "monokai");
  EXPECT_EQ(model->appliedThemeID(), "monokai");

  // A copy with an id the service does not hold: applying it leaves monokai in place.
  auto unknown = KivoThemeCatalog::monokai();
  unknown.id = "unknown";
  model->apply(unknown);
  EXPECT_EQ(model->appliedThemeID(), "monokai");

  // Applied elsewhere: the preview follows.
  themes->select("gruvbox");
  EXPECT_EQ(model->selectedID(), "gruvbox");
  // Monokai made it 1 and gruvbox makes it 2, which also shows that the unknown theme did not
  // count as a change.
  EXPECT_EQ(model->revision(), 2);
}

TEST_F(ThemeSettingsModelTests, AReleasedModelEndsItsObservation) {
  auto themes = service(KivoThemeCatalog::all());
  // The only owner is a temporary that ends with this statement. The weak pointer can be expired
  // only if the observation holds no strong reference to the model.
  std::weak_ptr<ThemeSettingsModel> weak = ThemeSettingsModel::make(themes);
  EXPECT_TRUE(weak.expired());
  // Nothing is compared here: the notification simply must not reach the released model.
  themes->select("nord");
}

}  // namespace
}  // namespace kivo::kivo_theme_pack
