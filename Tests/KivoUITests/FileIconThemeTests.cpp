/*
 * Checks how the icon contributors turn a file or folder context into an icon, or into no icon
 * when no rule fits. Two helpers build the contexts under one workspace path, and a table pairs
 * them with the optional icon expected. The first test covers the built-in rules; the second
 * covers rules handed in by a caller, straight to the rule-based constructor or through makeRules.
 */
#include <gtest/gtest.h>

#include "KivoUI/Foundation/FileIconTheme.hpp"

namespace kivo::kivo_ui {
namespace {

KivoFileIconContext file(std::string name, std::string extension) {
  // Braced initialisers run left to right, so the path is built from name before name is moved
  // from.
  return {"/work/app/" + name, std::move(name), std::move(extension), false, false, false, "/work/app"};
}

KivoFileIconContext folder(std::string name, bool expanded, bool package = false) {
  return {"/work/app/" + name, std::move(name), "", true, expanded, package, "/work/app"};
}

// The optional lets an icon stand in the same table column as std::nullopt and compare directly
// with what icon() returns.
std::optional<KivoFileIcon> symbol(const char* name) { return KivoFileIcon::systemImage(name); }

TEST(DefaultFileIconTheme, LooksUpNamesThenExtensionsLowerCased) {
  const KivoDefaultFileIconThemeContributor theme("kivo-default", "Kivo");
  const struct {
    KivoFileIconContext context;
    std::optional<KivoFileIcon> expected;
  } cases[] = {
      {file("Package.swift", "swift"), symbol("swift")},
      {file("PACKAGE.SWIFT", "SWIFT"), symbol("swift")},
      {file("Package.json.bak", "bak"), std::nullopt},
      {file("README", ""), symbol("book")},
      {file("ReadMe.MD", "MD"), symbol("book")},  // the name table comes first
      {file("notes.MD", "MD"), symbol("doc.text")},
      {file("ci.YML", "YML"), symbol("list.bullet.indent")},
      {file("Makefile", ""), symbol("hammer")},
      {file("data", ""), std::nullopt},
      {folder("App.xcodeproj", false), std::nullopt},  // folders never use the extension table
      {folder("Tests", false, true), symbol("shippingbox")},
      {folder("Tests", true, true), symbol("shippingbox.fill")},
      {folder("Tests", true), symbol("folder.fill.badge.gearshape")},
      {folder(".github", false), symbol("chevron.left.forwardslash.chevron.right")},
      {folder("Sources", false), symbol("folder")},
      {folder("Sources", true), symbol("folder.fill")},
      {folder("readme", false), std::nullopt},  // the name table is for files
  };
  for (const auto& c : cases) EXPECT_EQ(theme.icon(c.context), c.expected) << c.context.fileName;
  // icon() gave nullopt for "data" above, so the fallback icon is a separate question to the
  // theme.
  EXPECT_EQ(theme.defaultFileIcon(), KivoFileIcon::systemImage("doc"));
  EXPECT_EQ(theme.defaultFolderIcon(true), KivoFileIcon::systemImage("folder.fill"));
  EXPECT_EQ(KivoDefaultFileIconThemeContributor::symbolName("PNG"), "photo");
  EXPECT_EQ(KivoDefaultFileIconThemeContributor::symbolName("rs"), std::nullopt);
}

TEST(RuleBasedFileIconTheme, OnlyLowerCaseKeysMatchAndOverridesAreLowerCased) {
  const auto readme = KivoFileIcon::assetImage("readme-icon");
  // The key README is kept as written while the lookup goes by the lower-cased name readme, so
  // they never meet, even for a file spelled exactly like the key.
  const KivoRuleBasedFileIconThemeContributor direct("t", "T", {{"README", readme}}, {}, {},
                                                     KivoFileIcon::systemImage("doc"),
                                                     KivoFolderFileIcon::symbols("folder", "folder.fill"));
  EXPECT_EQ(direct.icon(file("README", "")), std::nullopt);

  const auto custom = KivoFolderFileIcon::symbols("tray", "tray.full");
  // makeRules lower-cases the override keys (RS becomes rs, Docs becomes docs) and lays them over
  // the built-in rows, so LICENSE below still finds its default icon.
  const auto rules = KivoDefaultFileIconThemeContributor::makeRules(
      "t", "T", KivoFileIcon::systemImage("doc.fill"), custom, {{"Docs", custom}}, {{"README", readme}},
      {{"RS", KivoFileIcon::systemImage("gearshape.2")}, {"Swift", KivoFileIcon::systemImage("bird")}});
  EXPECT_EQ(rules.icon(file("Readme", "")), readme);  // replaces the default row
  EXPECT_EQ(rules.icon(file("LICENSE", "")), symbol("checkmark.seal"));
  EXPECT_EQ(rules.icon(file("main.rs", "rs")), symbol("gearshape.2"));
  EXPECT_EQ(rules.icon(file("a.swift", "swift")), symbol("bird"));
  EXPECT_EQ(rules.icon(folder("docs", true)), custom.expanded);
  EXPECT_EQ(rules.icon(folder("src", false)), custom.collapsed);  // the source folders take the default folder
  EXPECT_EQ(rules.defaultFileIcon(), KivoFileIcon::systemImage("doc.fill"));
  EXPECT_EQ(KivoDefaultFileIconThemeContributor::symbolName("swift"), "swift");  // overrides stay out
}

}  // namespace
}  // namespace kivo::kivo_ui
