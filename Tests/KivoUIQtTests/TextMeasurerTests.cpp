// Text shaped by Qt's engine: wrapping, line limits, baselines, right-to-left paragraphs and the
// fallback fonts of mixed scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <tuple>
#include <vector>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>

#include "KivoUIQt/ShapedText.hpp"
#include "QtTestSupport.hpp"

namespace kivo::ui_qt {
namespace {

using ui_core::Font;
using ui_core::TextSpec;

const QTextLayout& layoutOf(const ui_core::TextMetrics& metrics) {
  return static_cast<const ShapedText*>(metrics.layout.get())->layout;
}

TextSpec spec(std::string text, std::optional<int> lineLimit = {}) {
  TextSpec out;
  out.text = std::move(text);
  out.font = Font::system(ui_core::TextStyle::body);
  out.lineLimit = lineLimit;
  return out;
}

TEST(QtTextMeasurer, WrapsWithinTheWidthAndKeepsToTheLineLimit) {
  testing::ensureApplication();
  QtTextMeasurer measurer;
  const double line = measurer.lineHeight(Font::system(ui_core::TextStyle::body));
  const std::string words = "The quick brown fox jumps over the lazy dog and keeps on running far away";
  struct Case {
    std::string text;
    std::optional<double> width;
    std::optional<int> limit;
    int lines;
  };
  const Case cases[] = {
      {words, std::nullopt, std::nullopt, 1},
      {words, 120.0, std::nullopt, 5},
      {words, 120.0, 2, 2},
      {"one\ntwo\nthree", std::nullopt, std::nullopt, 3},
      {"one\ntwo\nthree", std::nullopt, 2, 2},
      {"", std::nullopt, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " width " + std::to_string(c.width.value_or(-1)));
    const auto metrics = measurer.measure(spec(c.text, c.limit), c.width);
    const QTextLayout& layout = layoutOf(metrics);
    EXPECT_EQ(layout.lineCount(), c.lines);
    // Lines stand a little taller than the font's own line (rounded to whole pixels).
    EXPECT_NEAR(metrics.size.height, line * c.lines, 0.1 * line * c.lines);
    if (c.width) {
      EXPECT_LE(metrics.size.width, *c.width);
    }
    EXPECT_GT(metrics.firstBaseline, 0);
    EXPECT_LT(metrics.firstBaseline, layout.lineAt(0).height());
    EXPECT_NEAR(metrics.lastBaseline - metrics.firstBaseline, line * (c.lines - 1), 0.1 * line * c.lines);
    // Text cut at the limit ends in an ellipsis.
    if (c.limit) {
      EXPECT_TRUE(layout.text().endsWith(QChar(0x2026))) << layout.text().toStdString();
    }
    for (int i = 0; i < layout.lineCount(); ++i) EXPECT_LE(layout.lineAt(i).naturalTextWidth(), metrics.size.width + 0.02);
  }
}

TEST(QtTextMeasurer, AMiddleTruncationKeepsTheTextsStartAndEnd) {
  testing::ensureApplication();
  QtTextMeasurer measurer;
  TextSpec text = spec("智谱清言 · a-very-long-model-name-that-goes-on-and-ends-here", 1);
  const auto tail = measurer.measure(text, 160.0);
  EXPECT_TRUE(layoutOf(tail).text().endsWith(QChar(0x2026))) << layoutOf(tail).text().toStdString();
  // The same text and width cut in the middle is shaped anew, not served from the tail's entry.
  text.truncationMode = ui_core::TruncationMode::middle;
  const auto middle = measurer.measure(text, 160.0);
  const QString shown = layoutOf(middle).text();
  EXPECT_EQ(layoutOf(middle).lineCount(), 1);
  EXPECT_LE(middle.size.width, 160.0);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("智谱"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("here"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  // A text that fits is shown whole.
  EXPECT_EQ(layoutOf(measurer.measure(text, 2000.0)).text(), QString::fromStdString(text.text));
}

// Kept measurements: a stack proposes no width and then widths above, at and below the text's own
// for the same text; each must come out as a measurer that never saw the text shapes it.
TEST(QtTextMeasurer, AKeptMeasurementEqualsAFreshOne) {
  testing::ensureApplication();
  const auto lines = [](const ui_core::TextMetrics& metrics) {
    const QTextLayout& layout = layoutOf(metrics);
    std::vector<std::tuple<int, int, double, double, double>> out;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      out.emplace_back(line.textStart(), line.textLength(), line.y(), line.width(), line.naturalTextRect().x());
    }
    return std::pair(layout.text().toStdString(), out);
  };
  const std::string words = "The quick brown fox jumps over the lazy dog and keeps on running far away";
  TextSpec centered = spec("one\nthree words here\ntwo");
  centered.multilineAlignment = ui_core::HorizontalAlignment::center;
  const TextSpec texts[] = {spec(words), spec(words, 2), spec("one\ntwo\nthree", 2), centered,
                            spec("שלום עולם, זהו משפט ארוך בעברית")};
  QtTextMeasurer kept;
  for (const auto& text : texts) {
    const double natural = QtTextMeasurer().measure(text, std::nullopt).size.width;
    const std::optional<double> widths[] = {std::nullopt, natural + 40, natural, 120.0, natural + 40, 5000.0, 120.0};
    for (const auto& width : widths) {
      SCOPED_TRACE(text.text + " width " + std::to_string(width.value_or(-1)));
      const auto fresh = QtTextMeasurer().measure(text, width);
      const auto cached = kept.measure(text, width);
      EXPECT_EQ(cached.size, fresh.size);
      EXPECT_EQ(cached.firstBaseline, fresh.firstBaseline);
      EXPECT_EQ(cached.lastBaseline, fresh.lastBaseline);
      EXPECT_EQ(lines(cached), lines(fresh));
    }
  }
  // A different font or line limit is a different text.
  TextSpec bold = spec(words);
  bold.font = bold.font.weighted(ui_core::FontWeight::bold);
  EXPECT_NE(kept.measure(bold, std::nullopt).size.width, kept.measure(spec(words), std::nullopt).size.width);
  EXPECT_NE(kept.measure(spec(words, 1), 120.0).size.height, kept.measure(spec(words), 120.0).size.height);
}

TEST(QtTextMeasurer, RightToLeftParagraphsAlignToTheRightEdge) {
  testing::ensureApplication();
  QtTextMeasurer measurer;
  const auto metrics = measurer.measure(spec("שלום עולם, זהו משפט ארוך בעברית שנשבר לכמה שורות"), 110.0);
  const QTextLayout& layout = layoutOf(metrics);
  ASSERT_GE(layout.lineCount(), 2);
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QRectF ink = layout.lineAt(i).naturalTextRect();
    EXPECT_NEAR(ink.right(), metrics.size.width, 1.0) << "line " << i;
  }
  // The shortest line leaves its room on the left.
  EXPECT_GT(layout.lineAt(layout.lineCount() - 1).naturalTextRect().left(), 1.0);
}

TEST(QtTextMeasurer, EveryScriptFindsAFontWithItsGlyphs) {
  testing::ensureApplication();
  QtTextMeasurer measurer;
  for (const char* text : {"中文排版", "日本語のテキスト", "한국어 문장", "עברית", "العربية", "😀🎉👍", "Mixed 中文 and עברית 😀"}) {
    SCOPED_TRACE(text);
    const auto metrics = measurer.measure(spec(text), std::nullopt);
    EXPECT_GT(metrics.size.width, 0);
    const auto runs = layoutOf(metrics).glyphRuns();
    ASSERT_FALSE(runs.empty());
    for (const QGlyphRun& run : runs)
      for (quint32 glyph : run.glyphIndexes()) EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
  }
}

}  // namespace
}  // namespace kivo::ui_qt

