/*
 * Checks how the light or dark scheme is worked out from the stored interface style, the small
 * conversions between flag, style and scheme, and what copying does to the pasteboard. The style
 * cases write real user defaults and then ask the resolvers, so the fixture has to take the key
 * out again after each test. The pasteboard case likewise works on the process's general board,
 * which it clears before it starts.
 */
#include <gtest/gtest.h>

#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "Platform/Defaults/PersistentDomain.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"

namespace kivo::kivo_ui {
namespace {

using platform::defaults::UserDefaults;

constexpr const char* styleKey = "AppleInterfaceStyle";

// Writes the interface style into the global and the standard domain's files and takes it out again.
class InterfaceStyleTest : public ::testing::Test {
 protected:
  // The first expectations of the test need both domains without the key, so a value left in
  // either would turn a later run's light into dark.
  void TearDown() override {
    global.removeObject(styleKey);
    UserDefaults::standard()->removeObject(styleKey);
  }

  UserDefaults global{platform::defaults::globalDomain};
};

TEST_F(InterfaceStyleTest, GlobalDomainFirstThenStandardDefaultsThenLight) {
  EXPECT_EQ(SystemAppearanceResolver::colorScheme(), ColorScheme::light);
  EXPECT_EQ(SystemAppearanceResolver::interfaceStyle(), std::nullopt);

  // A missing optional means the key is removed, which differs from an empty text. "dArK" gives
  // dark because case is ignored, while "Graphite" is a text without "dark" in it and gives light.
  const struct {
    std::optional<const char*> global;
    std::optional<const char*> standard;
    ColorScheme expected;
  } cases[] = {
      {"Dark", std::nullopt, ColorScheme::dark},
      {"dArK", std::nullopt, ColorScheme::dark},
      {"", "Dark", ColorScheme::dark},                    // an empty text falls through
      {"Light", "Dark", ColorScheme::light},              // the global domain wins
      {"Darkened-Pro", std::nullopt, ColorScheme::dark},  // containment is enough
      {std::nullopt, "Graphite", ColorScheme::light},
  };
  for (const auto& c : cases) {
    if (c.global)
      global.set(styleKey, *c.global);
    else
      global.removeObject(styleKey);
    if (c.standard)
      UserDefaults::standard()->set(styleKey, *c.standard);
    else
      UserDefaults::standard()->removeObject(styleKey);
    EXPECT_EQ(SystemAppearanceResolver::colorScheme(), c.expected)
        << c.global.value_or("-") << c.standard.value_or("-");
    EXPECT_EQ(AppThemeAppearanceResolver::systemColorScheme(), c.expected);
  }
  global.set(styleKey, 1);  // not a text: the standard defaults are asked
  UserDefaults::standard()->set(styleKey, "Dark");
  EXPECT_EQ(SystemAppearanceResolver::interfaceStyle(), "Dark");
}

TEST(KivoInterfaceStyle, ConvertsBetweenTheFlagAndTheScheme) {
  EXPECT_EQ(interfaceStyle(false), KivoInterfaceStyle::light);
  EXPECT_FALSE(isDark(interfaceStyle(false)));
  EXPECT_EQ(colorScheme(interfaceStyle(false)), ColorScheme::light);
  EXPECT_TRUE(isDark(interfaceStyle(true)));
  EXPECT_EQ(colorScheme(KivoInterfaceStyle::dark), ColorScheme::dark);
  EXPECT_EQ(KivoColorComponents::of({1, 0, 0, 1}), (KivoColorComponents{1, 0, 0, 1}));
  EXPECT_EQ(KivoPlatform::faintPrimary(), KivoPlatform::primaryColor().withOpacity(0.06));
  EXPECT_NE(KivoPlatform::primaryColor().light, KivoPlatform::primaryColor().dark);
}

TEST(KivoPasteboard, CopyReplacesTheBoardsContentsWithTheText) {
  auto& board = platform::pasteboard::Pasteboard::general();
  board.clearContents();
  board.setString("<b>old</b>", "text/html");
  // Read after the HTML text is in place, so the difference belongs to the copy alone: clearing
  // and writing together count as one change, even for an empty text.
  const auto before = board.changeCount();
  KivoPasteboard::copy("");
  EXPECT_EQ(board.changeCount(), before + 1);
  EXPECT_EQ(board.string(platform::pasteboard::Pasteboard::stringType), "");
  EXPECT_EQ(board.string("text/html"), std::nullopt);
  KivoPasteboard::copy("sk-… copied");
  EXPECT_EQ(board.string(platform::pasteboard::Pasteboard::stringType), "sk-… copied");
}

}  // namespace
}  // namespace kivo::kivo_ui
