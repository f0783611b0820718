// The accessibility tree derived from the node tree, and secure text kept out of every dump.

#include "ViewTestSupport.hpp"

namespace kivo::ui_core {
namespace {

using testing::GraphHarness;

TEST(Accessibility, RolesLabelsValuesAndIdentifiersOfAScreen) {
  std::string secret = "sk-very-secret";
  Binding<std::string> key([&] { return secret; }, [&](std::string v) { secret = std::move(v); });
  std::string query = "kivo";
  Binding<std::string> search([&] { return query; }, [&](std::string v) { query = std::move(v); });
  GraphHarness harness(VStack({
                           Text("Providers"),
                           Button(HStack({Symbol("plus"), Text("Add")}), [] {}),
                           Symbol("gear").accessibilityLabel("Settings"),
                           Symbol("sparkles"),
                           SecureField("API key", key),
                           TextField("Search", search),
                           Text("debug").accessibilityHidden(),
                           HStack({Text("Model"), Text("gpt-4o")}).accessibilityElement(AccessibilityChildBehavior::combine),
                           Text("Tab").accessibilityRole(AccessibilityRole::tab).accessibilitySelected(true)
                               .accessibilityValue("selected").accessibilityIdentifier("tab.chat"),
                           Button(Text("Off"), [] {}).disabled(true),
                       }),
                       {300, 400});
  EXPECT_EQ(harness.graph.accessibilityTree().dump(),
            "group\n"
            "  staticText \"Providers\"\n"
            "  button \"Add\"\n"
            "  image \"Settings\"\n"
            "  secureTextField \"API key\" value=\"••••••••\"\n"
            "  textField \"Search\" value=\"kivo\"\n"
            "  group \"Model, gpt-4o\"\n"
            "  tab \"Tab\" value=\"selected\" id=tab.chat selected\n"
            "  button \"Off\" disabled\n");
  // The secure text appears nowhere the tree or the dump can show.
  const auto tree = harness.graph.accessibilityTree().dump();
  EXPECT_EQ(tree.find(secret), std::string::npos);
  EXPECT_EQ(harness.graph.dump().find(secret), std::string::npos);
  for (const auto& item : harness.graph.displayList().items) EXPECT_EQ(item.name.find(secret), std::string::npos);
}

TEST(Accessibility, IgnoringChildrenKeepsOneElementWithItsOwnLabel) {
  GraphHarness harness(HStack({Symbol("doc"), Text("a.txt")})
                           .accessibilityElement(AccessibilityChildBehavior::ignore)
                           .accessibilityLabel("File a.txt")
                           .accessibilityRole(AccessibilityRole::button));
  const auto tree = harness.graph.accessibilityTree();
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children[0].role, AccessibilityRole::button);
  EXPECT_EQ(tree.children[0].label, "File a.txt");
  EXPECT_TRUE(tree.children[0].children.empty());
  EXPECT_EQ(tree.children[0].frame, harness.graph.root().frame);
}

TEST(Accessibility, AnElementIsPressedThroughItsNodeUnlessDisabled) {
  int added = 0, removed = 0;
  GraphHarness harness(VStack({Button(Text("Add"), [&] { ++added; }),
                               Button(Text("Remove"), [&] { ++removed; }).disabled(true), Text("Label")}));
  const auto tree = harness.graph.accessibilityTree();
  ASSERT_EQ(tree.children.size(), 3u);
  EXPECT_TRUE(tree.children[0].canPress);
  EXPECT_TRUE(harness.graph.activate(tree.children[0].node));
  EXPECT_FALSE(harness.graph.activate(tree.children[1].node));
  EXPECT_FALSE(harness.graph.activate(tree.children[2].node));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(removed, 0);
}

}  // namespace
}  // namespace kivo::ui_core