namespace kivo::ui_qt {
namespace {

// Emoji come from the colour emoji font even where the text font has a glyph of its own (DejaVu
// draws the joker, the dice and the chess pieces in outline); text presentation stays with it.
TEST(QtTextMeasurer, EmojiTakeTheColourFontAndTextSymbolsKeepTheTextFont) {
  testing::ensureApplication();
  QtTextMeasurer measurer;
  const struct {
    const char* text;
    bool emoji;
  } cases[] = {
      {"🃏", true}, {"🎉", true}, {"☕", true}, {"♟️", true}, {"👍🏽", true}, {"♟", false}, {"A", false}, {"1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto runs = layoutOf(measurer.measure(spec(c.text), std::nullopt)).glyphRuns();
    ASSERT_FALSE(runs.empty());
    // A variation selector may fall back to a zero-width glyph of the text font; the emoji is the colour font's.
    const bool colour = std::any_of(runs.begin(), runs.end(),
                                    [](const QGlyphRun& run) { return run.rawFont().familyName() == QStringLiteral("Noto Color Emoji"); });
    EXPECT_EQ(colour, c.emoji) << runs.front().rawFont().familyName().toStdString();
  }
  // And the joker is drawn in colour.
  testing::Rendered rendered(ui_core::Text("🃏").font(ui_core::Font::system(40, ui_core::FontWeight::regular)), {60, 60});
  const QImage image = rendered.image();
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = testing::pixel(image, x, y);
      if (p.alpha() > 128 && p.hsvSaturation() > 100) ++coloured;
    }
  EXPECT_GT(coloured, 50);
}

}  // namespace
}  // namespace kivo::ui_qt

