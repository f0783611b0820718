// The chat column as the Qt back end paints it: the header with the conversation's title, the skills pill in the
// toolbar strip, a background-task card in the stack, the pending-message list and a question card
// pinned at the foot, in light and dark.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <filesystem>
#include <memory>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQtTests/GoldenImage.hpp"
#include "KivoUIQtTests/QtTestSupport.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginAskUser/AskUserQuestionPanel.hpp"
#include "PluginConversationPendingMessage/ConversationPendingMessagePlugin.hpp"
#include "PluginConversationTitle/ConversationTitleHeader.hpp"
#include "PluginSkill/SkillChatToolbar.hpp"
#include "PluginSkill/SkillService.hpp"
#include "PluginToolManager/BackgroundTaskCardView.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"

namespace kivo {
namespace {

using namespace provider_chat_section;
using platform::foundation::UUID;

// KIVO_TEST_SOURCE_DIR is a macro that has to be defined by the build. The images are thus looked
// up under that folder, whatever directory the test is started from.
const std::filesystem::path goldenFolder = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "ChatColumnQtTests" / "Golden";

// The column on the theme's surface, as the workbench's trailing pane shows it.
struct OnSurface {
  ui_core::AnyView column;
  ui_core::AnyView body(ui_core::ViewContext& context) const {
    // The theme is looked up when the body is evaluated, not when the view is built, so one Scene
    // can be drawn first in the light and then in the dark theme.
    return column.background(ui_core::ColorView(kivo_ui::observeTheme(context).wrappedValue()->surface()));
  }
};

// Holds the column and the view models behind it, filled with fixed content. The bar items and the
// list capture their model by shared pointer rather than the Scene itself, so a view keeps its
// model alive on its own.
struct Scene {
  std::shared_ptr<DefaultChatSectionProviding> column = std::make_shared<DefaultChatSectionProviding>();
  std::shared_ptr<plugin_skill::SkillChatToolbarViewModel> skills;
  std::shared_ptr<plugin_conversation_pending_message::PendingMessageViewModel> pending;

  // Set by a member initializer because the constructor body uses it from the start, first for the
  // title and then in the closure of the header item.
  std::shared_ptr<plugin_conversation_title::ConversationTitleViewModel> title_ =
      std::make_shared<plugin_conversation_title::ConversationTitleViewModel>();

