// Long runs of plain ASCII, and of ASCII mixed with wide ideographs, are printed by the view itself
// rather than a character at a time by libvterm. The screen must come out the same: every input
// below, cut in two at every position (and fed a byte at a time), gives the same cells, colours,
// cursor and history both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KitTerminalCore/KivoTerminalView.hpp"
#include "Platform/Unicode/UTF8.hpp"

using namespace kivo::kit_terminal_core;
using namespace std::string_literals;

namespace {

constexpr int columns = 11;
constexpr int rows = 4;

std::shared_ptr<KivoTerminalView> makeView(bool direct) {
  auto view = KivoTerminalView::make({columns * KivoTerminalView::cellWidth, rows * KivoTerminalView::cellHeight});
  view->setPrintsTextRunsDirectly(direct);
  return view;
}

struct Look {
  TerminalScreen screen;
  TerminalScreen history;
  std::string text;
  bool operator==(const Look&) const = default;
};

Look lookOf(const KivoTerminalView& view) {
  return {view.screen(), view.screen(view.scrollbackLines()), view.text({0, 0}, {100000, columns})};
}

Look fed(bool direct, const std::vector<std::string>& parts) {
  auto view = makeView(direct);
  for (const auto& part : parts) view->receiveOutput(part);
  return lookOf(*view);
}

const std::string run = "abcdefghijklmnopqrstuvwxyz";
// Two ideographs, U+4E2D and U+6587.
const std::string zh = "\xe4\xb8\xad";
const std::string wn = "\xe6\x96\x87";

struct Case {
  const char* name;
  std::string input;
};

const Case cases[] = {
    {"lines longer than the grid wrap and scroll", run + "\r\n" + run + run + "\r\n0123456789\r\nABCDEFGHIJKLMNOP\r\n"},
    {"a line exactly as wide as the grid, then more", "0123456789X" + run + "\r\n" + run},
    // A line feed on the bottom line scrolls and leaves the cursor where it was, its wrap still
    // pending; a carriage return after it ends the wait.
    {"a line feed after a full bottom line, then runs",
     "\x1b[4;1H0123456789X\n" + run + "\r\n0123456789X\n\x1b[32m" + run + "\x1b[0m\n\r\x1b[1m" + run + "\r" + run},
    {"UTF-8 and wide characters between runs",
     "\xe4\xb8\xad\xe6\x96\x87 " + run + " \xe6\xb5\x8b\xe8\xaf\x95" + run},
    {"a wide character at the right margin", "abcdefghij\xe4\xb8\xad" + run + "\r\nabcdefghi\xe4\xb8\xad" + run},
    {"a combining mark after a run", run + "\xcc\x81" + run + "e\xcc\x81" + run},
    {"colours and attributes between runs",
     "\x1b[31merror text\x1b[0m: \x1b[1;4mexpected something\x1b[0m \x1b[44;97mblue background\x1b[0m" + run},
    {"short runs between colour changes and cursor moves, across the right margin",
     "\x1b[31mab\x1b[0m: \x1b[1mc\x1b[0m d\x1b[44mefghijklmn\x1b[0mopq\r\nx\x1b[1;31my\x1b[mz\x1b[0m\r\n"
     "ab\x1b[2Ccd\x1b[5Defgh\x1b[1;1Hij\x1b[4;2Hkl\r\n"
     "ab\x1b[32;1;4;44;97mcdefgh\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16mij\x1b[0m\r\n" + run + "\x1b[7m" + run +
     "\x1b[0mabc\x1b[31m"},
    {"colour changes between runs met again on later lines and after a reset",
     [] {
       std::string lines;
       for (int line = 0; line < 4; ++line)
         lines += "\x1b[31mab\x1b[0mc\x1b[32md\x1b[1me\x1b[44mfg\r\nh\x1b[mi\x1b[7mjk\x1b[0mlm\r\n"
                  "\x1b[31merror\x1b[0m: \x1b[1;4mexpected\x1b[0m at \x1b[32mok\x1b[1m bold\x1b[44mblue\x1b[0m\r\n";
       return lines + "\x1b" "c" + lines;
     }()},
    // Colour changes held for a stretch colour only its last character where a reset follows it;
    // without one, libvterm's pen is what saving the cursor keeps and restoring it gives back.
    {"colour changes held before a reset, a saved cursor and more colours",
     [] {
       std::string lines;
       for (int line = 0; line < 3; ++line)
         lines += "\x1b[31mab\x1b[0mcd\x1b[44mefgh\x1b[0m\r\n"
                  "\x1b[31mab\x1b[0mcd\x1b[44mefgh\x1b" "7xy\x1b" "8zw\x1b[1m" "bold\x1b[m\r\n";
       return lines;
     }()},
    {"the line-drawing set", "\x1b(0lqqqqqqqqqqqqk\x1b(B plain text again " + run},
    {"shift out to a line-drawing G1", "\x1b)0\x0eqqqqqqqqqqqqq\x0f" + run + "\x0e" + run + "\x0f"},
    {"a single shift to a line-drawing G2", "\x1b*0\x1bNqqqqqqqqqqqqq" + run},
    {"insert mode", "0123456789abcdef\r\x1b[4hINSERTED\x1b[4l\r\n" + run + "\r\x1b[20;4hINSERTED TEXT\x1b[4l\r\n" + run},
    {"autowrap off", "\x1b[?7l" + run + run + "\x1b[?7h" + run},
    {"origin mode in a scroll region", "\x1b[2;3r\x1b[?6h" + run + "\r\n" + run + "\x1b[?6l\x1b[r" + run},
    {"left and right margins", "\x1b[?69h\x1b[3;8s" + run + "\r\n" + run + "\x1b[?69l\x1b[s" + run},
    {"margins in origin mode", "\x1b[?69h\x1b[3;8s\x1b[?6h" + run + "\r\n" + run + "\x1b[?6l\x1b[?69l" + run},
    {"a double-width line", "\x1b#6" + run + "\r\n" + run},
    {"titles and strings with text in them",
     "\x1b]0;a long title text here\x07" + run + "\x1b]2;another title\x1b\\" + run + "\x1bPdevice string text\x1b\\" + run},
    {"a string cut short by an escape", "\x1b]0;title text text\x1b(0qqqqqqqqqqqqq\x1b(B" + run},
    {"malformed UTF-8 around a run", "\xe4\xb8" + run + "\xad\xe6" + run + "\x80\xbf" + run},
    {"tabs, backspaces and carriage returns inside runs", "abcdefgh\tijklmnopq\brstuvwxyz\rABCDEFGHIJ"},
    // A run's end is looked for sixteen bytes at a time: DEL (which prints nothing), a high byte
    // or a control at each place in a sixteen.
    {"DEL, a high byte and a control inside long runs",
     [] {
       const char* others[] = {"\x7f", "\xc3\xa9", "\x1f", "\x80"};
       std::string text;
       for (int at = 0; at < 17; ++at) text += run.substr(0, static_cast<std::size_t>(at)) + others[at % 4] + run + "\r\n";
       return text;
     }()},
    {"controls and cancels inside control sequences", "\x1b[3\n1m" + run + "\x1b[31\x18" + run + "\x1b[1\x1b[32m" + run},
    {"a malformed mode reset leaves insert mode on", "0123456789\r\x1b[4h\x1b[4?lABCDEFGH\r\n\x1b[4l" + run},
    {"a full reset after the line-drawing set", "\x1b(0qqqq\x1b" "c" + run + "\x1b)0\x0e\x1b" "c" + run},
    {"saving and restoring the cursor", "abc\x1b" "7" + run + "\x1b" "8XYZ" + run},
    {"repeating the last character", run + "\x1b[5b" + run + "\x1b[20b"},
    {"the alternate screen", run + "\x1b[?1049h" + run + run + "\x1b[?1049l" + run},
    {"erasing and moving", run + "\x1b[5D\x1b[K" + run + "\x1b[2J\x1b[H" + run + "\x1b[3;5H\x1b[1J" + run},
    {"deleting and inserting characters", run + "\r\x1b[3P" + run + "\r\x1b[4@" + run},
    {"a high byte inside an escape that designates a set", "\x1b\xf2(0zvwxwxyz" + run + "\x1b(B" + run},
    {"an escape inside a string opens another string",
     "\x1b]0;t\tabc\x1b]2;another title\x1b\\" + run + "\x1b]0;t\x1b]2;another long title\x07" + run},
    {"an escape inside a string opens a control sequence", "\x1b]0;t\x1b[31;1;4mred and bold text\x1b[0m" + run},
    {"a high byte inside an escape after a string", "\x1b]0;title\x1b\xe4(0" + run + "\x1b(B" + run},
    // libvterm 0.1 decodes a text into room for as many characters as the write has bytes from
    // it on; a sequence left open before the text and an ASCII byte that ends the write spill one
    // past it.
    {"an open UTF-8 sequence carried into a write that starts with bytes no UTF-8 has",
     "\x1b*0\xe4\x8a\xff\xff\xffizvwxyzyz"},
    {"an open UTF-8 sequence carried over a control", "\xe4\x8a\r\xff\xff\xff" + run + "\r\na\xe4\ra\xe4" + run},
    {"an escape with intermediates still opens a control sequence or a string",
     "z\x1b [44;97mblue background" + run + "\x1b #Pdevice string text\x1b\\" + run + "\x1b $]0;a long title\x07" + run},
    {"start of string, privacy message and application command open no string",
     "\x1bX\xe4\x8a\x07\xff\xff\xff" + run + "\x1b^text of no string" + run + "\x1b_" + run},
    {"a set libvterm does not know leaves the set in use", "e\x1b(1\xe5" "8\xaa" + run + "\x1b(B\r\xff\xff\xff" + run},
    // libvterm 0.1 would read before the write where the terminator's escape and backslash are
    // cut apart, by the end of a write or by a NUL or a control.
    {"string terminators cut apart", "\x1b]0;a long title text\x1b\\" + run + "\x1b]0;title\x1b" + std::string(1, '\0') +
     "\\" + run + "\x1bPstring\x1b\n\x7f\\" + run + "\x1b]2;t\x1b\x07" + run + "\x1b]2;t\x1b\x1b\\" + run},
    // Text shifted out to G1 (or locked to G2) is decoded by that set, not G0's UTF-8 decoder:
    // a sequence G0's decoder left open stays open for the next text that reaches it.
    {"an open UTF-8 sequence left in G0's decoder over text shifted out of G0",
     "ab\xe1\x0e" "e\x0f\x8d" + run + "\r\ncd\xe1\x1bn" "e\x0f\x8d" + run},
    // G1 decodes UTF-8 with a decoder of its own: a high byte in its text goes on in it, and a
    // sequence the high bytes' decoder left open stays open.
    {"a high byte in text shifted out of G0",
     "\x0e\xfb\x7f" "B\x85~\x0f\xff\xff\xff:::;:;:" + run + "\r\n\x0e\xe4\rx\xb8y\x0f\xadz" + run},
    // With G0 designated ASCII, a run inside text that started with a high byte, then a combining
    // mark in the same text, which must stay with the run's last character at the right margin.
    {"a combining mark after a run at the right margin with G0 designated",
     " \x1b(B\xb5mwswwwwcd\xcc\xa2]\r\n\xb5" + run + "\xcc\x81\r\n\xb5mwswwwwcd\r\n"},
    // Ideographs and ASCII in one run are printed here too, libvterm printing the run's first
    // character and its last (an ASCII one).
    {"ideographs and ASCII in one run, at a line's start, after text and past the grid's width",
     zh + wn + "\xe8\xbe\x93\xe5\x87\xba \xe6\xb5\x8b\xe8\xaf\x95 mixed with ASCII 0123456789\r\n" +
     "ab" + zh + wn + "cd" + run + "\r\nx" + zh + wn + zh + wn + zh + wn + zh + wn + zh + wn + "yz" + zh + wn +
     " tail " + zh + wn},
    {"an ideograph run reaching the last columns",
     "abcdefg" + zh + wn + "xyz\r\nabcdefgh" + zh + "xyz\r\nabcdefghi" + zh + "xyz\r\nabcdefghij" + zh +
     "xyz\r\nabcdefgh" + zh + wn + "xyz\r\n\x1b[4;9H" + zh + wn + "abcdefgh"},
    {"ideographs between colour changes, over older wide characters and with marks after them",
     "\x1b[31m" + zh + wn + "abc\x1b[0m" + zh + wn + "def\x1b[44mgh" + zh + "ij\x1b[0m\r\n" + zh + wn + zh + wn +
     zh + "\r a" + zh + wn + "bcdef\r\n" + zh + wn + "abcde\xcc\x81" + zh + wn + "abcde" + zh + "\xcc\x81" "fg"},
    {"ideograph runs with G0 designated, shifted out, in insert mode and without autowrap",
     "\x1b(B" + zh + wn + "abcdefgh\xcc\x81\r\n\x1b)0\x0e" + zh + wn + "qqqqqq\x0f\r\n" +
     "0123456789\r\x1b[4h" + zh + wn + "abcdef\x1b[4l\r\n\x1b[?7l" + zh + wn + zh + wn + zh + wn +
     "abcdef\x1b[?7h" + zh + wn + "abcdef\r\n\x1b(Bab" + zh + wn + "cdefg\xcc\x81\r\nabc" + zh +
     "defghi\xcc\x81\r\nab" + zh + wn + "cdefgh\xcc\x81" "ab" + zh + "cdefg\xcc\x81"},
    {"an open UTF-8 sequence before an ideograph run",
     "\xe4\x8a\r" + zh + wn + "abcdefgh\r\nab\xe1\x0e" "e\x0f" + zh + wn + "abcdefgh\r\n" + zh + wn +
     "abcdefgh\xe4\xb8"},
    // Lines that fit, of text and colour changes, scrolling the whole screen, are printed and
    // scrolled by the view; libvterm must end as if it had printed them.
    {"whole lines at the bottom, then a repeat, a cursor moved up, open sequences, a region and a double-width line",
     [] {
       std::string lines;
       for (int line = 0; line < 3; ++line)
         lines += "0123456789\r\n\x1b[31mab\x1b[0mcd" + zh + "e\r\nx\x1b[1my\x1b[0m" + zh + "\r\n";
       return "1\r\n2\r\n3\r\n4\r\n" + lines + "last\r\n\x1b[3b" + lines + "\x1b[2;1H\r\n" + lines +
              "\xe4\xb8\r\n" + lines + "ab\xe1\r\n" + lines + "\x1b[2;3r\x1b[4;1H" + lines + "\x1b[r\r\n" + lines +
              "\x1b(B" + lines + "\x1b#6" + lines + "\x1b[1;1Habcdefghijklmn\x1b[4;1H" + lines;
     }()},
    // After a single shift, the rest of the run is a text of G0's: the high byte after it goes
    // on in G0's decoder, leaving the high bytes' one holding what it held.
    {"a run after a single shift, a high byte after it, then whole lines",
     "\xf6\x1bNqq\xc3" "a\n0\r\n\n" + zh + "\r\n0\r\n" + zh + "\r\nab\r\n"},
    {"control sequences ended by a byte out of order",
     "abcdefghij\r\x1b[4:5hABCDEFGH\x1b[4l\r\nq\x1b[ 4h" + run + "\x1b[4?l" + run + "\x1b[?4;?h" + run},
};

TEST(TerminalDirectText, GivesTheSameScreenAsCharacterByCharacterPrintingWhereverTheOutputIsCut) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& input = c.input;
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      SCOPED_TRACE(cut);
      const std::vector<std::string> parts{input.substr(0, cut), input.substr(cut)};
      const Look expected = fed(false, parts);
      const Look actual = fed(true, parts);
      ASSERT_EQ(actual.text, expected.text);
      ASSERT_TRUE(actual == expected);
    }
    std::vector<std::string> bytes;
    for (char byte : input) bytes.emplace_back(1, byte);
    ASSERT_TRUE(fed(true, bytes) == fed(false, bytes));
  }
}

