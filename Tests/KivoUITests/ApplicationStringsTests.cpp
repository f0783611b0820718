// The application's string table and the views that take its keys: texts come from a real resource
// folder made by the test, keys without a translation (or without a folder) read as themselves,
// and forms that take a plain string show it as written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Controls/AppCircularIconButton.hpp"
#include "KivoUI/Controls/AppInputField.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Controls/AppToggleRow.hpp"
#include "KivoUI/Controls/AppTooltip.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoUI/Foundation/ApplicationStrings.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"

namespace kivo::kivo_ui::application_strings_tests {

using namespace ui_core;
using ui_core::testing::GraphHarness;
namespace fs = std::filesystem;

void collect(const Node& node, const std::function<void(const Node&)>& visit) {
  visit(node);
  for (const auto& child : node.children) collect(*child, visit);
}

std::vector<std::string> textsIn(const Node& root) {
  std::vector<std::string> texts;
  collect(root, [&](const Node& node) {
    if (const auto* text = node.payloadAs<TextSpec>()) texts.push_back(text->text);
  });
  return texts;
}

std::string promptIn(const Node& root) {
  std::string prompt = "-";
  collect(root, [&](const Node& node) {
    if (const auto* field = node.payloadAs<TextFieldSpec>()) prompt = field->prompt;
  });
  return prompt;
}

std::string tooltipIn(const Node& root) {
  std::string tooltip;
  collect(root, [&](const Node& node) {
    if (node.handlers && !node.handlers->tooltip.empty()) tooltip = node.handlers->tooltip;
  });
  return tooltip;
}

// An application folder with an English table, in a fresh directory of its own (lookups are
// cached per folder), read by the table for one test; the lookup the hosts install is installed
// too. Both are put back afterwards.
class ApplicationTableFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kivo-app-strings-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    root_ = pattern;
    bundle_ = root_ / "Kivo.bundle";
    fs::create_directories(bundle_ / "en.lproj");
    std::ofstream(bundle_ / "en.lproj" / "Localizable.strings") << R"TABLE("Search rules" = "Find rules";
"Name" = "Display name";
"Launch at login" = "Start with the session";
"Starts Kivo with the session" = "Opens Kivo when you log in";
"Delete" = "Remove";
"Save" = "Keep";
" (%@)" = " — %@";
)TABLE";
    previousBundle_ = setApplicationStringBundle(bundle_);
    previousLookup_ = installLocalizedKeyLookup({});
    installApplicationStringTable();
  }
  void TearDown() override {
    installLocalizedKeyLookup(previousLookup_);
    setApplicationStringBundle(previousBundle_);
    std::error_code error;
    fs::remove_all(root_, error);
  }

  fs::path root_, bundle_;
  std::optional<fs::path> previousBundle_;
  LocalizedKeyLookup previousLookup_;
};

// A view holding a text in its state for the field it makes.
struct FieldHost {
  std::function<AnyView(Binding<std::string>)> make;
  AnyView body(ViewContext& context) const { return make(context.state(std::string()).binding()); }
};

TEST_F(ApplicationTableFixture, KeysReadTheTableAndFallBackToThemselves) {
  EXPECT_EQ(applicationStringBundle(), bundle_);
  EXPECT_EQ(applicationString("Search rules"), "Find rules");
  EXPECT_EQ(applicationString("Not in the table"), "Not in the table");
  EXPECT_EQ(localizedKeyText("Name"), "Display name");  // the view core's lookup is the table's
  EXPECT_EQ(textsIn(GraphHarness(LocalizedText("Name")).graph.root()), std::vector<std::string>{"Display name"});
  // A folder that is not there, and no folder at all, give the keys.
  setApplicationStringBundle(root_ / "Missing.bundle");
  EXPECT_EQ(applicationString("Search rules"), "Search rules");
  setApplicationStringBundle(std::nullopt);
  EXPECT_EQ(applicationString("Name"), "Name");
  EXPECT_EQ(localizedKeyText("Name"), "Name");
  // Without an installed lookup the core shows keys as written.
  setApplicationStringBundle(bundle_);
  installLocalizedKeyLookup({});
  EXPECT_EQ(localizedKeyText("Name"), "Name");
}

