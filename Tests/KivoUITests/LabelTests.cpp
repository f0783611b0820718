// The section label and the size label: texts, fonts and colours, a theme switch, and the byte
// counts the size label tells.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KivoUI/Content/AppSectionLabel.hpp"
#include "KivoUI/Content/AppSizeLabel.hpp"
#include "KivoUI/Controls/AppToolbarCountPill.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ViewTreeSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using test::hex;

// The one text node of a graph.
const ui_core::TextSpec* textOf(const ui_core::Node& node) {
  // Depth first: a node's own payload is tried before its children, and the first text found ends
  // the search. Null means that the tree holds no text, which the callers assert against before
  // reading.
  if (const auto* text = node.payloadAs<ui_core::TextSpec>()) return text;
  for (const auto& child : node.children)
    if (const auto* text = textOf(*child)) return text;
  return nullptr;
}

TEST(Labels, TextsFontsAndColoursFollowTheThemeUnlessTheCallerPicksAColour) {
  platform::async::ScopedMainActor main;
  const UIThemePtr light = test::themeOf(ThemeAppearanceKind::light, "112233");
  const UIThemePtr dark = std::make_shared<KivoDefaultTheme>();
  // Were the two colours equal, the checks after the switch would pass even if the label never
  // took the new theme.
  ASSERT_NE(light->textSecondary(), dark->textSecondary());
  const ui_core::Font captionSemibold = ui_core::Font::system(ui_core::TextStyle::caption, ui_core::FontWeight::semibold);
  const ui_core::Font caption = ui_core::Font::system(ui_core::TextStyle::caption);
  struct Case {
    const char* name;
    ui_core::AnyView view;
    std::string text;
    bool isKey;
    ui_core::Font font;
    std::optional<Color> fixedColor;  // none: the theme's secondary text colour
  };
  // The size row is 1536 / 1024 = 1.5, so its text also shows that the style reaches the
  // formatter.
  const Case cases[] = {
      {"section", AppSectionLabel("Error details"), "Error details", false, captionSemibold, std::nullopt},
      {"section coloured", AppSectionLabel("Tools", hex("FF9F0A")), "Tools", false, captionSemibold, hex("FF9F0A")},
      {"section key", AppSectionLabel::localized("settings.tools.title"), "settings.tools.title", true, captionSemibold,
       std::nullopt},
      {"size", AppSizeLabel(1536, ByteCountStyle::binary), "1.5 KB", false, caption, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the graph is built, so the first layout already sees the light theme. The locals
    // go in reverse order at the end of each pass, and the next row starts from light again.
    test::StoreScope first(light);
    ui_core::ViewGraph graph(c.view);
    graph.layout({300, 100});
    const ui_core::TextSpec* text = textOf(graph.root());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, c.text);
    EXPECT_EQ(text->isLocalizedKey, c.isKey);
    EXPECT_EQ(text->font, c.font);
    EXPECT_EQ(text->lineLimit, std::nullopt);
    // A row with a fixed colour expects the same value here and after the switch; the others move
    // from the light theme's secondary colour to the dark one's.
    EXPECT_EQ(text->color, c.fixedColor.value_or(light->textSecondary()));
    test::StoreScope second(dark);
    // The switch is let through in order: pending main-actor work, then the graph's update, then
    // layout. The tree is read only after all three.
    main.runUntilIdle();
    graph.update();
    graph.layout({300, 100});
    // The earlier pointer looks into a payload owned by the graph, so the text is looked up anew
    // instead of relying on the node to outlive the update.
    text = textOf(graph.root());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, c.text);
    EXPECT_EQ(text->color, c.fixedColor.value_or(dark->textSecondary()));
  }
}

// A toolbar count pill's count is in the system font at 10 medium; asked for, with digits of equal
// width (not in the monospaced family). A screen reader reads the tooltip, which says what the
// count counts, not the count alone.
TEST(Labels, ACountPillIsNamedByItsTooltipAndItsCountCanHaveEqualWidthDigits) {
  platform::async::ScopedMainActor main;
  test::StoreScope scope(std::make_shared<KivoDefaultTheme>());
  const ui_core::Font font = ui_core::Font::system(10, ui_core::FontWeight::medium);
  for (const bool digits : {false, true}) {
    SCOPED_TRACE(digits);
    ui_core::ViewGraph graph(ui_core::AnyView(AppToolbarCountPill{"doc.text", "12", "12 rules available", {}, digits}));
    graph.layout({200, 40});
    const ui_core::TextSpec* text = textOf(graph.root());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->font, digits ? font.monospacedDigit() : font);
    const auto tree = graph.accessibilityTree();
    // Exactly one child shows that the icon and the text "12" are not offered as elements of their
    // own beside the pill.
    ASSERT_EQ(tree.children.size(), 1u) << tree.dump();
    EXPECT_EQ(tree.children[0].label, "12 rules available");
  }
}

