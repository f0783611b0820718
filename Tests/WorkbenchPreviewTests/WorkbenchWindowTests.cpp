// The workbench root window on a private X server, on the agent server's kernel with a fresh data
// root: its regions and identifiers, pane widths that survive a restart, the theme page, the
// window's pixels in three themes against golden images, and the terminal in the bottom panel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>

#include <filesystem>
#include <functional>
#include <memory>

#include "../KivoUIQtTests/GoldenImage.hpp"
#include "../KivoUIQtTests/PrivateDisplay.hpp"
#include "PreviewWindow.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUICore/OwnerLengthFile.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/QtMainActor.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/Spawn.hpp"
#include "ProviderChatSection/ChatSectionProviding.hpp"
#include "ProviderRootView/RootViewProviding.hpp"
#include "KitTerminalCore/KivoTerminalView.hpp"
#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "TerminalPlugin/TerminalProjectBinding.hpp"
#include "WorkbenchPreview/PreviewWorkbench.hpp"

namespace kivo::workbench_preview {
namespace {

using ui_core::AccessibilityElement;
using namespace testing;

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new ui_qt::testing::PrivateDisplay);

const std::filesystem::path goldenFolder =
    std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "WorkbenchPreviewTests" / "Golden";
std::filesystem::path freshRoot() { return PreviewWorkbench::makeFreshDataRoot(); }

TEST(WorkbenchWindow, ShowsTheToolbarActivityBarRailContentAndTrailingPaneWithTheirIdentifiers) {
  OpenWindow open(freshRoot());
  ASSERT_TRUE(open.window);
  const auto tree = open.tree();
  const auto* root = withIdentifier(tree, "root.main");
  ASSERT_TRUE(root) << tree.dump();
  EXPECT_EQ(root->frame.width, windowWidth);
  struct Region {
    const char* id;
    double x, width;  // where it starts and how wide it is
  };
  // 48 for the bar, 240 for the rail, the trailing pane's 320 at the end; the content between.
  for (const Region& region : {Region{"activityBar", 0, 48}, Region{"rail", 48, 240},
                               Region{"preview.workspace", 288, windowWidth - 288 - 320},
                               Region{"preview.assistant", windowWidth - 320, 320}}) {
    SCOPED_TRACE(region.id);
    const auto* element = withIdentifier(tree, region.id);
    ASSERT_TRUE(element) << tree.dump();
    EXPECT_NEAR(element->frame.x, region.x, 1);
    EXPECT_NEAR(element->frame.width, region.width, 1);
  }
  const auto* toolbar = withIdentifier(tree, "toolbar");
  ASSERT_TRUE(toolbar);
  EXPECT_EQ(toolbar->frame.y, 0);
  EXPECT_EQ(toolbar->frame.height, 44);

  // A screen reader finds the window and the bar's buttons by their names.
  QProcess reader;
  reader.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoUIQtTests/atspi-tree.py"),
                                    QGuiApplication::applicationName()});
  ASSERT_TRUE(serveUntil([&] { return reader.state() == QProcess::NotRunning; })) << "the AT-SPI reader did not finish";
  const QString spoken = QString::fromUtf8(reader.readAllStandardOutput());
  ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  for (const char* line : {"frame|Kivo", "label|main.cpp", "|Chat"})
    EXPECT_TRUE(spoken.contains(QString::fromUtf8(line))) << line << "\n" << spoken.toStdString();
}