namespace kivo::ui_qt {
namespace {

// Whether the face's own file is drawn slanted: its OS/2 table's italic or oblique selection bit.
// A slant Qt fakes over an upright face reports an italic style but keeps the upright file's tables.
bool faceIsDrawnSlanted(const QRawFont& font) {
  const QByteArray os2 = font.fontTable("OS/2");
  if (os2.size() < 64) return false;
  const unsigned selection = (static_cast<unsigned char>(os2[62]) << 8) | static_cast<unsigned char>(os2[63]);
  return (selection & ((1u << 0) | (1u << 9))) != 0;
}

// Italic text comes from the family's slanted face, in the proportional and the monospaced font
// alike (the terminal's italic cells); upright text stays upright.
TEST(QtTextMeasurer, ItalicTextTakesTheSlantedFace) {
  testing::ensureApplication();
  QtTextMeasurer measurer;
  for (const auto design : {ui_core::FontDesign::standard, ui_core::FontDesign::monospaced}) {
    for (const bool italic : {false, true}) {
      SCOPED_TRACE(std::string(design == ui_core::FontDesign::monospaced ? "monospaced" : "standard") + (italic ? " italic" : " upright"));
      TextSpec text = spec("Slanted cells");
      text.font = Font::system(13, ui_core::FontWeight::regular, design);
      if (italic) text.font = text.font.italic();
      EXPECT_EQ(qtFont(text.font).style() != QFont::StyleNormal, italic);
      const auto runs = layoutOf(measurer.measure(text, std::nullopt)).glyphRuns();
      ASSERT_FALSE(runs.empty());
      for (const auto& run : runs) {
        const QRawFont face = run.rawFont();
        const std::string name = (face.familyName() + " " + face.styleName()).toStdString();
        EXPECT_EQ(face.style() != QFont::StyleNormal, italic) << name;
        EXPECT_EQ(faceIsDrawnSlanted(face), italic) << name;
      }
    }
  }
}

// Digits of equal width: where the font's figures differ in width (a serif CJK face's do) and Qt
// asks for no "tnum" feature, each digit is widened to the widest, so "1111" runs as long as "0000".
TEST(QtTextMeasurer, EqualWidthDigitsLineUpWhereTheFontsFiguresDoNot) {
  testing::ensureApplication();
  QFont font(QStringLiteral("Noto Serif CJK SC"));
  font.setPixelSize(20);
  const QFontMetricsF metrics(font);
  if (QFontInfo(font).family() != QStringLiteral("Noto Serif CJK SC") ||
      metrics.horizontalAdvance(QLatin1Char('1')) == metrics.horizontalAdvance(QLatin1Char('0')))
    GTEST_SKIP() << "needs a font with proportional figures (Noto Serif CJK)";
  auto width = [&](const QString& text, bool equal) {
    QTextLayout layout(text, font);
    if (equal) equalizeDigits(layout, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1000);
    layout.endLayout();
    return line.naturalTextWidth();
  };
  EXPECT_GT(width("0000", false) - width("1111", false), 4) << "the font's own figures differ";
  EXPECT_NEAR(width("1111", true), width("0000", true), 0.05);
  EXPECT_NEAR(width("12:05 a9", true), width("88:88 a8", true), 0.05);
  EXPECT_NEAR(width("abc", true), width("abc", false), 0.01) << "letters keep their widths";
  // Through the measurer, with the font the views ask for.
  QtTextMeasurer measurer;
  TextSpec digits = spec("1111");
  digits.font = Font::system(20, ui_core::FontWeight::regular).monospacedDigit();
  TextSpec zeros = digits;
  zeros.text = "0000";
  EXPECT_NEAR(measurer.measure(digits, std::nullopt).size.width, measurer.measure(zeros, std::nullopt).size.width, 0.05);
}

// A one-line text too wide for its width shrinks its font, to its minimum scale at the least; it is
// cut with an ellipsis only when even that does not fit.
TEST(QtTextMeasurer, ATextCutAtItsLimitShrinksToFitDownToItsMinimumScale) {
  testing::ensureApplication();
  QtTextMeasurer measurer;
  TextSpec text = spec("1,234,567 conversations", 1);
  text.font = Font::system(20, ui_core::FontWeight::bold, ui_core::FontDesign::rounded);
  const double natural = measurer.measure(text, std::nullopt).size.width;
  const double width = std::floor(natural * 0.85);
  EXPECT_TRUE(measurer.measure(text, width).truncated);
  text.minimumScaleFactor = 0.7;
  const auto fitted = measurer.measureFitting(text, width);
  EXPECT_FALSE(fitted.truncated);
  EXPECT_GT(fitted.scale, 0.8);
  EXPECT_LT(fitted.scale, 0.86);
  EXPECT_LE(fitted.size.width, width);
  EXPECT_FALSE(layoutOf(fitted).text().contains(QChar(0x2026)));
  EXPECT_LT(fitted.size.height, measurer.measure(text, width).size.height) << "the smaller font's line";
  text.minimumScaleFactor = 0.9;
  const auto floored = measurer.measureFitting(text, width);
  EXPECT_TRUE(floored.truncated);
  EXPECT_DOUBLE_EQ(floored.scale, 0.9);
  EXPECT_TRUE(layoutOf(floored).text().endsWith(QChar(0x2026)));
}

}  // namespace
}  // namespace kivo::ui_qt