  Scene() {
    column->setContextActive(true);
    // Chinese and Latin text side by side makes the image cover font fallback within one line.
    title_->setTitle("发布说明 · Release notes");
    skills = std::make_shared<plugin_skill::SkillChatToolbarViewModel>(std::make_shared<plugin_skill::SkillService>(
        30.0, 50, std::make_shared<plugin_skill::SkillScanner>(),
        std::make_shared<plugin_skill::BuiltinSkillCatalog>(std::nullopt, "none")));
    // The two skills are handed in directly, so the pill does not depend on which skills are
    // installed on the machine.
    skills->update(std::nullopt,
                   {provider_skill::SkillMetadata::make(std::nullopt, "a", "A", ""),
                    provider_skill::SkillMetadata::make(std::nullopt, "b", "B", "")},
                   false, false);
    pending = std::make_shared<plugin_conversation_pending_message::PendingMessageViewModel>(nullptr);
    const UUID conversation = UUID::random();
    // The messages below carry the same conversation id as the one selected here; messages of
    // another conversation would not belong to what the list shows.
    pending->setSelectedConversationID(conversation);
    provider_message_sender::PendingChatMessage first{UUID::random(), conversation, "再检查一次测试"};
    // Two default attachments without any image data, so this row differs from the second message,
    // which has none.
    first.imageAttachments.resize(2);
    pending->setPendingMessages({first, {UUID::random(), conversation, "Then update the changelog"}});

    ChatSectionBarItem title;
    title.id = "title";
    title.placement = ChatSectionBarPlacement::header;
    title.makeView = [model = title_] { return ui_core::AnyView(plugin_conversation_title::HeaderView{model}); };
    ChatSectionBarItem pill;
    pill.id = "skills";
    pill.placement = ChatSectionBarPlacement::toolbarTrailing;
    pill.makeView = [model = skills] { return ui_core::AnyView(plugin_skill::SkillChatToolbarView{model}); };
    column->registerBarItems({title, pill});

    ChatSectionItem card;
    card.id = "card";
    // The closure captures nothing and builds the card from constants, so the card comes out the
    // same for both colour schemes.
    card.makeView = [] {
      return ui_core::AnyView(plugin_tool_manager::BackgroundTaskCardView{
                                  "T-42", background_tasks::BackgroundTaskStatus::failed, 2, "/tmp/kivo/T-42.log",
                                  "Background task T-42 failed.\nmake check\nOutput file: /tmp/kivo/T-42.log", nullptr})
          .padding(12);
    };
    ChatSectionItem list;
    list.id = "pending";
    list.placement = ChatSectionPlacement::bottomFixed;
    list.makeView = [model = pending] { return ui_core::AnyView(plugin_conversation_pending_message::PendingMessageListView{model}); };
    ChatSectionItem question;
    question.id = "question";
    // The pending list and the question are both placed at bottomFixed, and order is what settles
    // their sequence there. The card keeps the default placement.
    question.order = 1;
    question.placement = ChatSectionPlacement::bottomFixed;
    question.makeView = [] {
      plugin_ask_user::AskUserPendingResponse response;
      response.question = "要先运行迁移吗？";
      response.mode = "choice";
      // One option in Arabic with a description and a value, one in English with neither: this
      // covers right-to-left text beside left-to-right text and both shapes of an option.
      response.options = {{"نعم، شغّلها", "يعمل على نسخة", "safe"}, {"Not yet", std::nullopt, std::nullopt}};
      // The random ids here and above differ from run to run. The comparison with a stored image
      // holds only as long as no view draws them.
      return ui_core::AnyView(plugin_ask_user::AskUserPendingView{{response, "call-1", UUID::random(), std::nullopt}});
    };
    column->registerItems({card, list, question});
    // A root wrapper receives the finished column and returns it wrapped. The surface is therefore
    // painted behind all the items, and without it the image would lack the theme's background.
    column->registerRootWrappers({{"surface", 0, ChatSectionScope::global(),
                                   [](ui_core::AnyView inner) { return ui_core::AnyView(OnSurface{std::move(inner)}); }}});
  }
};

// One Scene serves both passes, and a failure names its scheme through SCOPED_TRACE.
TEST(ChatColumnGolden, MatchesItsImagesInLightAndDark) {
  ui_qt::testing::ensureApplication();
  // Declared before the Scene so that it is in place while the view models are built and, as
  // locals are destroyed in reverse order, outlives them.
  platform::async::ScopedMainActor main;
  Scene scene;
  // Work queued while the Scene was built is run to its end first; otherwise the first image could
  // show a state that is not yet complete.
  main.runUntilIdle();
  for (const auto scheme : {ui_core::ColorScheme::light, ui_core::ColorScheme::dark}) {
    const bool dark = scheme == ui_core::ColorScheme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    // These three settings are static and shared by the process, so they are set again in each
    // pass, before the view is made and rendered. They stay set after the test, with the dark
    // scheme last.
    kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
    kivo_ui::ResolvedSystemColorScheme::setCurrent(scheme);
    kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
    // The column view is made anew for each scheme. Size and scale are fixed because a stored
    // image can match only a picture of the same dimensions, and the scheme is passed here as well
    // as set globally above.
    const QImage image = ui_qt::renderView(scene.column->makeChatSectionView(), {360, 720}, {.scale = 1, .colorScheme = scheme});
    ui_qt::testing::expectMatchesGolden(image, goldenFolder / (dark ? "chat-column-dark.png" : "chat-column-light.png"));
  }
}

}  // namespace
}  // namespace kivo
