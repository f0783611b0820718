// The chat column as drawn: which bars stand where, how the stack shares its height, the wrappers'
// nesting and the column following the service.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/Views.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"

using namespace kivo::provider_chat_section;
using namespace kivo::ui_core;
using kivo::ui_core::testing::GraphHarness;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// A block of 30 points identified by `id`; a growing one takes any height it is offered beyond.
AnyViewFactory block(std::string id, bool grows) {
  // Captures by value, since the factory is stored in an item and called long after block has
  // returned.
  return [id, grows] {
    return ColorView(Color{0.5, 0.5, 0.5, 1})
        .frame(FlexibleFrame{.minHeight = 30, .idealHeight = 30, .maxHeight = grows ? inf : 30})
        .accessibilityIdentifier(id);
  };
}

// Stack sections are given views that could grow and pinned ones are fixed at 30 points. A stack
// section that measures 30 in a test was therefore held there by the layout, not by its own limit.
ChatSectionItem section(std::string id, std::int64_t order, ChatSectionPlacement placement = ChatSectionPlacement::stack) {
  ChatSectionItem item;
  item.id = id;
  item.order = order;
  item.placement = placement;
  item.makeView = block(id, placement == ChatSectionPlacement::stack);
  return item;
}

ChatSectionBarItem control(std::string id, std::int64_t order, ChatSectionBarPlacement placement) {
  ChatSectionBarItem item;
  item.id = id;
  item.order = order;
  item.placement = placement;
  // The fixed 20 by 16 frame keeps positions independent of text measurement.
  item.makeView = [id] { return Text(id).frame(20, 16).accessibilityIdentifier(id); };
  return item;
}

bool has(GraphHarness& harness, const std::string& identifier) {
  return harness.graph.findByIdentifier(identifier) != nullptr;
}

// A service and its drawn view in a 300 by 600 column. service must be declared before harness,
// whose initializer calls it. The constructor activates the context because the service starts
// without one, and the header and toolbar strip would stay hidden.
struct Column {
  std::shared_ptr<DefaultChatSectionProviding> service = std::make_shared<DefaultChatSectionProviding>();
  GraphHarness harness{service->makeChatSectionView(), Size{300, 600}};
  Column() { service->setContextActive(true); }
};

}  // namespace

TEST(ChatSectionHostViewTest, StacksHeaderStripSectionsPinnedSectionsAndActionBarFromTopToBottom) {
  Column column;
  auto& service = *column.service;
  auto first = section("first", 1);
  first.showsTrailingDivider = true;
  service.registerItems({first, section("second", 2), section("pinned", 1, ChatSectionPlacement::bottomFixed)});
  service.registerBarItems({control("title", 1, ChatSectionBarPlacement::header),
                            control("close", 1, ChatSectionBarPlacement::headerTrailing),
                            control("send", 1, ChatSectionBarPlacement::actionTrailing)});
  // Registration changes the service only; the drawn tree is brought up to date here, so frames
  // must be read after this call.
  column.harness.refresh();
  auto& h = column.harness;

  // The header fills 0 to 40 and the strip 40 to 68, so the stack starts at 68. The action bar
  // takes the last 44 points, 556 to 600. The strip is drawn even though no toolbar control was
  // registered.
  EXPECT_EQ(h.frame("chat.header"), (Rect{0, 0, 300, 40}));
  EXPECT_EQ(h.frame("chat.toolbar"), (Rect{0, 40, 300, 28}));
  EXPECT_EQ(h.frame("chat.actionBar"), (Rect{0, 556, 300, 44}));
  // Header controls at either end of the bar, inside its 10-point insets.
  EXPECT_EQ(h.frame("title").minX(), 10);
  EXPECT_EQ(h.frame("close").maxX(), 290);
  EXPECT_EQ(h.frame("send").maxX(), 290) << "a lone trailing action sits at the trailing end";
  // The pinned section sits on the action bar; the first stack section takes the spare height,
  // the second keeps its own, and the first's divider stands between them.
  EXPECT_EQ(h.frame("pinned").maxY(), 556);
  EXPECT_EQ(h.frame("pinned").height, 30);
  // Worked upwards from the action bar: pinned spans 526 to 556 and second 496 to 526. One point
  // goes to the divider, which leaves first 68 to 495.
  EXPECT_EQ(h.frame("second").height, 30);
  EXPECT_EQ(h.frame("second").maxY(), h.frame("pinned").minY());
  EXPECT_EQ(h.frame("first").minY(), 68);
  EXPECT_EQ(h.frame("first").maxY() + 1, h.frame("second").minY());
}

