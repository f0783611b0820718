// What the terminal view draws from the emulator: runs of equal colours and attributes over the
// grid (wide characters taking two cells), the cursor, the history above the screen, and the text
// of a selection across both.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "KitTerminalCore/KivoTerminalView.hpp"
#include "KitTerminalCore/TerminalSessionViews.hpp"
#include "KivoUICore/ViewGraph.hpp"

using namespace kivo::kit_terminal_core;

namespace {

// A grid of `columns` × `rows` cells.
std::shared_ptr<KivoTerminalView> makeView(int columns, int rows) {
  auto view = KivoTerminalView::make({columns * KivoTerminalView::cellWidth, rows * KivoTerminalView::cellHeight});
  view->setNativeForegroundColor({1, 1, 1, 1});
  view->setNativeBackgroundColor({0, 0, 0, 1});
  return view;
}

std::string lineText(const std::vector<TerminalRun>& runs) {
  std::string text;
  for (const auto& run : runs) text += run.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(TerminalScreen, GroupsCellsIntoRunsByColourAndAttributeWithWideCharactersTakingTwoCells) {
  auto view = makeView(20, 3);
  const std::uint64_t before = view->revision();
  view->feed("\x1b[31mred\x1b[0m \xe4\xb8\xad\xe6\x96\x87\x1b[1;42mX\x1b[0;7mR");
  EXPECT_GT(view->revision(), before);
  const TerminalScreen screen = view->screen();
  ASSERT_EQ(screen.lines.size(), 3u);
  const auto& runs = screen.lines[0];
  ASSERT_GE(runs.size(), 5u);
  const auto palette = view->ansiColors();
  const PlatformColor red{palette[1].red / 65535.0, palette[1].green / 65535.0, palette[1].blue / 65535.0, 1};

  EXPECT_EQ(runs[0].text, "red");
  EXPECT_EQ(runs[0].column, 0);
  EXPECT_EQ(runs[0].cells, 3);
  EXPECT_NEAR(runs[0].foreground.red, red.red, 0.01);
  EXPECT_NEAR(runs[0].foreground.green, red.green, 0.01);

  EXPECT_EQ(runs[1].text, " 中文");
  EXPECT_EQ(runs[1].column, 3);
  EXPECT_EQ(runs[1].cells, 5);  // a blank and two wide characters
  EXPECT_EQ(runs[1].foreground, (PlatformColor{1, 1, 1, 1}));
  EXPECT_EQ(runs[1].background, (PlatformColor{0, 0, 0, 1}));

  EXPECT_EQ(runs[2].text, "X");
  EXPECT_EQ(runs[2].column, 8);
  EXPECT_TRUE(runs[2].bold);
  EXPECT_GT(runs[2].background.green, runs[2].background.red);

  // Reverse video swaps the colours.
  EXPECT_EQ(runs[3].text, "R");
  EXPECT_EQ(runs[3].foreground, (PlatformColor{0, 0, 0, 1}));
  EXPECT_EQ(runs[3].background, (PlatformColor{1, 1, 1, 1}));

  ASSERT_TRUE(screen.cursor);
  EXPECT_EQ(*screen.cursor, (TerminalGridPoint{0, 10}));
  view->feed("\x1b[?25l");  // hidden cursor
  EXPECT_FALSE(view->screen().cursor);
}

TEST(TerminalScreen, KeepsScrolledOffLinesAsHistoryForScrollingAndSelection) {
  auto view = makeView(10, 3);
  view->feed("one\r\ntwo\r\nthree\r\nfour\r\nfive");
  EXPECT_EQ(view->scrollbackLines(), 2);
  EXPECT_EQ(view->screenText(), "three\nfour\nfive");

  struct Case {
    int offset;
    int firstLine;
    std::vector<std::string> lines;
  };
  for (const Case& c : {Case{0, 2, {"three", "four", "five"}}, Case{1, 1, {"two", "three", "four"}},
                        Case{9, 0, {"one", "two", "three"}}}) {
    SCOPED_TRACE(c.offset);
    const TerminalScreen screen = view->screen(c.offset);
    EXPECT_EQ(screen.firstLine, c.firstLine);
    std::vector<std::string> lines;
    for (const auto& runs : screen.lines) lines.push_back(lineText(runs));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(screen.cursor.has_value(), c.offset == 0);  // the cursor is on the last row
  }

  // A selection from the history into the screen, in either order.
  EXPECT_EQ(view->text({1, 1}, {3, 1}), "wo\nthree\nfo");
  EXPECT_EQ(view->text({3, 1}, {1, 1}), "wo\nthree\nfo");

  // A taller grid takes the history back.
  view->setFrameSize({10 * KivoTerminalView::cellWidth, 5 * KivoTerminalView::cellHeight});
  EXPECT_EQ(view->scrollbackLines(), 0);
  EXPECT_EQ(view->screenText(), "one\ntwo\nthree\nfour\nfive");
}

TEST(TerminalScreen, RegionScrollsInsertedLinesAndTheAlternateScreenKeepNoHistory) {
  struct Case {
    const char* name;
    std::string input;
    std::string screen;
    int history;
  };
  const std::string five = "1\r\n2\r\n3\r\n4\r\n5";
  const Case cases[] = {
      // A scroll region below the top: its lines rotate, nothing reaches the history.
      {"region", five + "\x1b[2;4r\x1b[4;1H\r\nx", "1\n3\n4\nx\n5", 0},
      // Reverse index at the top moves the screen down; the bottom line is gone.
      {"reverse index", five + "\x1b[H\x1bM", "\n1\n2\n3\n4", 0},
      // Inserting and deleting lines inside the screen.
      {"insert line", five + "\x1b[2;1H\x1b[L", "1\n\n2\n3\n4", 0},
      {"delete line", five + "\x1b[2;1H\x1b[M", "1\n3\n4\n5\n", 0},
      // Inserting characters moves the rest of the line right (not whole lines).
      {"insert characters", "abcdef\x1b[1;3H\x1b[2@", "ab  cdef\n\n\n\n", 0},
      // A full-screen program's output stays on its own screen; leaving it shows the old one.
      {"alternate screen", five + "\x1b[?1049h" + five + "\r\n6\r\n7\x1b[?1049l", "1\n2\n3\n4\n5", 0},
      {"whole screen", five + "\r\n6\r\n7", "3\n4\n5\n6\n7", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = makeView(10, 5);
    view->feed(c.input);
    EXPECT_EQ(view->screenText(), c.screen);
    EXPECT_EQ(view->scrollbackLines(), c.history);
  }
}

TEST(TerminalScreen, LinesKeepTheirColoursWideAndCombiningCharactersInTheHistory) {
  auto view = makeView(10, 3);
  view->feed("\x1b[31;1mred\x1b[0m \xe4\xb8\xad\x1b[4mu\x1b[0m\r\n"       // colours, bold, a wide character
             "e\xcc\x81\x1b[7mrev\x1b[0m\x1b[44m  \x1b[0m\r\n"            // a combining mark, reverse, blue cells
             "\x1b[42m\x1b[Kab\x1b[0m");                                   // the rest of the line erased green
  const std::vector<std::vector<TerminalRun>> shown = view->screen().lines;
  view->feed("\r\n\r\n\r\n");
  ASSERT_EQ(view->scrollbackLines(), 3);
  EXPECT_EQ(view->screen(3).lines, shown);
  EXPECT_EQ(view->text({0, 0}, {1, 9}), "red \xe4\xb8\xadu\ne\xcc\x81rev");

  // A narrower grid cuts the history's lines; widened again, their cut cells come back blank.
  view->setFrameSize({6 * KivoTerminalView::cellWidth, 3 * KivoTerminalView::cellHeight});
  std::vector<std::string> cut;
  for (const auto& runs : view->screen(3).lines) cut.push_back(lineText(runs));
  EXPECT_EQ(cut, (std::vector<std::string>{"red \xe4\xb8\xad", "e\xcc\x81rev", "ab"}));
  view->setFrameSize({10 * KivoTerminalView::cellWidth, 3 * KivoTerminalView::cellHeight});
  const std::vector<TerminalRun> green = view->screen(3).lines[2];
  ASSERT_EQ(green.size(), 2u);
  EXPECT_EQ(green[0].background, shown[2].back().background);
  EXPECT_EQ(green[0].cells, 6);
  EXPECT_EQ(green[1].background, (PlatformColor{0, 0, 0, 1}));
  EXPECT_EQ(green[1].cells, 4);
}

// A shorter grid keeps the cursor's line on the screen: with text below a cursor on the top line,
// the lines below it go (the cursor once went above the grid, where libvterm's line records are
// not, and the text after it was lost).
TEST(TerminalScreen, AShorterGridKeepsTheCursorsLineWhereTextIsBelowIt) {
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct);
    auto view = makeView(10, 6);
    view->setPrintsTextRunsDirectly(direct);
    view->feed("top\r\n\x1b[5;1Hbelow\x1b[1;4H");
    view->setFrameSize({10 * KivoTerminalView::cellWidth, 2 * KivoTerminalView::cellHeight});
    view->feed("\x1b[J and more text");
    EXPECT_EQ(view->screenText(), "top and mo\nre text");
    EXPECT_EQ(view->scrollbackLines(), 0);
    EXPECT_EQ(view->screen().cursor, (TerminalGridPoint{1, 7}));
  }
}

// A scroll region that a shorter grid leaves no room for becomes the whole screen, the cursor
// staying where it is (libvterm keeps the region's top and wrote its line records past their end
// at the next scroll); a region that still fits stays.
TEST(TerminalScreen, AShorterGridWithoutRoomForTheScrollRegionScrollsTheWholeScreen) {
  struct Case {
    const char* name;
    const char* region;
    std::string screen;
    int history;
  };
  const Case cases[] = {
      {"below the shorter grid", "\x1b[6;8r", "two\nthree\nfour", 1},
      {"inside the shorter grid", "\x1b[2;3r", "one\nthree\nfour\n", 0},
  };
  for (const bool direct : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << (direct ? ", direct" : ""));
      auto view = makeView(10, 8);
      view->setPrintsTextRunsDirectly(direct);
      view->feed(std::string(c.region) + "\x1b[1;1Hone\r\ntwo\r\nthree");
      view->setFrameSize({10 * KivoTerminalView::cellWidth, (c.history ? 3 : 4) * KivoTerminalView::cellHeight});
      EXPECT_EQ(view->screen().cursor, (TerminalGridPoint{2, 5}));
      view->feed("\r\nfour");
      EXPECT_EQ(view->screenText(), c.screen);
      EXPECT_EQ(view->scrollbackLines(), c.history);
      EXPECT_EQ(view->screen().cursor, (TerminalGridPoint{c.history + 2, 4}));
    }
  }
}