// A toolbar popover's row label takes the theme's text colours itself (its popover sets none):
// the title the primary, the description the secondary, in a light and then a dark theme.
TEST(Labels, APopoverRowLabelTakesTheThemesTextColours) {
  platform::async::ScopedMainActor main;
  const UIThemePtr light = test::themeOf(ThemeAppearanceKind::light, "112233");
  const UIThemePtr dark = std::make_shared<KivoDefaultTheme>();
  ASSERT_NE(light->textPrimary(), dark->textPrimary());
  test::StoreScope first(light);
  ui_core::ViewGraph graph(ui_core::AnyView(AppPopoverRowLabel{"sparkles", "Review", "Reads the diff"}));
  // Returns the text colours in tree order, title before description, which is the order the
  // expected vectors rely on. It drains and updates first, so the same call serves before and
  // after the switch.
  const auto colours = [&] {
    main.runUntilIdle();
    graph.update();
    graph.layout({300, 60});
    std::vector<std::optional<Color>> found;
    // A std::function, because the visitor has to call itself by name for the children.
    std::function<void(const ui_core::Node&)> visit = [&](const ui_core::Node& node) {
      if (const auto* text = node.payloadAs<ui_core::TextSpec>()) found.push_back(text->color);
      for (const auto& child : node.children) visit(*child);
    };
    visit(graph.root());
    return found;
  };
  EXPECT_EQ(colours(), (std::vector<std::optional<Color>>{light->textPrimary(), light->textSecondary()}));
  test::StoreScope second(dark);
  EXPECT_EQ(colours(), (std::vector<std::optional<Color>>{dark->textPrimary(), dark->textSecondary()}));
}

TEST(Labels, ByteCountsCountInThousandsOrIn1024sByStyle) {
  using S = ByteCountStyle;
  struct Case {
    // Both ends of the type are tested. The minimum, -2^63, has no positive counterpart in 64
    // bits, so a plain negation would overflow; it is exactly -8 EB in 1024s and about -9.22,
    // shown as -9.2 EB, in 1000s.
    std::int64_t bytes;
    S style;
    const char* text;
  };
  // The 5 GB row shows that file counts in thousands: in 1024s it would read 4.7 GB, whereas 1024
  // and 1500 bytes read the same either way. The unit is settled after rounding: 1,048,575 bytes
  // are 1023.999 KB, which would round to 1024 KB and so become 1 MB.
  const Case cases[] = {
      {0, S::file, "0 bytes"},
      {1, S::decimal, "1 byte"},
      {999, S::decimal, "999 bytes"},
      {1000, S::decimal, "1 KB"},
      {1000, S::binary, "1000 bytes"},
      {1024, S::binary, "1 KB"},
      {1024, S::file, "1 KB"},
      {1500, S::file, "1.5 KB"},
      {1536, S::memory, "1.5 KB"},
      {512'000, S::decimal, "512 KB"},
      {999'960, S::decimal, "1 MB"},  // rounds up into the next unit
      {1'048'575, S::binary, "1 MB"},
      {12'000'000, S::decimal, "12 MB"},
      {5'000'000'000, S::file, "5 GB"},
      {-1500, S::decimal, "-1.5 KB"},
      {-1, S::binary, "-1 byte"},
      {std::numeric_limits<std::int64_t>::max(), S::decimal, "9.2 EB"},
      {std::numeric_limits<std::int64_t>::min(), S::binary, "-8 EB"},
      {std::numeric_limits<std::int64_t>::min(), S::decimal, "-9.2 EB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The locale is fixed so that the decimal point does not depend on the machine's settings.
    EXPECT_EQ(formatByteCount(c.bytes, c.style, "en_US"), c.text);
  }
}

TEST(Labels, SizesFollowTheNumericLocale) {
  using S = ByteCountStyle;
  // The 1000 row takes the binary style, which still shows it in bytes; in thousands it would be 1
  // KB, with no four-digit number left to group.
  for (auto [locale, bytes, text] : {std::tuple{"de_DE", 1500, "1,5 KB"}, {"de_DE", 1000, "1000 bytes"},  // no grouping
                                     {"fr_FR", -1536, "-1,5 KB"}, {"ar_EG", 1500, "١٫٥ KB"}, {"en_US", 1500, "1.5 KB"}})
    EXPECT_EQ(formatByteCount(bytes, bytes == 1000 ? S::binary : S::file, locale), text) << locale;
  // Without a locale, LC_NUMERIC decides (LC_ALL would stand over it).
  struct Variable {
    const char* name;
    // Empty means the variable was not set, so the destructor removes it again instead of leaving
    // an empty value.
    std::optional<std::string> kept;
    Variable(const char* name, const char* value) : name(name) {
      // Copied into a string before setenv runs, since the pointer from getenv may not stay valid
      // once the environment changes.
      if (const char* old = std::getenv(name)) kept = old;
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    ~Variable() {
      if (kept) setenv(name, kept->c_str(), 1);
      else unsetenv(name);
    }
  };
  // Named locals, so both settings hold until the check below has run; the null value removes
  // LC_ALL for that time.
  const Variable all("LC_ALL", nullptr), numeric("LC_NUMERIC", "de_DE.UTF-8");
  EXPECT_EQ(formatByteCount(1500, S::file), "1,5 KB");
}

}  // namespace
}  // namespace kivo::kivo_ui