TEST(WorkbenchWindow, DraggedRailAndTrailingPaneWidthsAreStoredAndComeBackAfterARestart) {
  const auto dataRoot = freshRoot();
  std::filesystem::path widthsFile;
  {
    OpenWindow open(dataRoot);
    ASSERT_TRUE(open.window);
    widthsFile = open.workbench->paneWidthsPath();
    const double middle = windowHeight / 2.0;
    // The rail's divider sits at 48 + 240; the trailing pane's at the window's width less 320.
    open.drag({288, middle}, {340, middle});
    open.drag({windowWidth - 320.0, middle}, {windowWidth - 420.0, middle});
    // Each divider reports once its button is released.
    const auto chat = open.workbench->kernel()->resolveProvider<provider_chat_section::ChatSectionProviding>();
    ASSERT_TRUE(serveUntil([&] {
      open.settle();
      return open.workbench->rootViewProvider()->railWidth().idealWidth() == 292 && chat->chatSectionWidth().idealWidth() == 420;
    })) << open.workbench->rootViewProvider()->railWidth().idealWidth() << " " << chat->chatSectionWidth().idealWidth();
    const ui_core::OwnerLengthFile stored(widthsFile);
    EXPECT_EQ(stored.value(PreviewWorkbench::railWidthOwner), 292);
    EXPECT_EQ(stored.value(PreviewWorkbench::trailingWidthOwner), 420);
  }
  OpenWindow again(dataRoot);
  ASSERT_TRUE(again.window);
  EXPECT_EQ(again.workbench->paneWidthsPath(), widthsFile);
  const auto tree = again.tree();
  const auto* rail = withIdentifier(tree, "rail");
  const auto* assistant = withIdentifier(tree, "preview.assistant");
  ASSERT_TRUE(rail && assistant) << tree.dump();
  EXPECT_NEAR(rail->frame.width, 292, 1);
  EXPECT_NEAR(assistant->frame.width, 420, 1);
}

// The window's colour at a point, by region.
QColor colourAt(const QImage& frame, QPoint at) { return frame.pixelColor(at); }

TEST(WorkbenchWindow, UsingNordOnTheThemePageRecoloursEveryRegion) {
  OpenWindow open(freshRoot());
  ASSERT_TRUE(open.window);
  // The bar's second button is the theme page's entry.
  const auto tree = open.tree();
  const auto* bar = withIdentifier(tree, "activityBar");
  ASSERT_TRUE(bar) << tree.dump();
  std::vector<std::uint64_t> buttons;
  findElement(*bar, [&](const AccessibilityElement& e) {
    if (e.canPress) buttons.push_back(e.node);
    return false;
  });
  ASSERT_EQ(buttons.size(), 3u) << tree.dump();
  ASSERT_TRUE(open.window->graph().activate(buttons[1]));
  open.settle();
  const QImage before = open.window->frame().copy();

  const auto* nordRow = pressable(open.tree(), "Nord");
  ASSERT_TRUE(nordRow) << open.tree().dump();
  ASSERT_TRUE(open.window->graph().activate(nordRow->node));
  open.settle();
  const auto* use = pressable(open.tree(), "Use");
  ASSERT_TRUE(use) << open.tree().dump();
  ASSERT_TRUE(open.window->graph().activate(use->node));
  open.settle();
  EXPECT_TRUE(pressable(open.tree(), "Use") == nullptr) << "the applied theme shows its tag, not the button";
  const QImage after = open.window->frame();

  // A plain spot of each region: toolbar, activity bar, rail, theme list, preview header, trailing pane.
  for (const QPoint at : {QPoint(400, 10), QPoint(24, 600), QPoint(150, 600), QPoint(300, 600), QPoint(700, 230),
                          QPoint(1100, 600)}) {
    SCOPED_TRACE(::testing::Message() << at.x() << "," << at.y());
    EXPECT_NE(colourAt(before, at).name(), colourAt(after, at).name());
  }
}

TEST(WorkbenchWindow, MatchesItsGoldenImagesInThreeThemes) {
  OpenWindow open(freshRoot());
  ASSERT_TRUE(open.window);
  for (const char* theme : {"kivo-light", "nord", "catppuccin-latte"}) {
    SCOPED_TRACE(theme);
    ASSERT_TRUE(open.workbench->selectTheme(theme));
    open.settle();
    ui_qt::testing::expectMatchesGolden(open.window->frame(), goldenFolder / (std::string("workbench-") + theme + ".png"));
  }
}

// The workbench with the terminal in its bottom panel: the user's shell at the panel's size, its
// colours and wide characters drawn, and a taller panel giving the shell more rows.
struct TerminalWindowTest : ::testing::Test {
  OpenWindow open{freshRoot(), {.terminalPanel = true}};
  std::shared_ptr<kit_terminal_core::TerminalSession> session;

