// The model button and its open popover as the Qt back end paints them, in light and dark, with a
// provider and a model named in Chinese.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <limits>

#include "KitLLM/Service/VendorAPIService.hpp"
#include "KitUserModels/UserModelEditableProvider.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQtTests/GoldenImage.hpp"
#include "KivoUIQtTests/QtTestSupport.hpp"
#include "ModelSelectorQtScene.hpp"
#include "PluginModelSelector/ActionBarButton.hpp"
#include "PluginModelSelector/ModelListItem.hpp"
#include "PluginModelSelector/PopoverContent.hpp"
#include "PluginModelSelector/UserModelsEditorView.hpp"

namespace {

using namespace kivo;
using namespace kivo::plugin_model_selector;
using namespace kivo::ui_core;

// KIVO_TEST_SOURCE_DIR comes in as a macro, so the stored images are looked up in the test source
// tree and a renamed folder or file shows up as a failed comparison.
const std::filesystem::path goldenFolder =
    std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "PluginModelSelectorQtTests" / "Golden";

class ModelSelectorGolden : public selector_test::SelectorQtTest {
 protected:
  // Sets the chrome theme, the resolved system scheme and the theme store through static setters.
  // Views drawn afterwards share these values, so each pass must call this before its first
  // renderView. The same scheme also goes into renderView's options; if the two differed, one
  // image could mix light and dark colours.
  void inScheme(ColorScheme scheme) {
    kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
    kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
    kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
  }
};

// A view on the theme's background, as the chat column shows its bar.
struct OnBackground {
  AnyView content;
  AnyView body(ViewContext& context) const {
    // The unbounded frame has to come before the background. It lets the content's box grow to the
    // whole canvas, and the colour is then laid behind that box; the other way round the colour
    // would cover just the content's own size.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    return content.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
        .background(ColorView(kivo_ui::observeTheme(context).wrappedValue()->background()));
  }
};

// The button where the action bar puts it, at the foot of the canvas, its popover open above it.
AnyView openPopoverScene(const std::shared_ptr<ModelSelectorViewModel>& model) {
  // Both bindings are constant, so the popover is open from the first layout and nothing inside it
  // can close it. No click is needed, and the button's action can stay empty.
  AnyView button = Button(AnyView(ActionBarButtonLabel{model->currentSelectionTitle(), true}), [] {})
                       .popover(Binding<bool>::constant(true),
                                AnyView(PopoverContent{model, Binding<bool>::constant(true)}), Edge::top);
  // The upper Spacer takes the free height and pushes the bar to the foot, which leaves room for a
  // popover on the top edge. The Spacer after the button holds it at the leading side. With zero
  // spacing, the 6 and 10 point insets alone set the distance to the edges.
  return AnyView(OnBackground{
      VStack({Spacer(), HStack({std::move(button), Spacer()}).padding(EdgeInsets{6, 10, 6, 10})}, {.spacing = 0})});
}

// One view model serves both passes, so the two schemes draw the same selection and differ in
// colours alone. Each pass compares three images: the button, a label that has to be cut, and the
// open popover.
TEST_F(ModelSelectorGolden, TheButtonAndItsOpenPopoverMatchTheirImagesInLightAndDark) {
  // Qt needs its application object before it can lay out and paint text, so this comes before any
  // rendering.
  ui_qt::testing::ensureApplication();
  const auto model = selector();
  // Runs the work queued while the selector was made, so that the images show a settled state.
  main.runUntilIdle();
  // The fixture selected this model in its constructor. Asserting the title first means a wrong
  // selection stops the test here with a readable message, not later as a set of differing images.
  ASSERT_EQ(model->currentSelectionTitle(), "智谱清言 · glm-4-长文本");
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const bool dark = scheme == ColorScheme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    inScheme(scheme);
    // Completes the file names: in the dark pass "button" becomes "button-dark.png" and "popover"
    // becomes "popover-dark.png".
    const std::string suffix = dark ? "-dark.png" : "-light.png";
    const QImage button = ui_qt::renderView(AnyView(OnBackground{AnyView(ActionBarButton{model}).padding(8)}),
                                            {260, 44}, {.scale = 2, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(button, goldenFolder / ("button" + suffix));
    // A name too long for its room loses its middle.
    const QImage cut = ui_qt::renderView(
        AnyView(
            OnBackground{AnyView(ActionBarButtonLabel{"智谱清言 · glm-4-plus-0111-long-context-preview-edition", false})
                             .padding(8)}),
        {220, 44}, {.scale = 2, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(cut, goldenFolder / ("button-long" + suffix));
    // The canvas has to hold the bar and the popover above it, hence 830 by 700 against the
    // button's 260 by 44.
    const QImage popover = ui_qt::renderView(openPopoverScene(model), {830, 700}, {.scale = 1, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(popover, goldenFolder / ("popover" + suffix));
  }
}

// The rows of the model list in their states: in use, downloading, not downloaded with its size
// and tools, retired, the provider's lightweight model with vision and a context window.
AnyView modelRowsScene() {
  // Takes just the fields that the rows vary and passes nullopt or true for the others. The last
  // three parameters are all bool, so swapping vision, tools and retired would still compile and
  // quietly draw another state.
  const auto record = [](std::string id, std::optional<std::string> name, std::optional<std::int64_t> window,
                         std::optional<std::int64_t> size, bool vision, bool tools, bool retired) {
    return kit_llm::LLMModelInfo(std::move(id), std::move(name), window, std::nullopt, size, true, vision, tools,
                                 retired, std::nullopt);
  };
  using Kind = ModelDownloadStatus::Kind;
  struct Row {
    kit_llm::LLMModelInfo info;
    bool isSelected;
    bool isUtility;
    ModelDownloadStatus status;
  };
  // The order here is the order in the image, so moving or adding a row changes both golden files.
  // The number beside the kind is the download progress: 0.425 belongs to the downloading row and
  // is written as 43%. The fourth row has an Arabic name, which puts right-to-left text into the
  // same layout.
  const Row table[] = {
      {record("qwen-max", "通义千问 Max", 131072, std::nullopt, false, true, false),
       true,
       false,
       {Kind::unavailable, 0}},
      {record("mlx-community/Qwen3-8B-4bit", "Qwen3 8B", 32768, 4'000'000'000, false, true, false),
       false,
       false,
       {Kind::downloading, 0.425}},
      {record("gemma-3-4b", "Gemma 3 4B", std::nullopt, 2'500'000'000, true, false, false),
       false,
       false,
       {Kind::notDownloaded, 0}},
      {record("legacy-1", "نموذج قديم", 8192, std::nullopt, false, false, true), false, false, {Kind::unavailable, 0}},
      {record("glm-4-flash", "GLM-4 Flash", 1'000'000, std::nullopt, true, true, false),
       false,
       true,
       {Kind::downloaded, 0}},
  };
  std::vector<AnyView> rows;
  for (const auto& row : table) {
    // The row gets its name and id separately from the record, as modelListItemContent does, and
    // the empty last argument leaves it without a handler; nothing is clicked in a still image.
    rows.push_back(AnyView(
        ModelListItem{row.info.displayName, row.info.id, row.isSelected, row.info, row.isUtility, row.status, {}}));
  }
  return AnyView(OnBackground{VStack(std::move(rows), {.spacing = 4}).padding(8)});
}

// The rows are built from plain values, so this test makes no selector and has no queue to run.
// The scene is built anew in each pass, after inScheme has set the theme.
TEST_F(ModelSelectorGolden, TheModelRowsInTheirStatesMatchTheirImages) {
  ui_qt::testing::ensureApplication();
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const bool dark = scheme == ColorScheme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    inScheme(scheme);
    const QImage rows = ui_qt::renderView(modelRowsScene(), {470, 330}, {.scale = 1, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(rows, goldenFolder / (dark ? "model-rows-dark.png" : "model-rows-light.png"));
  }
}

TEST_F(ModelSelectorGolden, TheUserModelsEditorMatchesItsImagesInLightAndDark) {
  ui_qt::testing::ensureApplication();
  // A built-in model with tools but without vision, size or retirement; only the id, name and
  // window vary.
  const auto builtIn = [](const char* id, const char* name, std::int64_t window) {
    return kit_llm::LLMModelInfo(id, name, window, std::nullopt, std::nullopt, true, false, true, false, std::nullopt);
  };
  // The id "deepseek" is what the editor is given below to find its provider, and the default
  // model "deepseek-chat" is one of the two listed. The info is moved into the provider next, so
  // it must not be read after that.
  kit_llm::LLMProviderInfo info(
      "deepseek", "深度求索", "", "deepseek-chat",
      {builtIn("deepseek-chat", "DeepSeek Chat", 131072), builtIn("deepseek-reasoner", "DeepSeek 推理", 65536)}, false,
      std::nullopt, std::nullopt, kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
  auto editable = std::make_shared<kit_user_models::UserModelEditableProvider>(
      std::move(info), std::make_shared<kit_llm::VendorAPIService>(), "custom-models.json");
  // Adds one user model beside the two built-in ones, so the editor has both kinds to show. This
  // one has vision as well as tools.
  editable->saveUserModel(kit_llm::LLMModelInfo("my-model", "我的模型", 32000, std::nullopt, std::nullopt, true, true,
                                                true, false, std::nullopt));
  // Registered before selector() is called, so that the new view model already meets the provider
  // when it first reads the manager.
  manager->registerProvider(editable);
  const auto model = selector();
  main.runUntilIdle();
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const bool dark = scheme == ColorScheme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    inScheme(scheme);
    // The canvas takes the editor's own width and height constants, so changing either one also
    // changes the size of the image and calls for new golden files. The editor is drawn without
    // OnBackground, unlike the other scenes.
    const QImage editor = ui_qt::renderView(AnyView(UserModelsEditorView{model, "deepseek", [] {}}),
                                            {UserModelsEditorView::width, UserModelsEditorView::height},
                                            {.scale = 1, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(editor, goldenFolder / (dark ? "editor-dark.png" : "editor-light.png"));
  }
}

}  // namespace
