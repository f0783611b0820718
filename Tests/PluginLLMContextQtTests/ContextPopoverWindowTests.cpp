// The context button in a real window under a private X server: a click opens the popover as a
// popup window under the button, a screen reader reads the usage in it, and its save button goes
// through the real file dialog to a 720-pixel-wide PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "KivoUI/Foundation/ActiveChromeTheme.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoFallbackChromeTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/SavePanel.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KivoUIQt/SavePanel.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "KivoUIQtTests/PrivateDisplay.hpp"
#include "PluginLLMContext/ContextToolbarView.hpp"
#include "PluginLLMContextTests/ContextButtonServices.hpp"

namespace kivo {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Date;
using platform::foundation::UUID;
using provider_message::Message;
using provider_message::MessageRole;

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new ui_qt::testing::PrivateDisplay);

class ContextPopoverWindowTests : public ::testing::Test, protected plugin_llm_context::testing::ContextButtonServices {
 protected:
  ContextPopoverWindowTests() : ContextButtonServices("context-popover-window") {}

  void SetUp() override {
    kivo_ui::ActiveChromeTheme::setCurrent(std::make_shared<kivo_ui::KivoFallbackChromeTheme>());
    kivo_ui::ResolvedSystemColorScheme::setCurrent(ui_core::ColorScheme::light);
    kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
    // A conversation with a user message and an answer whose request used 4,000 input tokens.
    for (const auto role : {MessageRole::user, MessageRole::assistant}) {
      Message message{.id = UUID::random(),
                      .conversationID = conversationID,
                      .role = role,
                      .content = std::string(3000, 'x'),
                      .createdAt = Date::now()};
      if (role == MessageRole::assistant) message.inputTokenCount = 4000;
      messages->insertMessage(message, conversationID);
    }
    state->updateSelectedConversation(conversationID);
  }

  // Serves Qt's loop and the main actor, whose clock runs along, until `done` holds (or 10 s pass:
  // a guard, not a timing).
  bool serveUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > 10000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      mainActor->advance(20ms);
    }
    return true;
  }

  static void click(QWindow& window, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, window.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &press);
    QGuiApplication::sendEvent(&window, &release);
  }
  static void clickNode(ui_qt::ViewWindow& window, const char* identifier) {
    const auto* node = window.graph().findByIdentifier(identifier);
    ASSERT_NE(node, nullptr) << identifier;
    click(window, QPointF(node->frame().midX(), node->frame().midY()));
  }

  // Starts a screen reader's listener that prints the windows it learns of through their events
  // (atspi-popup.py) and waits until it listens.
  void listen(QProcess& reader, const QStringList& needles) {
    reader.start("/usr/bin/python3",
                 QStringList{QStringLiteral(KIVO_TEST_SOURCE_DIR "/PluginLLMContextQtTests/atspi-popup.py"),
                             QGuiApplication::applicationName()} +
                     needles);
    ASSERT_TRUE(serveUntil([&] { return reader.canReadLine() || reader.state() == QProcess::NotRunning; }));
    ASSERT_EQ(reader.readLine().trimmed(), "listening");
  }
  // What it printed once it ended; empty, with a failure recorded, when it did not end.
  QString heard(QProcess& reader) {
    if (!serveUntil([&] { return reader.state() == QProcess::NotRunning; })) {
      ADD_FAILURE() << "the AT-SPI reader did not finish";
      return {};
    }
    return QString::fromUtf8(reader.readAllStandardOutput());
  }

  ui_core::AnyView toolbar() {
    return ui_core::HStack(
               {ui_core::AnyView(plugin_llm_context::ContextToolbarView{state, provider, messages}), ui_core::Spacer()})
        .padding(12)
        .frame(ui_core::FlexibleFrame{.maxWidth = ui_core::infinity,
                                      .maxHeight = ui_core::infinity,
                                      .alignment = ui_core::Alignment::topLeading()});
  }
};