// A line scrolled into the history, or there and back by a shorter and a taller grid, looks as
// it did on the screen, whatever width libvterm gave its characters: a C1 control sent as UTF-8
// takes a cell of width -1, which the history once kept as a cell three wide.
TEST(TerminalScreen, ALineLooksTheSameInTheHistoryAsItDidOnTheScreen) {
  for (const std::string line : {"a\xc2\x82" "bc", "\xc2\x9b" "x\x1b[31my\x1b[0m", "\xe4\xb8\xad" "e\xcc\x81" "\xc2\x85"}) {
    SCOPED_TRACE(::testing::PrintToString(line));
    auto view = makeView(10, 3);
    view->feed("\r\n" + line);
    const std::vector<TerminalRun> shown = view->screen().lines[1];
    const std::string text = view->text({1, 0}, {1, 9});
    view->setFrameSize({10 * KivoTerminalView::cellWidth, 1 * KivoTerminalView::cellHeight});
    view->setFrameSize({10 * KivoTerminalView::cellWidth, 3 * KivoTerminalView::cellHeight});
    EXPECT_EQ(view->screen().lines[1], shown);
    view->feed("\r\n\r\n\r\n");
    ASSERT_EQ(view->scrollbackLines(), 2);
    EXPECT_EQ(view->screen(2).lines[1], shown);
    EXPECT_EQ(view->text({1, 0}, {1, 9}), text);
  }
}

