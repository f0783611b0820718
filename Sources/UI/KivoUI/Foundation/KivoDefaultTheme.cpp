/*
 * Picks each stored colour once, in the constructor, from a pair of light and dark hex values; the
 * getters then hand back the stored members, so a later change of appearance doesn't reach an
 * existing object. Pairs with equal halves, such as the success and error colours, look the same
 * in both appearances. The glow accent takes a single hex value and doesn't depend on the
 * appearance at all.
 */
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"

#include "KivoUI/Foundation/HexColor.hpp"

namespace kivo::kivo_ui {

// Members are made in declaration order, so every pair is picked under the same active theme.
KivoDefaultTheme::KivoDefaultTheme()
    : id_("kivo-default"),
      name_("Kivo Default"),
      primary_(adaptiveHexColor("059669", "34D399")),
      primarySecondary_(adaptiveHexColor("D97706", "F59E0B")),
      textPrimary_(adaptiveHexColor("1C1917", "FAFAF9")),
      textSecondary_(adaptiveHexColor("57534E", "D6D3D1")),
      textTertiary_(adaptiveHexColor("A8A29E", "A8A29E")),
      textDisabled_(adaptiveHexColor("BDBDBD", "48484F")),
      background_(adaptiveHexColor("FAFAF9", "1C1C1A")),
      surface_(adaptiveHexColor("FFFFFF", "262624")),
      elevatedSurface_(adaptiveHexColor("E7E5E4", "30302E")),
      overlay_(adaptiveHexColor("E7E5E4", "383835")),
      divider_(adaptiveHexColor("E7E5E4", "FFFFFF").withOpacity(0.15)),
      success_(adaptiveHexColor("30D158", "30D158")),
      successGlow_(adaptiveHexColor("7CFFB5", "7CFFB5")),
      warning_(adaptiveHexColor("FF9F0A", "FF9F0A")),
      warningGlow_(adaptiveHexColor("FFD57F", "FFD57F")),
      error_(adaptiveHexColor("FF453A", "FF453A")),
      errorGlow_(adaptiveHexColor("FF7A73", "FF7A73")),
      info_(adaptiveHexColor("0EA5E9", "38BDF8")),
      infoGlow_(adaptiveHexColor("7DD3FC", "7DD3FC")),
      glowAccent_(colorFromHex("10B981")) {}

// Parsed on each call and the same in both appearances, unlike textPrimary(), which holds FAFAF9
// in a value made under a dark one. The base class's textOnPrimary() weighs this colour against
// white.
Color KivoDefaultTheme::darkText() const { return colorFromHex("1C1917"); }

}  // namespace kivo::kivo_ui