  void SetUp() override {
    ASSERT_TRUE(open.window);
    auto& model = terminal_plugin::TerminalPluginBridge::bottomPanelViewModel();
    ASSERT_TRUE(serveUntil([&] {
      open.settle();
      return !model.sessions().empty() && model.sessions()[0]->terminalView()->process() &&
             !model.sessions()[0]->terminalView()->screenText().empty();
    })) << "the shell did not start";
    session = model.sessions()[0];
    const auto* terminal = findElement(open.tree(), [](const AccessibilityElement& e) { return e.label == "Terminal Emulator"; });
    ASSERT_TRUE(terminal);
    terminalFrame = terminal->frame;
    click(*open.window, QPointF(terminalFrame.x + 40, terminalFrame.y + 40));
  }
  // Runs a command line in the shell and waits until the screen shows `expected`.
  bool run(const std::string& line, const std::string& expected) {
    typeInto(*open.window, line + "\r");
    const auto& view = session->terminalView();
    return serveUntil([&] {
      open.settle();
      return view->screenText().find(expected) != std::string::npos;
    });
  }
  std::string sizeText() const {
    const auto& view = session->terminalView();
    return std::to_string(view->rows()) + " " + std::to_string(view->columns());
  }
  ui_core::Rect terminalFrame;
};

TEST_F(TerminalWindowTest, DrawsThePrintedColoursAndWideTextAsTheGoldenImage) {
  ASSERT_TRUE(run("PS1='kivo> '; PROMPT_COMMAND=; clear; printf '\\033[31mred \\033[32mgreen \\033[1;34mblue\\033[0m "
                  "\\033[7mreverse\\033[0m \\033[37;44mon blue\\033[0m \\344\\270\\255\\346\\226\\207 \\344\\275\\240\\345\\245\\275 end\\n'",
                  "end\nkivo>"))
      << session->terminalView()->screenText();
  // Drawn once the output has stopped and its last repaint is in.
  std::uint64_t seen = 0;
  ASSERT_TRUE(serveUntil([&] {
    const std::uint64_t now = session->screenRevision();
    open.settle();
    const bool quiet = now == seen;
    seen = now;
    return quiet;
  }));
  const QImage frame = open.window->frame();
  const qreal scale = frame.devicePixelRatio();
  const QRect area(int(terminalFrame.x * scale), int(terminalFrame.y * scale), int(terminalFrame.width * scale),
                   int(std::min(terminalFrame.height, 80.0) * scale));
  ui_qt::testing::expectMatchesGolden(frame.copy(area), goldenFolder / "terminal-colours.png");
}

TEST_F(TerminalWindowTest, ATallerPanelGivesTheShellMoreRows) {
  const int rows = session->terminalView()->rows();
  ASSERT_TRUE(run("clear; stty size", sizeText())) << session->terminalView()->screenText();
  // Drag the divider above the panel up by 120 points.
  // The panel's tab strip, not the terminal's entry in the activity bar (the 48 points at the left).
  const auto tree = open.tree();
  const auto* strip =
      findElement(tree, [](const AccessibilityElement& e) { return e.label == "Terminal" && e.canPress && e.frame.x >= 48; });
  ASSERT_TRUE(strip);
  const double divider = strip->frame.y - 6;
  open.drag({600, divider}, {600, divider - 120});
  ASSERT_TRUE(serveUntil([&] {
    open.settle();
    return session->terminalView()->rows() > rows;
  })) << "the panel kept its height";
  EXPECT_GE(session->terminalView()->rows(), rows + 120 / int(kit_terminal_core::KivoTerminalView::cellHeight) - 1);
  EXPECT_TRUE(run("clear; stty size", sizeText())) << session->terminalView()->screenText();
}

