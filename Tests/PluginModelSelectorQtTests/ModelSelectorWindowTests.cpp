// The model button in the chat column of a real window under a private X server: a click opens its
// popover as a popup window, a model chosen there becomes the selected conversation's model and
// closes the popover, and a screen reader finds the button, the providers and the models.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QPointer>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "KivoUIQtTests/PrivateDisplay.hpp"
#include "KivoUIQtTests/WindowTestSupport.hpp"
#include "ModelSelectorQtScene.hpp"
#include "PluginModelSelector/ModelSelectorPlugin.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"

namespace {

using namespace kivo;
using kivo::ui_qt::ViewWindow;
using kivo::ui_qt::testing::click;
using kivo::ui_qt::testing::readAccessibilityTree;
using kivo::ui_qt::testing::serveUntil;

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new ui_qt::testing::PrivateDisplay);

// Clicks the middle of the view with the identifier; false when the window shows none.
bool clickIdentified(ViewWindow& window, const std::string& identifier) {
  const auto* node = window.graph().findByIdentifier(identifier);
  if (!node) return false;
  click(window, QPointF(node->frame().midX(), node->frame().midY()));
  return true;
}

// The popup's elements as Qt's accessibility bridge serves them ("role|name" lines; the roles a
// reader shows for buttons, texts and fields). Qt leaves popup windows out of the application's
// children, so a reader meets them through the bridge's window events rather than the tree walk.
QStringList accessibleLines(QAccessibleInterface* node, int depth = 0) {
  QStringList lines;
  if (!node || depth > 60) return lines;
  const auto role = node->role();
  const QString name = role == QAccessible::Button         ? QStringLiteral("push button")
                       : role == QAccessible::StaticText   ? QStringLiteral("label")
                       : role == QAccessible::EditableText ? QStringLiteral("text")
                       : role == QAccessible::Dialog       ? QStringLiteral("dialog")
                       : role == QAccessible::Grouping     ? QStringLiteral("panel")
                                                           : QString::number(role);
  lines << name + "|" + node->text(QAccessible::Name);
  for (int i = 0; i < node->childCount(); ++i) lines << accessibleLines(node->child(i), depth + 1);
  return lines;
}

class ModelSelectorWindow : public selector_test::SelectorQtTest {
 protected:
  ModelSelectorWindow() {
    kernel->registerProvider<provider_chat_section::ChatSectionProviding>(column);
    kernel->registerProvider<provider_llm_manager::LLMManaging>(manager);
    kernel->registerProvider<provider_conversation::ConversationManaging>(conversations);
    column->setContextActive(true);
  }
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel = std::make_shared<kernel_core::KernelCoreContainer>();
  std::shared_ptr<provider_chat_section::DefaultChatSectionProviding> column =
      std::make_shared<provider_chat_section::DefaultChatSectionProviding>();
  plugin_model_selector::ModelSelectorPlugin plugin;
};

TEST_F(ModelSelectorWindow, AClickOpensThePopoverWhoseChoiceSwitchesTheConversationAndClosesIt) {
  const auto conversation = newConversation();
  conversations->selectConversation(conversation);
  plugin.onBoot(*kernel);
  ViewWindow window(column->makeChatSectionView());
  window.setTitle("Chat");
  window.resize(420, 640);
  window.show();
  ASSERT_TRUE(serveUntil(
      main, [&] { return window.isExposed() && window.graph().findByIdentifier("kivo.model-selector.button"); }));

  ASSERT_TRUE(clickIdentified(window, "kivo.model-selector.button"));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1; }));
  QPointer<QWindow> popup = window.popups().windows()[0];
  EXPECT_EQ(popup->type(), Qt::Popup);
  EXPECT_EQ(popup->transientParent(), &window);
  auto* content = dynamic_cast<ViewWindow*>(popup.data());
  ASSERT_TRUE(content);
  ASSERT_TRUE(
      serveUntil(main, [&] { return content->graph().findByIdentifier("kivo.model-selector.popover") != nullptr; }));
  // Above the button: the action bar is at the foot of the column.
  const QPoint top = popup->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
  EXPECT_LT(top.y() + popup->height(), window.graph().findByIdentifier("kivo.model-selector.button")->frame().minY() + 1);

  const QString tree = readAccessibilityTree(main);
  EXPECT_TRUE(tree.contains(QStringLiteral("push button|Select Model"))) << tree.toStdString();
  ASSERT_TRUE(serveUntil(main, [] { return QAccessible::isActive(); }));
  content->refresh();
  const QString popover = accessibleLines(QAccessible::queryAccessibleInterface(content)).join('\n');
  // The provider in use says so; the relays' header is one element named after it.
  for (const char* line :
       {"push button|智谱清言, 3 models, In Use", "push button|glm-4-长文本", "text|Search providers",
        "push button|Cloud", "panel|Relay", "push button|All", "push button|Image Models"})
    EXPECT_TRUE(popover.contains(QString::fromUtf8(line))) << line << "\n" << popover.toStdString();

  // Browsing another provider keeps the popover open; choosing its model switches the conversation.
  ASSERT_TRUE(clickIdentified(*content, "kivo.model-selector.provider.zeta"));
  ASSERT_TRUE(
      serveUntil(main, [&] { return content->graph().findByIdentifier("kivo.model-selector.model.z1") != nullptr; }));
  EXPECT_EQ(window.popups().windows().size(), 1u);
  ASSERT_TRUE(clickIdentified(*content, "kivo.model-selector.model.z1"));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().empty(); }));
  EXPECT_EQ(conversations->modelID(conversation), idOf("zeta", "z1"));
  EXPECT_EQ(plugin.viewModel()->currentSelectionTitle(), "zeta cloud · z1");
  ASSERT_TRUE(serveUntil(main, [&] {
    const auto* button = window.graph().findByIdentifier("kivo.model-selector.button");
    return button && ui_core::testing::showsText(*button, "zeta cloud · z1");
  }));
  plugin.onShutdown(*kernel);
}

}  // namespace