TEST(TerminalScreen, HistoryStopsAtItsLimit) {
  auto view = makeView(8, 2);
  std::string lines;
  for (int index = 0; index < KivoTerminalView::scrollbackLimit + 50; ++index) lines += std::to_string(index) + "\r\n";
  view->feed(lines);
  EXPECT_EQ(view->scrollbackLines(), KivoTerminalView::scrollbackLimit);
  // 10049 lines went above the screen ("10049" and the empty last line stay on it); the oldest 49
  // were dropped.
  EXPECT_EQ(view->text({0, 0}, {0, 7}), "49");
}

// Italic cells (SGR 3) are drawn in the slanted grid font, bold italic ones in the bold slanted
// one; the upright runs beside them keep their fonts.
TEST(TerminalScreen, ItalicCellsAreDrawnInTheSlantedGridFont) {
  auto view = makeView(40, 2);
  view->feed("up \x1b[3mslant\x1b[0m \x1b[1;3mheavy\x1b[0m \x1b[1mbold\x1b[23m");
  const TerminalGridView grid{view->screen(), {0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 1, 0.3}};
  kivo::ui_core::ViewGraph graph{kivo::ui_core::AnyView(grid)};
  graph.layout({40 * KivoTerminalView::cellWidth, 2 * KivoTerminalView::cellHeight});
  std::vector<std::pair<std::string, kivo::ui_core::Font>> fonts;
  const std::function<void(const kivo::ui_core::Node&)> visit = [&](const kivo::ui_core::Node& node) {
    if (const auto* text = node.payloadAs<kivo::ui_core::TextSpec>()) fonts.emplace_back(text->text, text->font);
    for (const auto& child : node.children) visit(*child);
  };
  visit(graph.root());
  const struct {
    const char* text;
    bool italic, bold;
  } expected[] = {{"up ", false, false}, {"slant", true, false}, {"heavy", true, true}, {"bold", false, true}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.text);
    const auto found = std::find_if(fonts.begin(), fonts.end(), [&](const auto& entry) { return entry.first.rfind(e.text, 0) == 0; });
    ASSERT_NE(found, fonts.end());
    EXPECT_EQ(found->second.isItalic, e.italic);
    EXPECT_EQ(found->second.effectiveWeight(), e.bold ? kivo::ui_core::FontWeight::bold : kivo::ui_core::FontWeight::regular);
    EXPECT_EQ(found->second.design, kivo::ui_core::FontDesign::monospaced);
    EXPECT_EQ(found->second.pointSize(), 13);
  }
}

}  // namespace
