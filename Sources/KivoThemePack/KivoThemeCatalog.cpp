/*
 * Builds the pack's 31 theme records on demand and hands out copies of them, singly or as one
 * list. Each record sits in a function-local static, so makeTheme builds it once, at its first
 * use, with the texts of the locale current then; a later change of locale leaves them as they
 * are. The list goes through the same record functions, so a theme taken from it and the same
 * theme from its accessor carry equal data. A new theme therefore needs a record function, an
 * accessor and an entry in all().
 */
#include "KivoThemePack/KivoThemeCatalog.hpp"

#include "KivoThemePack/KivoThemePackLocalization.hpp"

namespace kivo::kivo_theme_pack {
namespace {

using provider_theme::KivoTheme;
using provider_theme::ThemeAppearanceKind;
using provider_theme::ThemeHexPair;

// Light comes first, dark second, each as six hex digits without "#": pair("059669", "34D399")
// stands for 059669 in the light scheme and 34D399 in the dark one. Both are plain strings, so
// exchanging them still compiles.
ThemeHexPair pair(const char* light, const char* dark) { return ThemeHexPair(light, dark); }

// Localises the three texts with the locale current at this first build.
KivoTheme makeTheme(const char* id, std::int64_t sortOrder, const char* displayName, const char* compactName,
                    const char* description, const char* iconName, ThemeHexPair iconColor, ThemeAppearanceKind kind,
                    provider_theme::KivoThemePalette palette) {
  // Read once for all three lookups, so the texts of one record cannot end up in different
  // languages.
  const auto locale = localization_kit::Locale::current();
  // The English text written in a record is itself what gets looked up, so rewording it there
  // changes the lookup and not just the wording.
  std::string name = KivoThemePackLocalization::string(displayName, locale);
  std::string compact = KivoThemePackLocalization::string(compactName, locale);
  std::string text = KivoThemePackLocalization::string(description, locale);
  // The id and the icon name skip the localisation: ids are compared with those a manifest lists
  // and must be the same in every language.
  return KivoTheme(id, sortOrder, std::move(name), std::move(compact), std::move(text), iconName, std::move(iconColor),
                   kind, std::move(palette));
}

// As in all the records below, the braces fill the palette by position with nine pairs of one
// type, so two exchanged pairs compile and simply show wrong colours. The icon colour is written
// out separately; here it repeats the first pair, and changing one does not change the other.
const KivoTheme& kivoRecord() {
  static const KivoTheme theme = makeTheme(
      "kivo", 1000, "Kivo", "Kivo", "Forest Ink · low-saturation warm palette, adapts to system light and dark",
      "circle.hexagonpath.fill", pair("059669", "34D399"), ThemeAppearanceKind::system,
      {pair("059669", "34D399"), pair("D97706", "F59E0B"), pair("0EA5E9", "38BDF8"), pair("FAFAF9", "1C1C1A"),
       pair("FFFFFF", "262624"), pair("E7E5E4", "30302E"), pair("1C1917", "FAFAF9"), pair("57534E", "D6D3D1"),
       pair("A8A29E", "A8A29E")});
  return theme;
}

// A dark theme that still has real light values, such as F5F5FA against 050510 in the fourth pair:
// KivoPaletteChromeTheme resolves by the scheme it is given, not by the appearance kind. The
// eighth and ninth pairs share the dark value EBEBF5, so they differ in the light scheme only,
// 6B6B7B against 98989E.
const KivoTheme& midnightRecord() {
  static const KivoTheme theme =
      makeTheme("midnight", 1010, "Midnight Blue", "Midnight", "Deep midnight blue, mysterious and serene",
                "moon.stars.fill", pair("5B4FCF", "5B4FCF"), ThemeAppearanceKind::dark,
                {pair("5B4FCF", "5B4FCF"), pair("7C6FFF", "7C6FFF"), pair("00B4D8", "00D4FF"), pair("F5F5FA", "050510"),
                 pair("FFFFFF", "0A0A1F"), pair("E8E8F2", "151530"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// The icon has a colour of its own, 0EA5E9 / 93C5FD, while the first palette pair is 0284C7 /
// 60A5FA; a change of the accent does not reach it. The last three pairs are particular to this
// theme, with distinct values in both schemes.
const KivoTheme& skyRecord() {
  static const KivoTheme theme =
      makeTheme("sky", 1020, "Sky", "Sky", "Between clear sky and night, follows the system appearance",
                "cloud.sun.fill", pair("0EA5E9", "93C5FD"), ThemeAppearanceKind::system,
                {pair("0284C7", "60A5FA"), pair("F59E0B", "FACC15"), pair("14B8A6", "38BDF8"), pair("EAF7FF", "07111F"),
                 pair("FFFFFF", "0D1B2E"), pair("D7ECFF", "162A44"), pair("102033", "EAF6FF"), pair("4B647A", "B6C8DA"),
                 pair("7890A3", "7F97AF")});
  return theme;
}

// Its last three pairs are the ones midnight uses; they are repeated as literals in each record
// that has them, so a change to these neutral tones has to be made record by record.
const KivoTheme& auroraRecord() {
  static const KivoTheme theme =
      makeTheme("aurora", 1030, "Aurora Purple", "Aurora", "Gorgeous aurora purple, dreamy and elegant", "sparkles",
                pair("8B5CF6", "A78BFA"), ThemeAppearanceKind::dark,
                {pair("8B5CF6", "A78BFA"), pair("0EA5E9", "38BDF8"), pair("10B981", "34D399"), pair("F8F5FF", "0A0515"),
                 pair("FFFFFF", "120A20"), pair("F3E8FF", "1F1535"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// Dark by kind, with a full light half as well: the fourth pair runs from FFF0F5 to 10050A. The
// icon repeats the first pair, DB2777 / F472B6.
const KivoTheme& nebulaRecord() {
  static const KivoTheme theme =
      makeTheme("nebula", 1040, "Nebula Pink", "Nebula", "Romantic nebula pink, soft and warm", "cloud.moon.fill",
                pair("DB2777", "F472B6"), ThemeAppearanceKind::dark,
                {pair("DB2777", "F472B6"), pair("E11D48", "FB7185"), pair("9333EA", "C084FC"), pair("FFF0F5", "10050A"),
                 pair("FFFFFF", "1F0A15"), pair("FFE4E9", "301020"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// The public accessor is voidTheme, since void is a keyword; the id stays "void", and that is the
// text an id list has to contain. The dark backgrounds lie close together, 020205, 080810 and
// 101018, so a small change to one can erase the step to the next.
const KivoTheme& voidRecord() {
  static const KivoTheme theme =
      makeTheme("void", 1050, "Void Black", "Void", "Pure void black, deep and mysterious", "circle.fill",
                pair("4F46E5", "6366F1"), ThemeAppearanceKind::dark,
                {pair("4F46E5", "6366F1"), pair("7C3AED", "8B5CF6"), pair("DB2777", "EC4899"), pair("F9FAFB", "020205"),
                 pair("FFFFFF", "080810"), pair("E5E7EB", "101018"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// First of the four season themes, which follow one another from 1060 to 1090 and all follow the
// system. Both halves are thus in ordinary use, and a colour changed in one scheme should be
// checked in the other.
const KivoTheme& springRecord() {
  static const KivoTheme theme =
      makeTheme("spring", 1060, "Spring Bud Green", "Spring", "Fresh spring buds awakening, crisp and gentle",
                "leaf.fill", pair("15803D", "7CCF7A"), ThemeAppearanceKind::system,
                {pair("15803D", "7CCF7A"), pair("DB2777", "F9A8D4"), pair("2563EB", "60A5FA"), pair("F2FBF5", "07110A"),
                 pair("FFFFFF", "0D1A10"), pair("E6F4EA", "13251A"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// The first pair brightens from 0284C7 on light to 38BDF8 on dark, so that the accent stands out
// from 041018 as it does from F0F9FF.
const KivoTheme& summerRecord() {
  static const KivoTheme theme =
      makeTheme("summer", 1070, "Midsummer Blue", "Summer", "Blazing sun and sea breeze, clear and bright",
                "sun.max.fill", pair("0284C7", "38BDF8"), ThemeAppearanceKind::system,
                {pair("0284C7", "38BDF8"), pair("CA8A04", "FACC15"), pair("059669", "34D399"), pair("F0F9FF", "041018"),
                 pair("FFFFFF", "082030"), pair("E0F2FE", "0F2F3F"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// The three accent pairs stay within orange, red and brown, each with a lighter dark-scheme value:
// B91C1C becomes DC2626 and 854D0E becomes A16207.
const KivoTheme& autumnRecord() {
  static const KivoTheme theme =
      makeTheme("autumn", 1080, "Autumn Maple Orange", "Autumn", "Slight red maple shade, warm and profound", "wind",
                pair("EA580C", "F97316"), ThemeAppearanceKind::system,
                {pair("EA580C", "F97316"), pair("B91C1C", "DC2626"), pair("854D0E", "A16207"), pair("FFF7ED", "160B05"),
                 pair("FFFFFF", "2A1408"), pair("FFEDD5", "3A1F0F"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// The second pair is pale in both schemes, 93C5FD and E0F2FE, so it has little contrast with the
// light background F8FAFC and much with the dark 060B16.
const KivoTheme& winterRecord() {
  static const KivoTheme theme =
      makeTheme("winter", 1090, "Frost Winter White", "Winter", "Frost and snow glow, calm and serene", "snowflake",
                pair("2563EB", "60A5FA"), ThemeAppearanceKind::system,
                {pair("2563EB", "60A5FA"), pair("93C5FD", "E0F2FE"), pair("6366F1", "A5B4FC"), pair("F8FAFC", "060B16"),
                 pair("FFFFFF", "0D1424"), pair("F1F5F9", "16203A"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// The icon and the first palette pair agree in the dark scheme only, both 58A6FF; in the light one
// the icon is 24292E and the accent 1F6FEB. They have to be kept apart when either is edited.
const KivoTheme& githubRecord() {
  static const KivoTheme theme =
      makeTheme("github", 1100, "GitHub", "GitHub", "Inspired by GitHub's dark theme, deep and professional",
                "chevron.left.forwardslash.chevron.right", pair("24292E", "58A6FF"), ThemeAppearanceKind::dark,
                {pair("1F6FEB", "58A6FF"), pair("238636", "3FB950"), pair("A371F7", "BC8CFF"), pair("F6F8FA", "0D1117"),
                 pair("FFFFFF", "161B22"), pair("E1E4E8", "21262D"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// Three different hues serve as accents, red, orange and green, and each is given a brighter value
// for the dark scheme, for instance 65A30D and 84CC16 in the third pair.
const KivoTheme& orchardRecord() {
  static const KivoTheme theme =
      makeTheme("orchard", 1110, "Orchard Red", "Orchard", "Fruity sweetness, bright and vivid", "apple.logo",
                pair("E11D48", "F43F5E"), ThemeAppearanceKind::system,
                {pair("E11D48", "F43F5E"), pair("EA580C", "F97316"), pair("65A30D", "84CC16"), pair("FFF5F7", "14070B"),
                 pair("FFFFFF", "1F0D12"), pair("FFE4E6", "2B1118"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// The first two pairs overlap: 64748B is the dark value of the first and the light value of the
// second. The same hex text thus plays two parts, and a search and replace over this record would
// change both. The fifth pair is E2E8F0 in the light scheme, not the white that most of the
// records above use.
const KivoTheme& mountainRecord() {
  static const KivoTheme theme =
      makeTheme("mountain", 1120, "Mountain Mist Gray", "Mountain", "Steady stone gray, distant pine shadows",
                "mountain.2.fill", pair("475569", "64748B"), ThemeAppearanceKind::system,
                {pair("475569", "64748B"), pair("64748B", "94A3B8"), pair("16A34A", "22C55E"), pair("F1F5F9", "0A0C10"),
                 pair("E2E8F0", "12161D"), pair("CBD5E1", "1C2230"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// Joins the two fixed records that follow: its light halves are the colours of vscodeLightRecord
// and its dark halves those of vscodeDarkRecord. The second pair, A31515 / C586C0, shows it.
// Nothing links the three in code, so a colour changed in one has to be changed in its counterpart
// too.
const KivoTheme& vscodeAutoRecord() {
  static const KivoTheme theme =
      makeTheme("vscode-auto", 1130, "VS Code", "VSCode",
                "Automatically switches VS Code light/dark palette with the system appearance", "terminal",
                pair("007ACC", "007ACC"), ThemeAppearanceKind::system,
                {pair("007ACC", "007ACC"), pair("A31515", "C586C0"), pair("795E26", "D7BA7D"), pair("F3F3F3", "1E1E1E"),
                 pair("FFFFFF", "252526"), pair("E8E8E8", "2D2D2D"), pair("333333", "CCCCCC"), pair("6A6A6A", "969696"),
                 pair("999999", "6A6A6A")});
  return theme;
}

// Both halves of each pair are equal, so the theme looks the same whichever scheme it is resolved
// for; 1E1E1E stays the fourth colour even in the light scheme. The values are the dark halves of
// vscodeAutoRecord.
const KivoTheme& vscodeDarkRecord() {
  static const KivoTheme theme = makeTheme(
      "vscode-dark", 1140, "VS Code Dark", "VSCode Dark", "Classic dark IDE palette of Visual Studio Code Dark+",
      "terminal.fill", pair("007ACC", "007ACC"), ThemeAppearanceKind::dark,
      {pair("007ACC", "007ACC"), pair("C586C0", "C586C0"), pair("D7BA7D", "D7BA7D"), pair("1E1E1E", "1E1E1E"),
       pair("252526", "252526"), pair("2D2D2D", "2D2D2D"), pair("CCCCCC", "CCCCCC"), pair("969696", "969696"),
       pair("6A6A6A", "6A6A6A")});
  return theme;
}

// The fixed light counterpart, again with equal halves, so it stays light when resolved for the
// dark scheme. 6A6A6A is the eighth colour here but the ninth in the dark record, so the two
// records cannot be matched by value, only by position.
const KivoTheme& vscodeLightRecord() {
  static const KivoTheme theme = makeTheme(
      "vscode-light", 1150, "VS Code Light", "VSCode Light", "Classic light IDE palette of Visual Studio Code Light+",
      "terminal", pair("007ACC", "007ACC"), ThemeAppearanceKind::light,
      {pair("007ACC", "007ACC"), pair("A31515", "A31515"), pair("795E26", "795E26"), pair("F3F3F3", "F3F3F3"),
       pair("FFFFFF", "FFFFFF"), pair("E8E8E8", "E8E8E8"), pair("333333", "333333"), pair("6A6A6A", "6A6A6A"),
       pair("999999", "999999")});
  return theme;
}

// The light surfaces are tinted step by step, F0F9FF, E0F2FE, BAE6FD, with no white among them;
// the dark ones rise from 04111A to 0F2A3A.
const KivoTheme& riverRecord() {
  static const KivoTheme theme =
      makeTheme("river", 1160, "River Teal", "River", "Clear ripples, pure and translucent", "drop.fill",
                pair("0284C7", "0EA5E9"), ThemeAppearanceKind::system,
                {pair("0284C7", "0EA5E9"), pair("0891B2", "22D3EE"), pair("059669", "10B981"), pair("F0F9FF", "04111A"),
                 pair("E0F2FE", "0A1E2B"), pair("BAE6FD", "0F2A3A"), pair("1C1C1E", "FFFFFF"), pair("6B6B7B", "EBEBF5"),
                 pair("98989E", "EBEBF5")});
  return theme;
}

// One scheme only, written as equal halves. The fifth colour, 21252B, is darker than the fourth,
// 282C34, so the three backgrounds do not simply get lighter with their position.
const KivoTheme& oneDarkRecord() {
  static const KivoTheme theme =
      makeTheme("one-dark", 1170, "One Dark", "One Dark", "Classic Atom One Dark palette, comfortable and balanced",
                "circle.hexagongrid", pair("528BFF", "528BFF"), ThemeAppearanceKind::dark,
                {pair("528BFF", "528BFF"), pair("98C379", "98C379"), pair("C678DD", "C678DD"), pair("282C34", "282C34"),
                 pair("21252B", "21252B"), pair("353B45", "353B45"), pair("ABB2BF", "ABB2BF"), pair("828997", "828997"),
                 pair("5C6370", "5C6370")});
  return theme;
}

// Equal halves throughout, so an edit must touch both strings of a pair or the theme starts to
// vary with the scheme. Here the backgrounds do rise in order: 282A36, 343746, 44475A.
const KivoTheme& draculaRecord() {
  static const KivoTheme theme = makeTheme(
      "dracula", 1180, "Dracula", "Dracula", "Classic Dracula Official dark palette, high contrast and striking",
      "moon.stars.fill", pair("BD93F9", "BD93F9"), ThemeAppearanceKind::dark,
      {pair("BD93F9", "BD93F9"), pair("FF79C6", "FF79C6"), pair("8BE9FD", "8BE9FD"), pair("282A36", "282A36"),
       pair("343746", "343746"), pair("44475A", "44475A"), pair("F8F8F2", "F8F8F2"), pair("BFBFBF", "BFBFBF"),
       pair("6272A4", "6272A4")});
  return theme;
}

// A light theme with equal halves: the backgrounds darken from EFF1F5 through E6E9EF to DCE0E8,
// and the text colours are dark in either scheme. The compact name is looked up separately from
// the full one and is only its last word.
const KivoTheme& catppuccinLatteRecord() {
  static const KivoTheme theme =
      makeTheme("catppuccin-latte", 1190, "Catppuccin Latte", "Latte",
                "Catppuccin Latte · creamy light palette with pastel mauve and peach", "cup.and.saucer.fill",
                pair("8839EF", "8839EF"), ThemeAppearanceKind::light,
                {pair("8839EF", "8839EF"), pair("FE640B", "FE640B"), pair("179299", "179299"), pair("EFF1F5", "EFF1F5"),
                 pair("E6E9EF", "E6E9EF"), pair("DCE0E8", "DCE0E8"), pair("4C4F69", "4C4F69"), pair("5C5F77", "5C5F77"),
                 pair("8C8FA1", "8C8FA1")});
  return theme;
}

// The dark relative of the record above, sharing no colour with it. Its fifth colour, 181825, lies
// below the fourth, 1E1E2E, while the sixth, 313244, is the lightest of the three.
const KivoTheme& catppuccinMochaRecord() {
  static const KivoTheme theme =
      makeTheme("catppuccin-mocha", 1200, "Catppuccin Mocha", "Mocha",
                "Catppuccin Mocha · deep coffee dark palette with pastel accents", "mug.fill", pair("CBA6F7", "CBA6F7"),
                ThemeAppearanceKind::dark,
                {pair("CBA6F7", "CBA6F7"), pair("FAB387", "FAB387"), pair("94E2D5", "94E2D5"), pair("1E1E2E", "1E1E2E"),
                 pair("181825", "181825"), pair("313244", "313244"), pair("CDD6F4", "CDD6F4"), pair("BAC2DE", "BAC2DE"),
                 pair("A6ADC8", "A6ADC8")});
  return theme;
}

// Full and compact name are the same text, so the two lookups give the same result. The
// backgrounds dip and rise, 1A1B26, 16161E, 292E42; sorting them by brightness would exchange
// their roles.
const KivoTheme& tokyoNightRecord() {
  static const KivoTheme theme =
      makeTheme("tokyo-night", 1210, "Tokyo Night", "Tokyo Night",
                "Tokyo Night · neon-lit deep blue palette inspired by the night skyline", "moon.haze.fill",
                pair("7AA2F7", "7AA2F7"), ThemeAppearanceKind::dark,
                {pair("7AA2F7", "7AA2F7"), pair("BB9AF7", "BB9AF7"), pair("7DCFFF", "7DCFFF"), pair("1A1B26", "1A1B26"),
                 pair("16161E", "16161E"), pair("292E42", "292E42"), pair("C0CAF5", "C0CAF5"), pair("A9B1D6", "A9B1D6"),
                 pair("565F89", "565F89")});
  return theme;
}

// The ninth colour, 81A1C1, is a blue and not a paler grey like the eighth, D8DEE9; where it is
// used for tertiary text it therefore differs in hue as well as brightness.
const KivoTheme& nordRecord() {
  static const KivoTheme theme =
      makeTheme("nord", 1220, "Nord", "Nord", "Nord · arctic blue-gray palette, calm and crisp", "cloud.snow.fill",
                pair("88C0D0", "88C0D0"), ThemeAppearanceKind::dark,
                {pair("88C0D0", "88C0D0"), pair("B48EAD", "B48EAD"), pair("A3BE8C", "A3BE8C"), pair("2E3440", "2E3440"),
                 pair("3B4252", "3B4252"), pair("434C5E", "434C5E"), pair("ECEFF4", "ECEFF4"), pair("D8DEE9", "D8DEE9"),
                 pair("81A1C1", "81A1C1")});
  return theme;
}

// The sixth and seventh pairs mirror each other, EBDBB2 / 3C3836 and 3C3836 / EBDBB2: what is a
// surface in one scheme is the text in the other. Changing either tone means changing it in both
// pairs.
const KivoTheme& gruvboxRecord() {
  static const KivoTheme theme =
      makeTheme("gruvbox", 1230, "Gruvbox", "Gruvbox",
                "Gruvbox · retro warm palette with amber and brick tones, follows the system appearance", "flame.fill",
                pair("B57614", "D79921"), ThemeAppearanceKind::system,
                {pair("B57614", "D79921"), pair("076678", "458588"), pair("8F3F71", "B16286"), pair("FBF1C7", "282828"),
                 pair("F9F5D7", "32302F"), pair("EBDBB2", "3C3836"), pair("3C3836", "EBDBB2"), pair("504945", "D5C4A1"),
                 pair("7C6F64", "A89984")});
  return theme;
}

// The seventh and ninth pairs are mirrored, 586E75 / 93A1A1 and 93A1A1 / 586E75, so the strongest
// and the faintest text swap values with the scheme. The first two accents are the same in both
// schemes; only the third changes, A85B00 to CB4B16.
const KivoTheme& solarizedRecord() {
  static const KivoTheme theme =
      makeTheme("solarized", 1240, "Solarized", "Solarized",
                "Solarized · precision-balanced light and dark palette, follows the system appearance",
                "sun.horizon.fill", pair("268BD2", "268BD2"), ThemeAppearanceKind::system,
                {pair("268BD2", "268BD2"), pair("2AA198", "2AA198"), pair("A85B00", "CB4B16"), pair("FDF6E3", "002B36"),
                 pair("FFFBEA", "073642"), pair("EEE8D5", "0E4B5A"), pair("586E75", "93A1A1"), pair("657B83", "839496"),
                 pair("93A1A1", "586E75")});
  return theme;
}

// The names contain "é", so the lookup text is not plain ASCII and must match byte for byte,
// including how the accent is encoded; the id uses an unaccented "rose-pine".
const KivoTheme& rosePineRecord() {
  static const KivoTheme theme = makeTheme(
      "rose-pine", 1250, "Rosé Pine", "Rosé Pine", "Rosé Pine · muted rose and iris on deep midnight, elegant and soft",
      "camera.macro", pair("EB6F92", "EB6F92"), ThemeAppearanceKind::dark,
      {pair("EB6F92", "EB6F92"), pair("C4A7E7", "C4A7E7"), pair("9CCFD8", "9CCFD8"), pair("191724", "191724"),
       pair("1F1D2E", "1F1D2E"), pair("26233A", "26233A"), pair("E0DEF4", "E0DEF4"), pair("908CAA", "908CAA"),
       pair("6E6A86", "6E6A86")});
  return theme;
}

// A theme of its own rather than the light half of the one above: both have equal halves, so
// neither turns into the other when the scheme changes. Its compact name is "Dawn" alone.
const KivoTheme& rosePineDawnRecord() {
  static const KivoTheme theme =
      makeTheme("rose-pine-dawn", 1260, "Rosé Pine Dawn", "Dawn",
                "Rosé Pine Dawn · warm paper light palette with rose and pine accents", "sunrise.fill",
                pair("D7827E", "D7827E"), ThemeAppearanceKind::light,
                {pair("D7827E", "D7827E"), pair("907AA9", "907AA9"), pair("286983", "286983"), pair("FAF4ED", "FAF4ED"),
                 pair("FFFAF3", "FFFAF3"), pair("F2E9E1", "F2E9E1"), pair("575279", "575279"), pair("797593", "797593"),
                 pair("9893A5", "9893A5")});
  return theme;
}

// The three accents are strong and far apart in hue, F92672, A6E22E and AE81FF, and are the same
// in both schemes. The fifth colour, 1E1F1C, is darker than the fourth, 272822.
const KivoTheme& monokaiRecord() {
  static const KivoTheme theme = makeTheme(
      "monokai", 1270, "Monokai", "Monokai", "Monokai · iconic high-contrast dark palette with vivid pink and green",
      "paintpalette.fill", pair("F92672", "F92672"), ThemeAppearanceKind::dark,
      {pair("F92672", "F92672"), pair("A6E22E", "A6E22E"), pair("AE81FF", "AE81FF"), pair("272822", "272822"),
       pair("1E1F1C", "1E1F1C"), pair("3E3D32", "3E3D32"), pair("F8F8F2", "F8F8F2"), pair("CFCFC2", "CFCFC2"),
       pair("75715E", "75715E")});
  return theme;
}

// The first two backgrounds are nearly equal, 011627 and 01111E, and the sixth colour, 1D3B53,
// makes the only clear step.
const KivoTheme& nightOwlRecord() {
  static const KivoTheme theme = makeTheme(
      "night-owl", 1280, "Night Owl", "Night Owl", "Night Owl · deep navy night palette with soft blue and purple glow",
      "bird.fill", pair("82AAFF", "82AAFF"), ThemeAppearanceKind::dark,
      {pair("82AAFF", "82AAFF"), pair("C792EA", "C792EA"), pair("7FDBCA", "7FDBCA"), pair("011627", "011627"),
       pair("01111E", "01111E"), pair("1D3B53", "1D3B53"), pair("D6DEEB", "D6DEEB"), pair("A7B6D2", "A7B6D2"),
       pair("637777", "637777")});
  return theme;
}

// The text colours are warm, DCD7BA and C8C093, over cool backgrounds such as 1F1F28; the ninth,
// 727169, falls far below them in brightness.
const KivoTheme& kanagawaRecord() {
  static const KivoTheme theme =
      makeTheme("kanagawa", 1290, "Kanagawa", "Kanagawa",
                "Kanagawa · ink-wash blues and muted earth tones inspired by the great wave", "water.waves",
                pair("7E9CD8", "7E9CD8"), ThemeAppearanceKind::dark,
                {pair("7E9CD8", "7E9CD8"), pair("957FB8", "957FB8"), pair("98BB6C", "98BB6C"), pair("1F1F28", "1F1F28"),
                 pair("16161D", "16161D"), pair("2A2A37", "2A2A37"), pair("DCD7BA", "DCD7BA"), pair("C8C093", "C8C093"),
                 pair("727169", "727169")});
  return theme;
}

// The last record, with sortOrder 1300: steps of 10 from 1000 make 31 themes, and the gaps leave
// room to insert one without renumbering. As it follows the system, its halves are two full
// palettes, FFFBEF against 2D353B in the fourth pair.
const KivoTheme& everforestRecord() {
  static const KivoTheme theme = makeTheme(
      "everforest", 1300, "Everforest", "Everforest",
      "Everforest · natural forest greens with warm light and deep dark variants, follows the system appearance",
      "tree.fill", pair("8DA101", "A7C080"), ThemeAppearanceKind::system,
      {pair("8DA101", "A7C080"), pair("35A77C", "7FBBB3"), pair("DFA000", "DBBC7F"), pair("FFFBEF", "2D353B"),
       pair("F4F0D9", "343F44"), pair("EBE3C7", "3D484D"), pair("5C6A72", "D3C6AA"), pair("708E7C", "859289"),
       pair("9DA9A0", "7A8478")});
  return theme;
}

}  // namespace

// The accessors return by value, so a caller may change its theme without touching the shared
// record. The first call of one builds its record; C++ makes that initialisation safe against
// concurrent first calls.
KivoTheme KivoThemeCatalog::kivo() { return kivoRecord(); }
KivoTheme KivoThemeCatalog::midnight() { return midnightRecord(); }
KivoTheme KivoThemeCatalog::sky() { return skyRecord(); }
KivoTheme KivoThemeCatalog::aurora() { return auroraRecord(); }
KivoTheme KivoThemeCatalog::nebula() { return nebulaRecord(); }
KivoTheme KivoThemeCatalog::voidTheme() { return voidRecord(); }
KivoTheme KivoThemeCatalog::spring() { return springRecord(); }
KivoTheme KivoThemeCatalog::summer() { return summerRecord(); }
KivoTheme KivoThemeCatalog::autumn() { return autumnRecord(); }
KivoTheme KivoThemeCatalog::winter() { return winterRecord(); }
KivoTheme KivoThemeCatalog::github() { return githubRecord(); }
KivoTheme KivoThemeCatalog::orchard() { return orchardRecord(); }
KivoTheme KivoThemeCatalog::mountain() { return mountainRecord(); }
KivoTheme KivoThemeCatalog::vscodeAuto() { return vscodeAutoRecord(); }
KivoTheme KivoThemeCatalog::vscodeDark() { return vscodeDarkRecord(); }
KivoTheme KivoThemeCatalog::vscodeLight() { return vscodeLightRecord(); }
KivoTheme KivoThemeCatalog::river() { return riverRecord(); }
KivoTheme KivoThemeCatalog::oneDark() { return oneDarkRecord(); }
KivoTheme KivoThemeCatalog::dracula() { return draculaRecord(); }
KivoTheme KivoThemeCatalog::catppuccinLatte() { return catppuccinLatteRecord(); }
KivoTheme KivoThemeCatalog::catppuccinMocha() { return catppuccinMochaRecord(); }
KivoTheme KivoThemeCatalog::tokyoNight() { return tokyoNightRecord(); }
KivoTheme KivoThemeCatalog::nord() { return nordRecord(); }
KivoTheme KivoThemeCatalog::gruvbox() { return gruvboxRecord(); }
KivoTheme KivoThemeCatalog::solarized() { return solarizedRecord(); }
KivoTheme KivoThemeCatalog::rosePine() { return rosePineRecord(); }
KivoTheme KivoThemeCatalog::rosePineDawn() { return rosePineDawnRecord(); }
KivoTheme KivoThemeCatalog::monokai() { return monokaiRecord(); }
KivoTheme KivoThemeCatalog::nightOwl() { return nightOwlRecord(); }
KivoTheme KivoThemeCatalog::kanagawa() { return kanagawaRecord(); }
KivoTheme KivoThemeCatalog::everforest() { return everforestRecord(); }

// Each call copies the whole list, so a caller that needs it repeatedly does better to keep its
// copy.
std::vector<KivoTheme> KivoThemeCatalog::all() {
  // The first call builds whichever records have not been used yet; those already built keep the
  // texts of their own first use. The entries stand in ascending sortOrder, 1000 to 1300, and
  // since nothing sorts them here, a new one has to be put in its place by hand.
  static const std::vector<KivoTheme> themes{kivoRecord(),
                                             midnightRecord(),
                                             skyRecord(),
                                             auroraRecord(),
                                             nebulaRecord(),
                                             voidRecord(),
                                             springRecord(),
                                             summerRecord(),
                                             autumnRecord(),
                                             winterRecord(),
                                             githubRecord(),
                                             orchardRecord(),
                                             mountainRecord(),
                                             vscodeAutoRecord(),
                                             vscodeDarkRecord(),
                                             vscodeLightRecord(),
                                             riverRecord(),
                                             oneDarkRecord(),
                                             draculaRecord(),
                                             catppuccinLatteRecord(),
                                             catppuccinMochaRecord(),
                                             tokyoNightRecord(),
                                             nordRecord(),
                                             gruvboxRecord(),
                                             solarizedRecord(),
                                             rosePineRecord(),
                                             rosePineDawnRecord(),
                                             monokaiRecord(),
                                             nightOwlRecord(),
                                             kanagawaRecord(),
                                             everforestRecord()};
  return themes;
}

}  // namespace kivo::kivo_theme_pack