// Every character the view prints itself as an ideograph takes the two cells libvterm gives it.
TEST(TerminalDirectText, PrintsEveryIdeographAsLibvtermDoes) {
  constexpr char32_t first = 0x4000;
  constexpr char32_t last = 0x9fff;
  for (char32_t block = first; block <= last; block += 512) {
    std::string input;
    // A line each, the ideograph in the middle of its run, which is written here.
    for (char32_t character = block; character < block + 512 && character <= last; ++character) {
      input += "ab";
      input += static_cast<char>(0xe0 | (character >> 12));
      input += static_cast<char>(0x80 | ((character >> 6) & 0x3f));
      input += static_cast<char>(0x80 | (character & 0x3f));
      input += "cde\r\n";
    }
    SCOPED_TRACE(static_cast<unsigned>(block));
    ASSERT_TRUE(fed(true, {input}) == fed(false, {input}));
  }
}

// A long UTF-8 lead byte, a control and ill-formed bytes make libvterm's decoder hand over a value
// past U+10FFFF, built from whatever it held: the screen shows U+FFFD for it, so its text is UTF-8
// and the same every time.
TEST(TerminalDirectText, ShowsNoValueBeyondUnicodeForAnInterruptedLongSequence) {
  for (const std::string& input : {"\xf2\x00\xff\xff\xffp"s, "\xf8\x01\xfe\xfep"s, "ab\xf3\x00\xff\xffq\r\n" + run}) {
    SCOPED_TRACE(::testing::PrintToString(input));
    for (const bool direct : {false, true}) {
      const Look look = fed(direct, {input});
      EXPECT_TRUE(kivo::platform::unicode::isValidUTF8(look.text)) << ::testing::PrintToString(look.text);
      EXPECT_TRUE(look == fed(direct, {input}));
    }
  }
}