#include <filesystem>

#include "GoldenImage.hpp"
#include "KivoUIQt/Offscreen.hpp"

namespace kivo::ui_qt {
namespace {

// The text traits as they are drawn, light and dark: slanted cells of the terminal's grid font
// (Latin and CJK), upright ones beside them, headline figures shrunk to their tile's width (one
// with Chinese) next to the same figure cut at its own size, and equal-width counts in a column.
TEST(QtTextMeasurer, SlantedShrunkAndEqualWidthTextMatchesItsImages) {
  testing::ensureApplication();
  platform::async::ScopedMainActor main;
  using namespace ui_core;
  const auto golden = std::filesystem::path(KIVO_TEST_SOURCE_DIR) / "KivoUIQtTests" / "Golden";
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const bool dark = scheme == ColorScheme::dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    const Color ink = dark ? Color{0.92, 0.92, 0.94, 1} : Color{0.1, 0.1, 0.12, 1};
    const Color tileFill = dark ? Color{1, 1, 1, 0.06} : Color{0, 0, 0, 0.04};
    const Font grid = Font::system(13, FontWeight::regular, FontDesign::monospaced);
    auto tile = [&](std::string value, double factor) {
      return Text(std::move(value))
          .font(Font::system(20, FontWeight::bold, FontDesign::rounded))
          .lineLimit(1)
          .minimumScaleFactor(factor)
          .frame(120.0, 40.0)
          .background(RoundedRectangle(12, tileFill));
    };
    AnyView view =
        VStack({HStack({Text("upright ").font(grid), Text("italic 斜体").font(grid.italic()),
                        Text(" bold italic").font(grid.weighted(FontWeight::bold).italic())},
                       {.spacing = 0}),
                Text("A slanted sentence in the body font, 中文也倾斜。").font(Font::system(TextStyle::body).italic()),
                HStack({tile("12,345,678", 0.7), tile("总计 1,234,567", 0.7), tile("12,345,678", 1)}, {.spacing = 8}),
                VStack({Text("1,111 calls").font(Font::system(TextStyle::body).monospacedDigit()),
                        Text("8,888 calls").font(Font::system(TextStyle::body).monospacedDigit()),
                        Text("1,111 calls").font(Font::system(TextStyle::body))},
                       {.alignment = HorizontalAlignment::trailing, .spacing = 2})},
               {.alignment = HorizontalAlignment::leading, .spacing = 10})
            .foregroundColor(ink)
            .padding(12)
            .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
            .background(Fill(dark ? Color{0.11, 0.11, 0.13, 1} : Color{0.98, 0.98, 0.99, 1}));
    const QImage image = renderView(view, {420, 220}, {.scale = 2, .colorScheme = scheme});
    testing::expectMatchesGolden(image, golden / (dark ? "text-traits-dark.png" : "text-traits-light.png"));
  }
}

}  // namespace
}  // namespace kivo::ui_qt