TEST_F(ContextPopoverWindowTests, AClickOpensThePopoverUnderTheButtonWhoseUsageAScreenReaderReads) {
  ui_qt::ViewWindow window(toolbar());
  window.setTitle("Chat");
  window.resize(700, 640);
  window.show();
  ASSERT_TRUE(serveUntil([&] { return window.isExposed(); }));
  ASSERT_TRUE(serveUntil([&] { return !ui_core::testing::showsText(window.graph().root(), "上下文：未知"); }))
      << "the figures are loaded after the quiet period";
  const ui_core::Rect button = window.graph().findByIdentifier("kivo.context.toolbar")->frame();
  QProcess reader;
  listen(reader, {QStringLiteral("请求次数"), QStringLiteral("保存为图片")});
  clickNode(window, "kivo.context.toolbar");
  ASSERT_TRUE(serveUntil([&] { return window.popups().windows().size() == 1; }));
  QWindow* popover = window.popups().windows()[0];
  EXPECT_EQ(popover->type(), Qt::Popup);
  EXPECT_EQ(popover->transientParent(), &window);
  const QPoint top = popover->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
  EXPECT_NEAR(top.y(), button.maxY(), 1) << "below the button, its arrow on the button's bottom edge";
  EXPECT_NEAR(top.x() + popover->width() / 2.0, button.midX(), popover->width() / 2.0);
  EXPECT_GE(popover->width(), 360);

  // The history loads while it is open (one request), and a screen reader hears the popover's
  // window change and finds the usage in it.
  auto* content = dynamic_cast<ui_qt::ViewWindow*>(popover);
  ASSERT_NE(content, nullptr);
  ASSERT_TRUE(serveUntil([&] {
    content->refresh();
    return ui_core::testing::showsText(content->graph().root(), "1");
  }));
  const QString tree = heard(reader);
  for (const char* line : {"label|估算输入", "label|请求次数", "push button|保存为图片"})
    EXPECT_TRUE(tree.contains(QString::fromUtf8(line))) << line << "\n" << tree.toStdString();
  EXPECT_TRUE(tree.contains(QStringLiteral("|上下文窗口 "))) << "the ring reads the window\n" << tree.toStdString();

  // A switch of conversation closes it.
  state->updateSelectedConversation(UUID::random());
  EXPECT_TRUE(serveUntil([&] { return window.popups().windows().empty(); }));
}

TEST_F(ContextPopoverWindowTests, TheSaveButtonWritesThePictureWhereTheFileDialogSays) {
  ui_qt::ViewWindow window(toolbar());
  ASSERT_NE(ui_core::SavePanel::installed(), nullptr) << "a window installs the Qt save panel";
  window.resize(700, 640);
  window.show();
  ASSERT_TRUE(serveUntil([&] { return window.isExposed(); }));
  clickNode(window, "kivo.context.toolbar");
  ASSERT_TRUE(serveUntil([&] { return window.popups().windows().size() == 1; }));
  QPointer<QWindow> popover = window.popups().windows()[0];
  auto* content = dynamic_cast<ui_qt::ViewWindow*>(popover.data());
  ASSERT_NE(content, nullptr);
  ASSERT_TRUE(serveUntil([&] { return content->isExposed(); }));
  clickNode(*content, "kivo.context.popover.export");

  QPointer<QFileDialog> dialog;
  ASSERT_TRUE(serveUntil([&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) dialog = found;
    return !dialog.isNull();
  })) << "the save panel opens";
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_TRUE(dialog->isModal());
  EXPECT_EQ(dialog->defaultSuffix(), "png");
  // It offers the user's pictures folder, or the home folder without one, never the folder the
  // program runs in.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QString offered = QDir(pictures).exists() ? pictures : QDir::homePath();
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), QDir(offered).absolutePath().toStdString());
  EXPECT_NE(dialog->directory().absolutePath().toStdString(), QDir::currentPath().toStdString());
  const auto destination = directory / "saved.png";
  dialog->setDirectory(QString::fromStdString(directory.string()));
  dialog->selectFile(QString::fromStdString(destination.string()));
  QMetaObject::invokeMethod(dialog.data(), "accept");  // as its Save button does
  ASSERT_TRUE(serveUntil([&] { return std::filesystem::exists(destination); })) << "written off the main actor";
  ASSERT_TRUE(serveUntil([&] { return !QImage(QString::fromStdString(destination.string()), "PNG").isNull(); }));
  const QImage saved(QString::fromStdString(destination.string()), "PNG");
  EXPECT_EQ(saved.width(), 720);
  EXPECT_GT(saved.height(), 300);
}

}  // namespace
}  // namespace kivo
