// The conversations settings page as the Qt back end paints it, light and dark, against golden
// images (tolerance: GoldenImage.hpp): a listed store with its chart, the picked conversation's
// detail and its messages.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "../KivoUIQtTests/GoldenImage.hpp"
#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginConversationManager/ConversationStoreSettingsView.hpp"
#include "PluginConversationManager/ConversationStoreSettingsViewModel.hpp"
#include "SettingsFakeCapability.hpp"

using namespace kivo::plugin_conversation_manager;
using namespace kivo::ui_core;
using conversation_store_test::FakeCapability;
using kivo::test::at1970;
using kivo::test::uuid;

namespace {

const std::filesystem::path goldenFolder = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "ConversationStoreTests" / "Golden";

void ensureApplication() {
  if (QGuiApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "conversation-store-goldens";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

}  // namespace

TEST(ConversationStoreGolden, ThePageMatchesItsGoldenImages) {
  ensureApplication();
  kivo::platform::async::ScopedMainActor main;
  auto capability = std::make_shared<FakeCapability>();
  capability->setConversations(6);
  for (int n = 1; n <= 6; ++n) capability->counts[uuid(n)] = n * 3;
  capability->messages[uuid(6)] = {
      {.id = uuid(100), .conversationID = uuid(6), .role = kivo::provider_message::MessageRole::user, .content = "列出仓库里的文件", .createdAt = at1970(10)},
      {.id = uuid(101), .conversationID = uuid(6), .role = kivo::provider_message::MessageRole::assistant, .content = "README.md, Sources/, Tests/",
       .createdAt = at1970(20)}};
  auto model = ConversationStoreSettingsViewModel::make(capability);
  const Size size{1000, 1100};
  // Appearing loads the page and the picked conversation's messages before the frame is painted.
  auto settle = [&](ViewGraph& graph, kivo::ui_qt::TextEditing&) {
    for (int round = 0; round < 6; ++round) {
      main.runUntilIdle();
      graph.update();
      graph.layout(size);
    }
  };
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const std::string golden = scheme == ColorScheme::light ? "conversations-light.png" : "conversations-dark.png";
    SCOPED_TRACE(golden);
    kivo::kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo::kivo_ui::KivoFallbackChromeTheme>());
    kivo::kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
    kivo::kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo::kivo_ui::KivoDefaultTheme>());
    kivo::ui_qt::testing::expectMatchesGolden(
        kivo::ui_qt::renderView(AnyView(ConversationStoreSettingsView{model}), size, {.colorScheme = scheme, .prepareEditing = settle}),
        goldenFolder / golden);
  }
}