TEST_F(TerminalWindowTest, TakesInputMethodTextAndCopiesAndPastesItsSelection) {
  // Keys type the command, the input method commits the Chinese word.
  typeInto(*open.window, "clear; echo ");
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("你好"));
  QGuiApplication::sendEvent(open.window.get(), &commit);
  ASSERT_TRUE(run("", "你好\n")) << session->terminalView()->screenText();  // the cleared screen's answer

  // Dragging over the answer's line selects it; Ctrl+Shift+C copies it, Ctrl+Shift+V pastes it.
  const double answerY = terminalFrame.y + 0.5 * kit_terminal_core::KivoTerminalView::cellHeight;
  open.drag({terminalFrame.x + 1, answerY}, {terminalFrame.x + 3.5 * kit_terminal_core::KivoTerminalView::cellWidth, answerY});
  const auto shortcut = [&](Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier | Qt::ShiftModifier, QString());
    QGuiApplication::sendEvent(open.window.get(), &press);
    open.settle();
  };
  shortcut(Qt::Key_C);
  EXPECT_EQ(kivo_ui::CopyMessageButton::clipboard()->readText(), std::optional<std::string>("你好"));
  typeInto(*open.window, "echo pasted-");
  shortcut(Qt::Key_V);
  EXPECT_TRUE(run("", "pasted-你好")) << session->terminalView()->screenText();
}

// The pointer moved over the window with no button down.
void hover(ui_qt::ViewWindow& window, QPointF at) {
  QMouseEvent event(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &event);
  settle(window);
}

TEST_F(TerminalWindowTest, DividersDraggedPastTheirLimitsAreGrabbedAgainWhereTheyAreDrawn) {
  const auto chat = open.workbench->kernel()->resolveProvider<provider_chat_section::ChatSectionProviding>();
  const auto root = open.workbench->rootViewProvider();
  auto assistant = [&] {
    const auto* pane = withIdentifier(open.tree(), "preview.assistant");
    return pane ? pane->frame : ui_core::Rect{};
  };
  const double middle = 200;
  // The chat column's divider dragged far left: the content keeps its minimum, the divider stops.
  open.drag({assistant().x, middle}, {100, middle});
  double boundary = 0;
  ASSERT_TRUE(serveUntil([&] {
    open.settle();
    boundary = assistant().x;
    return chat->chatSectionWidth().idealWidth() == windowWidth - boundary;
  })) << chat->chatSectionWidth().idealWidth() << " stored, " << windowWidth - boundary << " drawn";
  EXPECT_GT(boundary, 400) << "the divider stops at the content's minimum, far from where the pointer let go";
  // Over the boundary as drawn the window shows the split cursor; where the pointer let go, not.
  hover(*open.window, {100, middle});
  EXPECT_NE(open.window->cursor().shape(), Qt::SplitHCursor);
  hover(*open.window, {boundary + 1, middle});
  EXPECT_EQ(open.window->cursor().shape(), Qt::SplitHCursor);
  // Grabbed there again: the column gets 100 points narrower.
  const double width = windowWidth - boundary;
  open.drag({boundary + 1, middle}, {boundary + 101, middle});
  ASSERT_TRUE(serveUntil([&] {
    open.settle();
    return chat->chatSectionWidth().idealWidth() == width - 100;
  })) << chat->chatSectionWidth().idealWidth();
  EXPECT_NEAR(assistant().width, width - 100, 1);

  // The divider above the bottom panel, dragged past the top of the content area.
  const double panel = root->contentFooterHeight().idealHeight();
  const double top = windowHeight - panel;
  hover(*open.window, {600, top + 1});
  EXPECT_EQ(open.window->cursor().shape(), Qt::SplitVCursor);
  open.drag({600, top + 1}, {600, 2});
  double tallest = 0;
  ASSERT_TRUE(serveUntil([&] {
    open.settle();
    tallest = root->contentFooterHeight().idealHeight();
    return tallest > panel;
  })) << "the panel kept its height";
  const auto* strip =
      findElement(open.tree(), [](const AccessibilityElement& e) { return e.label == "Terminal" && e.canPress && e.frame.x >= 48; });
  ASSERT_TRUE(strip);
  EXPECT_GE(strip->frame.y, windowHeight - tallest) << "the panel is drawn at the height stored";
  EXPECT_GT(windowHeight - tallest, 2) << "the panel stops below the toolbar";
  // Grabbed where it is drawn and pulled down by 200 points.
  const double drawnTop = windowHeight - tallest;
  open.drag({600, drawnTop + 1}, {600, drawnTop + 201});
  EXPECT_TRUE(serveUntil([&] {
    open.settle();
    return root->contentFooterHeight().idealHeight() == tallest - 200;
  })) << root->contentFooterHeight().idealHeight() << " after " << tallest;
}

}  // namespace
}  // namespace kivo::workbench_preview
