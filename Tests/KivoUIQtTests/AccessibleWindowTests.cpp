// What a screen reader finds through AT-SPI in real windows under the private display: the names
// of controls drawn by a symbol alone, the selected segment, and the popovers, menus and sheets the
// views open, each a window of the application's tree with a name.

#include <gtest/gtest.h>

#include <QMenu>

#include <memory>
#include <string>

#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "WindowTestSupport.hpp"

namespace kivo::ui_qt::accessible_window {
namespace {

using namespace ui_core;

using testing::click;
using testing::readAccessibilityTree;
using testing::serveUntil;

// A toolbar of a gear button and a clear button (symbols alone, with tooltips), a segmented
// control, and buttons that open a popover, a menu and a sheet.
struct Toolbar {
  bool operator==(const Toolbar&) const { return true; }
  AnyView body(ViewContext& context) const {
    auto popover = context.state(false);
    auto sheet = context.state(false);
    auto segment = context.state(1);
    MenuItem rename{"Rename"}, remove{"Delete"};
    return VStack({HStack({Button(Symbol("gearshape"), [] {}).help("Settings"),
                           AnyView(Button(Symbol("xmark.circle.fill"), [] {}).padding(2)).help("Clear"),
                           Button(Symbol("questionmark"), [] {})}),
                   AnyView(kivo_ui::AppSegmentedControl({"Frequent", "Cloud", "Local"}, segment.binding(), std::nullopt, std::nullopt)),
                   Button(Text("Context"), [popover] { popover.set(true); })
                       .popover(popover.binding(), VStack({Text("Context window"), Button(Text("Compact"), [] {})}).padding(8))
                       .accessibilityIdentifier("context"),
                   Menu(Text("More").frame(80.0, 24.0), {rename, remove}).accessibilityIdentifier("more"),
                   Button(Text("Add"), [sheet] { sheet.set(true); })
                       .sheet(sheet.binding(), VStack({Text("Add Server").font(Font::system(TextStyle::title2)), Text("Name")}).frame(240.0, 80.0))
                       .accessibilityIdentifier("add")},
                  {.spacing = 8})
        .frame(400.0, 300.0)
        .background(Rectangle(whiteColor));
  }
};

void clickOn(ViewWindow& window, const char* identifier) {
  window.refresh();
  const Rect at = window.graph().findByIdentifier(identifier)->frame();
  click(window, QPointF(at.midX(), at.midY()));
}

TEST(Accessible, SymbolButtonsTakeTheirTooltipsAndPopupsAreNamedWindowsOfTheTree) {
  platform::async::ScopedMainActor main;
  ViewWindow window(Toolbar{});
  window.setTitle("Toolbar");
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  QString tree = readAccessibilityTree(main);
  for (const char* line : {"push button|Settings", "push button|Clear", "push button|questionmark", "selected|Cloud"})
    EXPECT_TRUE(tree.contains(QString::fromUtf8(line) + "\n")) << line << "\n" << tree.toStdString();
  EXPECT_FALSE(tree.contains("selected|Frequent")) << tree.toStdString();

  // The popover: a window of the application, named by the button it opens from (its first text
  // may be only its first row), its content inside it.
  clickOn(window, "context");
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1 && window.popups().windows()[0]->isExposed(); }));
  tree = readAccessibilityTree(main);
  EXPECT_TRUE(tree.contains("frame|Context\n")) << tree.toStdString();
  EXPECT_TRUE(tree.contains("label|Context window\n")) << tree.toStdString();
  EXPECT_TRUE(tree.contains("push button|Compact\n")) << tree.toStdString();
  window.popups().pressedOutside();
  window.refresh();
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().empty(); }));

  // The menu: named by the button it opens from, its items beneath.
  clickOn(window, "more");
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().menu() && window.popups().menu()->isVisible(); }));
  tree = readAccessibilityTree(main);
  EXPECT_TRUE(tree.contains("menu item|Rename\n") && tree.contains("menu item|Delete\n")) << tree.toStdString();
  window.popups().menu()->hide();
  ASSERT_TRUE(serveUntil(main, [&] { return !window.popups().menu(); }));

  // The sheet: named by its heading.
  clickOn(window, "add");
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1 && window.popups().windows()[0]->isExposed(); }));
  tree = readAccessibilityTree(main);
  EXPECT_TRUE(tree.contains("frame|Add Server\n")) << tree.toStdString();
}

}  // namespace
}  // namespace kivo::ui_qt::accessible_window