TEST_F(ApplicationTableFixture, KeyFormsShowTheTableTextAndStringFormsTheString) {
  struct Case {
    const char* name;
    AnyView view;
    std::string prompt;
  };
  const std::vector<Case> fields = {
      {"search key", AnyView(FieldHost{[](Binding<std::string> t) { return AnyView(AppSearchBar::localized(t, "Search rules")); }}),
       "Find rules"},
      {"search key, submit", AnyView(FieldHost{[](Binding<std::string> t) {
         return AnyView(AppSearchBar::localized(t, "Search rules", [] {}));
       }}),
       "Find rules"},
      {"search string", AnyView(FieldHost{[](Binding<std::string> t) { return AnyView(AppSearchBar(t, "Search rules")); }}),
       "Search rules"},
      {"search string, submit", AnyView(FieldHost{[](Binding<std::string> t) { return AnyView(AppSearchBar(t, "Search rules", [] {})); }}),
       "Search rules"},
      {"input key", AnyView(FieldHost{[](Binding<std::string> t) {
         return AnyView(AppInputField::localized("Name", t, AppInputField::FieldType::plain, AppInputField::Size::regular));
       }}),
       "Display name"},
      {"input key, secure", AnyView(FieldHost{[](Binding<std::string> t) {
         return AnyView(AppInputField::localized("Name", t, AppInputField::FieldType::secure, AppInputField::Size::compact));
       }}),
       "Display name"},
      {"input string", AnyView(FieldHost{[](Binding<std::string> t) {
         return AnyView(AppInputField("Name", t, AppInputField::FieldType::plain, AppInputField::Size::regular));
       }}),
       "Name"},
  };
  for (const Case& c : fields) {
    GraphHarness h(c.view, {300, 80});
    EXPECT_EQ(promptIn(h.graph.root()), c.prompt) << c.name;
    // The prompt is the field's accessibility label too.
    EXPECT_NE(h.graph.accessibilityTree().dump().find("\"" + c.prompt + "\""), std::string::npos)
        << c.name << "\n" << h.graph.accessibilityTree().dump();
  }

  Binding<bool> on;
  GraphHarness localizedRow(AnyView(AppToggleRow::localized("Launch at login", std::nullopt,
                                                            std::string("Starts Kivo with the session"), on)),
                            {400, 80});
  EXPECT_EQ(textsIn(localizedRow.graph.root()),
            (std::vector<std::string>{"Start with the session", "Opens Kivo when you log in"}));
  GraphHarness plainRow(AnyView(AppToggleRow("Launch at login", std::nullopt, std::string("Starts Kivo with the session"), on)),
                        {400, 80});
  EXPECT_EQ(textsIn(plainRow.graph.root()), (std::vector<std::string>{"Launch at login", "Starts Kivo with the session"}));

  EXPECT_EQ(AppContextMenuRow("Delete", std::nullopt, [] {}).title, "Remove");
  EXPECT_EQ(AppContextMenuRow("Rename", std::nullopt, [] {}).title, "Rename");
}

TEST_F(ApplicationTableFixture, TooltipLooksUpItsKeyAndTheShortcutSuffix) {
  const KeyboardShortcut save{Key::character_(U's'), KeyModifier::command | KeyModifier::shift};
  auto tooltipOf = [](AnyView view) { return tooltipIn(GraphHarness(std::move(view)).graph.root()); };
  EXPECT_EQ(tooltipOf(appTooltip(Text("x"), "Save")), "Keep");
  EXPECT_EQ(tooltipOf(appTooltip(Text("x"), "Save", save)), "Keep — Ctrl+Shift+S");
  EXPECT_EQ(tooltipOf(appTooltip(Text("x"), "Export", save)), "Export — Ctrl+Shift+S");
  // A table without the suffix reads it as itself: a space and the shortcut in parentheses.
  setApplicationStringBundle(root_ / "Missing.bundle");
  EXPECT_EQ(tooltipOf(appTooltip(Text("x"), "Save", save)), "Save (Ctrl+Shift+S)");
  EXPECT_EQ(tooltipOf(appTooltip(Text("x"), "Save", std::nullopt)), "Save");
}

// The application's own folder: every key it holds reads as itself in English.
TEST(ApplicationBundleTest, TheShippedTableIsEnglishKeysReadingAsThemselves) {
  const fs::path shipped = KIVO_APP_RESOURCES;
  ASSERT_TRUE(fs::exists(shipped / "Localizable.xcstrings"));
  for (const char* key : {" (%@)", "%lld", "·", ":"})
    EXPECT_EQ(localization_kit::KivoLocalization::findString(key, localization_kit::Locale{"en"}, shipped, "Localizable"),
              std::optional<std::string>(key))
        << key;
}

}  // namespace kivo::kivo_ui::application_strings_tests