TEST(ChatSectionHostViewTest, FillersShareTheSpareHeightAndAnEmptyStackStillPinsTheFoot) {
  Column column;
  auto& service = *column.service;
  service.setHeaderVisible(false);
  auto a = section("a", 1), b = section("b", 2), c = section("c", 3);
  // Two fillers share what the first section leaves: (600 - 30) / 2 = 285 each. No header, strip
  // or action bar takes height here, since the header is hidden and no action is registered.
  b.fillsRemainingHeight = c.fillsRemainingHeight = true;
  service.registerItems({a, b, c});
  column.harness.refresh();
  auto& h = column.harness;
  EXPECT_EQ(h.frame("a").height, 30) << "with fillers the first section keeps its height";
  EXPECT_EQ(h.frame("b").height, 285);
  EXPECT_EQ(h.frame("c").height, 285);
  EXPECT_EQ(h.frame("c").maxY(), 600);

  // Emptying the stack leaves nothing that could push the foot down, so the layout itself has to
  // keep the pinned section and the action bar at the bottom: 600 - 44 = 556.
  service.unregisterItem("a");
  service.unregisterItem("b");
  service.unregisterItem("c");
  service.registerItems({section("pinned", 1, ChatSectionPlacement::bottomFixed)});
  service.registerBarItems({control("send", 1, ChatSectionBarPlacement::actionLeading)});
  h.refresh();
  EXPECT_EQ(h.frame("chat.actionBar").maxY(), 600);
  EXPECT_EQ(h.frame("pinned").maxY(), 556);
  // A lone leading action stands at the 10-point inset of the leading end, the counterpart of the
  // lone trailing one in the test above.
  EXPECT_EQ(h.frame("send").minX(), 10);

  // A section of its own natural height (a line of text) still leaves the foot at the bottom.
  ChatSectionItem line;
  line.id = "line";
  // Unlike the blocks, this view has no flexible frame, so it cannot absorb the spare height
  // itself.
  line.makeView = [] { return Text("one line").accessibilityIdentifier("line"); };
  service.registerItems({line});
  h.refresh();
  EXPECT_EQ(h.frame("chat.actionBar").maxY(), 600);
  EXPECT_EQ(h.frame("line").minY(), 0) << "the section stands at the top of the spare height";
}

TEST(ChatSectionHostViewTest, HeaderAndStripNeedBothFlagsAndTheActionBarNeedsControls) {
  // The first three fields are the setup and the last two say which bars must be drawn. The strip
  // and the title control are expected to follow the header field.
  struct Case {
    bool contextActive, headerVisible, withActions, header, actionBar;
  };
  // The second and third cases switch off one flag each and still expect the action bar, which
  // depends on its controls and not on the flags.
  for (const Case& c : {Case{true, true, false, true, false}, Case{true, false, true, false, true},
                        Case{false, true, true, false, true}, Case{false, false, false, false, false}}) {
    Column column;
    // Overrides the active context that Column sets in its constructor.
    column.service->setContextActive(c.contextActive);
    column.service->setHeaderVisible(c.headerVisible);
    column.service->registerBarItems({control("title", 1, ChatSectionBarPlacement::header),
                                      control("tool", 1, ChatSectionBarPlacement::toolbarLeading)});
    if (c.withActions) column.service->registerBarItems({control("send", 1, ChatSectionBarPlacement::actionLeading)});
    column.harness.refresh();
    SCOPED_TRACE(::testing::Message() << c.contextActive << c.headerVisible << c.withActions);
    EXPECT_EQ(has(column.harness, "chat.header"), c.header);
    EXPECT_EQ(has(column.harness, "chat.toolbar"), c.header);
    EXPECT_EQ(has(column.harness, "title"), c.header);
    EXPECT_EQ(has(column.harness, "chat.actionBar"), c.actionBar);
  }
}

TEST(ChatSectionHostViewTest, WrappersNestByOrderThenIdAndStillWrapAHiddenColumn) {
  Column column;
  auto& service = *column.service;
  auto wrapper = [](std::string id, std::int64_t order) {
    ChatSectionRootWrapper w;
    w.id = id;
    w.order = order;
    // Wraps the inner view in a stack of its own carrying the wrapper's id, so each wrapper can be
    // found as a separate node in the tree.
    w.wrap = [id](AnyView inner) { return VStack({std::move(inner)}).accessibilityIdentifier(id); };
    return w;
  };
  service.registerRootWrappers({wrapper("outer", 5), wrapper("b", 1), wrapper("a", 1)});
  service.setVisible(false);
  column.harness.refresh();
  auto& h = column.harness;
  ASSERT_TRUE(has(h, "outer"));
  // The column is gone while its wrappers remain, so what they add to the tree survives hiding the
  // chat.
  EXPECT_FALSE(has(h, "chat.column"));
  // Climbs through the ancestors of inner until one carries the outer id. Checking the direct
  // parent alone would depend on whatever nodes the views put in between.
  auto parentIs = [&](const std::string& inner, const std::string& outer) {
    for (const Node* node = h.find(inner).parent; node; node = node->parent)
      if (node->accessibility.identifier == outer) return true;
    return false;
  };
  EXPECT_TRUE(parentIs("a", "b"));
  EXPECT_TRUE(parentIs("b", "outer"));
  // Rules out the reverse nesting: a and b share order 1, and the smaller id must be the inner
  // one.
  EXPECT_FALSE(parentIs("b", "a"));
}

TEST(ChatSectionHostViewTest, ASectionShowsOrHidesAtTheNextRefreshOfTheService) {
  Column column;
  bool active = true;
  auto first = section("first", 1), second = section("second", 2);
  first.exclusiveGroup = second.exclusiveGroup = "group";
  // Reads the local flag by reference, so the service can see a new answer only when it asks
  // again.
  first.isActive = [&active] { return active; };
  column.service->registerItems({first, second});
  column.harness.refresh();
  EXPECT_TRUE(has(column.harness, "first"));
  EXPECT_FALSE(has(column.harness, "second"));
  active = false;
  // Assigning the flag notifies nobody. refreshItems makes the service announce its items again,
  // and the harness refresh after it redraws the column.
  column.service->refreshItems();
  column.harness.refresh();
  EXPECT_FALSE(has(column.harness, "first"));
  EXPECT_TRUE(has(column.harness, "second"));
}
