// The provider settings page (cloud and local scope) and the add-provider sheet as the Qt back end
// paints them, light and dark, against golden images (tolerance: GoldenImage.hpp).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "../KivoUIQtTests/GoldenImage.hpp"
#include "ProviderPageFixture.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "PluginLLMProviderSettings/CustomCloudProviderEditor.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsPageViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsViews.hpp"

using namespace kivo::plugin_llm_provider_settings;
using namespace kivo::ui_core;
using namespace scripted_llm;

namespace {

const std::filesystem::path goldenFolder =
    std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "PluginLLMProviderSettingsTests" / "Golden";

void ensureApplication() {
  if (QGuiApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "provider-settings-goldens";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

void useDefaultTheme(ColorScheme scheme) {
  kivo::kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo::kivo_ui::KivoFallbackChromeTheme>());
  kivo::kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
  kivo::kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo::kivo_ui::KivoDefaultTheme>());
}

class ProviderSettingsGoldenTest : public provider_page_test::ProviderPageTest {
 protected:
  ProviderSettingsGoldenTest() {
    ensureApplication();
    cloud->key = "sk-golden-0000";
    auto state = stateOf(kivo::kit_llm::LLMModelDownloadStatus::downloading(), "q4");
    state.downloadedModelIDs = {"q8"};
    state.progress.fractionCompleted = 0.425;
    state.progress.speedBytesPerSecond = 3.5 * 1024 * 1024;
    downloads = std::make_shared<ProviderModelDownloadViewModel>(state);
  }

  // Runs what appearing posts (the rows measure their width) before the frame is painted.
  std::function<void(ViewGraph&, kivo::ui_qt::TextEditing&)> settle(Size size) {
    return [this, size](ViewGraph& graph, kivo::ui_qt::TextEditing&) {
      for (int round = 0; round < 4; ++round) {
        main.runUntilIdle();
        graph.update();
        graph.layout(size);
      }
    };
  }

};

}  // namespace

TEST_F(ProviderSettingsGoldenTest, PagesMatchTheirGoldenImages) {
  auto editor = std::make_shared<CustomCloudProviderEditor>(store, std::nullopt);
  auto form = editor->form();
  form.displayName = "Mirror";
  form.modelIDsText = "mirror-large\nmirror-small";
  editor->setForm(form);
  editor->save();  // refused: no endpoint, so the banner shows

  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    useDefaultTheme(scheme);
    struct Case {
      const char* name;
      ProviderSettingsScope scope;
      Size size;
    };
    for (const Case& c : {Case{"cloud", ProviderSettingsScope::cloud, {1000, 720}}, Case{"local", ProviderSettingsScope::local, {1000, 940}},
                          Case{"editor", ProviderSettingsScope::cloud, {560, 620}}}) {
      const std::string golden = std::string(c.name) + (scheme == ColorScheme::light ? "-light.png" : "-dark.png");
      SCOPED_TRACE(golden);
      scope->setScope(c.scope);
      // The sheet's window paints the editor's background.
      const AnyView view = c.name == std::string("editor")
                               ? kivo::kivo_ui::appSurface(AnyView(CustomCloudProviderEditorSheet{editor, {}}),
                                                           kivo::kivo_ui::AppSurfaceStyle::of(kivo::kivo_ui::AppSurfaceStyle::Kind::panel), 0,
                                                           std::nullopt)
                               : AnyView(ProviderSettingsPage{scope});
      kivo::ui_qt::testing::expectMatchesGolden(
          kivo::ui_qt::renderView(view, c.size, {.colorScheme = scheme, .prepareEditing = settle(c.size)}), goldenFolder / golden);
    }
  }
}