// libvterm 0.1 writes a seventeenth parameter of a control sequence past the sixteen it holds
// (and crashes), and repeating the last character loops for ever where that character took no
// cell or none was printed yet. The view cancels such sequences; a repeat of a character that
// takes a cell still prints.
TEST(TerminalDirectText, CancelsSequencesThatLibvtermCannotPerform) {
  const std::string seventeen = "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17";
  const struct {
    std::string input;
    std::string text;
  } outputs[] = {
      {"\x1b[bnothing to repeat yet", "nothing to\nrepeat yet"},
      {"\x1b[5bab\x1b[3bc", "abbbbc"},
      {"ab\r\n\xcc\x81\x1b[2bcd", "ab\ncd"},
      {"\x1b[" + seventeen + "mplain " + run, "plain abcde\nfghijklmnop\nqrstuvwxyz"},
      {"\x1b[" + std::string(16, ';') + "Dafter", "after"},
      {"\x1b[?" + seventeen + ";\n1hafter\x1b[" + seventeen + "\x1b[1mbold", "\nafterbold"},
  };
  for (const auto& output : outputs) {
    SCOPED_TRACE(::testing::PrintToString(output.input));
    for (const bool direct : {false, true}) {
      auto view = makeView(direct);
      view->receiveOutput(output.input);
      std::string text = view->screenText();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      EXPECT_EQ(text, output.text);
      for (const auto& line : view->screen().lines) {
        for (const TerminalRun& textRun : line) {
          if (textRun.text.find("plain") != std::string::npos) {
            EXPECT_FALSE(textRun.bold);
          }
        }
      }
    }
  }
}

TEST(TerminalDirectText, KeepsHistoryAndTheCursorOfAFloodOfLines) {
  std::string flood;
  for (int line = 0; line < 300; ++line)
    flood += "\x1b[3" + std::to_string(line % 8) + "mline " + std::to_string(line) + " of the flood " + run + "\x1b[0m\r\n";
  auto direct = makeView(true);
  auto slow = makeView(false);
  for (std::size_t at = 0; at < flood.size(); at += 777) {
    direct->receiveOutput(std::string_view(flood).substr(at, 777));
    slow->receiveOutput(std::string_view(flood).substr(at, 777));
  }
  EXPECT_GT(direct->scrollbackLines(), 600);
  EXPECT_TRUE(lookOf(*direct) == lookOf(*slow));
  // Resizing brings the same history back either way.
  for (auto* view : {direct.get(), slow.get()})
    view->setFrameSize({(columns + 5) * KivoTerminalView::cellWidth, (rows + 3) * KivoTerminalView::cellHeight});
  EXPECT_TRUE(lookOf(*direct) == lookOf(*slow));
}

}  // namespace
