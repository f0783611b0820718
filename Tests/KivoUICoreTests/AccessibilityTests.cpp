// The accessibility tree derived from the node tree, and secure text kept out of every dump.

#include "ViewTestSupport.hpp"

namespace kivo::ui_core {
namespace {

using testing::GraphHarness;

// Puts one view of each sort on a screen and compares the whole dump, so a missing, extra or
// reordered element fails as well as a wrong label. The bindings read and write the local strings,
// which must therefore outlive the harness.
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
  // Two of the views leave no line: the symbol without a label and the hidden text. The button is
  // named by its text alone, without the plus symbol, and the combined stack joins its texts with
  // a comma. The mask shows eight dots for a secret of 14 characters, so it does not give away the
  // length either.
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
  // The display list is a separate route to the screen, so the names of its items are searched
  // too.
  for (const auto& item : harness.graph.displayList().items) EXPECT_EQ(item.name.find(secret), std::string::npos);
}

TEST(Accessibility, AButtonOfASymbolAloneIsNamedByItsTooltip) {
  struct Case {
    const char* what;
    AnyView button;
    const char* name;
  };
  // Together the cases fix the order in which a name is chosen: an explicit label, then a text
  // inside the button, then a tooltip, then the symbol's name. The tooltip may sit on the button,
  // on views wrapped around it or on the symbol within.
  const Case cases[] = {
      {"its own tooltip", Button(Symbol("gearshape"), [] {}).help("Settings"), "Settings"},
      {"the tooltip of the views wrapping it", Button(Symbol("xmark.circle.fill"), [] {}).padding(2).background(Rectangle(whiteColor)).help("Clear"),
       "Clear"},
      {"a tooltip inside it", Button(Symbol("folder").help("Files"), [] {}), "Files"},
      {"a label wins over the tooltip", Button(Symbol("plus"), [] {}).help("Adds a server").accessibilityLabel("Add"), "Add"},
      {"a text wins over the tooltip", Button(HStack({Symbol("plus"), Text("New")}), [] {}).help("Adds a server"), "New"},
      {"no tooltip: the symbol's name", Button(Symbol("list.bullet"), [] {}), "list.bullet"},
  };
  for (const Case& c : cases) {
    // Beside another view, so a tooltip of the stack around them is not the button's.
    GraphHarness harness(HStack({c.button, Text("beside")}).help("The toolbar"));
    const auto tree = harness.graph.accessibilityTree();
    // Stops the test before children[0] is read from an empty list. The button is the first child
    // because it comes first in the stack.
    ASSERT_FALSE(tree.children.empty()) << c.what;
    EXPECT_EQ(tree.children[0].role, AccessibilityRole::button) << c.what;
    EXPECT_EQ(tree.children[0].label, c.name) << c.what;
  }
}

// With its children ignored, the stack becomes a single element: neither the symbol nor the text
// appears below it, and its name and role come from the modifiers. Its frame is still that of the
// whole stack.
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
  EXPECT_EQ(tree.children[0].frame, harness.graph.root().frame());
}

TEST(Accessibility, AnElementIsPressedThroughItsNodeUnlessDisabled) {
  int added = 0, removed = 0;
  GraphHarness harness(VStack({Button(Text("Add"), [&] { ++added; }),
                               Button(Text("Remove"), [&] { ++removed; }).disabled(true), Text("Label")}));
  // The elements carry the ids of their nodes, and activate takes such an id, so the tree read
  // once here serves for the three calls below.
  const auto tree = harness.graph.accessibilityTree();
  ASSERT_EQ(tree.children.size(), 3u);
  EXPECT_TRUE(tree.children[0].canPress);
  EXPECT_TRUE(harness.graph.activate(tree.children[0].node));
  // A disabled button and a plain text both report false, and the counters confirm that no action
  // ran behind that answer.
  EXPECT_FALSE(harness.graph.activate(tree.children[1].node));
  EXPECT_FALSE(harness.graph.activate(tree.children[2].node));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(removed, 0);
}

// Where an element is told to be is where it is drawn and where a click on its middle lands, also
// below an offset or a scale of an ancestor.
TEST(Accessibility, FramesFollowOffsetsAndScalesOfTheirAncestors) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing; one that
    // captured could not be stored here.
    AnyView (*wrap)(AnyView);
    Rect frame;
  };
  // The expected frames are absolute. Scaling by 2 about the top-left corner keeps the origin at
  // 0, 0 and turns 100 by 40 into 200 by 80; any other anchor would move the origin too.
  const Case cases[] = {
      {"no effect", [](AnyView v) { return v; }, {0, 0, 100, 40}},
      {"offset of the parent", [](AnyView v) { return VStack({v}).offset(150, 10); }, {150, 10, 100, 40}},
      {"offset of the grandparent", [](AnyView v) { return VStack({VStack({v})}).offset(30, 0); }, {30, 0, 100, 40}},
      {"scale of the parent", [](AnyView v) { return VStack({v}).scaleEffect(2, 2, UnitPoint{0, 0}); }, {0, 0, 200, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pressed = 0;
    // The outer frame fills the 300 by 200 area and pins its content to the top-left corner.
    // Without it, the position of the button would depend on how the root places a smaller view.
    GraphHarness harness(
        c.wrap(Button(Text("Go").frame(100.0, 40.0), [&] { ++pressed; }))
            .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()}),
        {300, 200});
    const auto tree = harness.graph.accessibilityTree();
    // The wrappers can add levels above the button, so the walk follows the first child down until
    // it meets the button. It also ends at an element without children, which the assertion then
    // catches.
    const auto* button = &tree;
    while (!button->children.empty() && button->role != AccessibilityRole::button) button = &button->children[0];
    ASSERT_EQ(button->role, AccessibilityRole::button) << tree.dump();
    EXPECT_EQ(button->frame, c.frame);
    // With the parent's offset the middle is 200, 30, well outside the button's place before the
    // offset, 0 to 100. A hit test that ignored the offset would miss it.
    const Point middle{button->frame.x + button->frame.width / 2, button->frame.y + button->frame.height / 2};
    const auto hits = harness.graph.hitTest(middle);
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [&](const Node* n) { return n->id == button->node; }));
    EXPECT_TRUE(harness.graph.pointerPressed(middle));
    // The action is counted after a press and a release at the same point, and it must have run
    // exactly once.
    harness.graph.pointerReleased(middle);
    EXPECT_EQ(pressed, 1);
  }
}

}  // namespace
}  // namespace kivo::ui_core
