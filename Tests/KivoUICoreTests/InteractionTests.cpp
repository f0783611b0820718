// Hit testing and the events a back end feeds: hover, press and click, drag, keys and focus,
// popups, menus, tooltips and cursors.

#include <string>
#include <vector>

#include "ViewTestSupport.hpp"

namespace kivo::ui_core {
namespace {

using testing::GraphHarness;

// Plays the part of a back end: each graph test lays out a view in a GraphHarness, feeds pointer,
// wheel, key or drop events to its graph, and checks callbacks, bindings, focus, surfaces or the
// display list. Events may change state, so a test calls refresh before it reads frames or content
// that depend on the change. Views are found by accessibility identifier, and callbacks write to
// locals declared before the harness so that they outlive it. Popover placement and the arrow's
// shape are checked as plain geometry without a graph. The helper below reduces a hit path to the
// identifiers on it, skipping nodes that have none.
std::vector<std::string> identifiers(const std::vector<const Node*>& path) {
  std::vector<std::string> ids;
  for (const Node* node : path)
    if (node->accessibility.identifier) ids.push_back(*node->accessibility.identifier);
  return ids;
}

// The default surface is 200 by 100 and the stack centres its children before their offsets apply.
// The ghost therefore covers x 50 to 150 and y 70 to 90, and the area covers x 155 to 185 around y
// 50. A hit returns one branch of the tree, so the view behind is not in the path when something
// in front takes the point.
TEST(HitTesting, ShapesClipsHitShapesAndDisabledHitTesting) {
  GraphHarness harness(ZStack({
      Fill(blackColor).accessibilityIdentifier("back"),
      Circle(whiteColor).frame(40.0, 40.0).accessibilityIdentifier("circle"),
      Fill(whiteColor).frame(100.0, 20.0).offset(0, 30).allowsHitTesting(false).accessibilityIdentifier("ghost"),
      HStack({Text("wide text here").fixedSize()}).frame(60.0, 20.0).clipped().offset(0, -40).accessibilityIdentifier("clipped"),
      Spacer().frame(30.0, 30.0).contentShape(ShapeOutline::rectangle()).offset(70, 0).accessibilityIdentifier("area"),
  }));
  // The circle's corner is not the circle.
  EXPECT_EQ(identifiers(harness.graph.hitTest({100, 50})), (std::vector<std::string>{"circle"}));
  // The point is inside the circle's 40 by 40 box, which starts at (80, 30), but lies about 25
  // from the centre, more than the radius of 20.
  EXPECT_EQ(identifiers(harness.graph.hitTest({82, 32})), (std::vector<std::string>{"back"}));
  // A view that takes no hits lets them through.
  EXPECT_EQ(identifiers(harness.graph.hitTest({60, 80})), (std::vector<std::string>{"back"}));
  // Text outside its clip does not take hits; inside it does.
  EXPECT_EQ(identifiers(harness.graph.hitTest({60, 10})), (std::vector<std::string>{"back"}));
  // The clip spans x 70 to 130 and y 0 to 20. The miss at x 60 is beside it, where the unclipped
  // text could reach; this point is in the middle.
  EXPECT_EQ(identifiers(harness.graph.hitTest({100, 10})), (std::vector<std::string>{"clipped"}));
  // A hit shape makes empty space hittable.
  EXPECT_EQ(identifiers(harness.graph.hitTest({170, 50})), (std::vector<std::string>{"area"}));
}

TEST(HitTesting, AWheelScrollsTheScrollViewUnderItEvenOverEmptySpace) {
  std::vector<AnyView> rows;
  // Twenty rows of 20 make 400 points of content in a 100 point port, so a wheel step of 30 is
  // well within the range and is not clamped. The rows are only 60 wide, which leaves empty space
  // beside them.
  for (int i = 0; i < 20; ++i) rows.push_back(Rectangle(blackColor).frame(60.0, 20.0));
  struct Case {
    const char* what;
    Point at;
    bool scrolls;
  };
  for (const Case& c : {Case{"over a row", {30, 50}, true}, Case{"beside the rows, on no drawing view", {150, 50}, true},
                        Case{"outside the scroll view", {150, 150}, false}}) {
    // Each case gets its own harness, so the offset starts at 0 and one scroll cannot carry over
    // into the next case.
    GraphHarness harness(VStack({ScrollView(VStack(rows, {.alignment = HorizontalAlignment::leading, .spacing = 0}))
                                     .frame(200.0, 100.0)
                                     .accessibilityIdentifier("scroll"),
                                 Spacer().frame(200.0, 100.0)},
                                {.spacing = 0}),
                         {200, 200});
    EXPECT_EQ(harness.graph.scrolled(c.at, {0, 30}), c.scrolls) << c.what;
    // The identifier belongs to a wrapper around the scroll view, so the search walks down the
    // first children until it meets the scroll node. It also stops at a node with no children,
    // where the offset check then decides.
    const Node* scroll = &harness.find("scroll");
    while (scroll->kind != NodeKind::scroll && !scroll->children.empty()) scroll = scroll->children.front().get();
    EXPECT_EQ(scroll->scrollOffset.y, c.scrolls ? 30 : 0) << c.what;
  }
}

TEST(Pointer, HoverEntersAndLeavesWithTheLocation) {
  std::vector<std::string> log;
  GraphHarness harness(HStack({Fill(blackColor)
                                   .frame(50.0, 50.0)
                                   .onHover([&](bool over) { log.push_back(over ? "enter" : "leave"); })
                                   .onContinuousHover([&](HoverPhase phase) {
                                     // The inactive phase that ends the hover carries nothing to
                                     // log here, so only the enter and leave entries mark the
                                     // ends.
                                     if (phase.active) log.push_back("at " + std::to_string(int(phase.location.x)));
                                   })
                                   .accessibilityIdentifier("a"),
                               Fill(blackColor).frame(50.0, 50.0)},
                              {.spacing = 0}));
  // The locations reported are relative to the view: the pointer is placed 10 and 20 points from
  // its left edge, and the log must say 10 and 20 wherever the view sits on the surface.
  const Rect a = harness.frame("a");
  harness.graph.pointerMoved({a.x + 10, a.y + 10});
  harness.graph.pointerMoved({a.x + 20, a.y + 10});
  // Sixty points from the left edge is 10 points into the second box, so the first must report
  // that the pointer has left and log no further location.
  harness.graph.pointerMoved({a.x + 60, a.y + 10});
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "at 10", "at 20", "leave"}));
}

TEST(Pointer, AButtonShowsItsPressedStateAndActsOnReleaseInside) {
  int clicks = 0;
  std::vector<bool> pressedStates;
  // The style runs whenever the button's look is built, so the last entry recorded is the state
  // now shown. That is why the test reads back() and only after a refresh.
  auto style = [&](const AnyView& label, bool pressed) {
    pressedStates.push_back(pressed);
    return label.scaleEffect(pressed ? 0.985 : 1);
  };
  GraphHarness harness(
      Button(Text("Go"), [&] { ++clicks; }, ButtonRole::none, style).frame(80.0, 40.0).accessibilityIdentifier("go"));
  const Point inside = harness.center("go");
  harness.graph.pointerPressed(inside);
  harness.refresh();
  EXPECT_EQ(pressedStates.back(), true);
  harness.graph.pointerReleased(inside);
  harness.refresh();
  EXPECT_EQ(pressedStates.back(), false);
  EXPECT_EQ(clicks, 1);

  // Released outside: no click.
  harness.graph.pointerPressed(inside);
  // The button is 80 by 40 in the middle of the surface, so the corner is well outside it. The
  // drag comes before the release, as it would from a real pointer.
  harness.graph.pointerDragged({0, 0});
  harness.graph.pointerReleased({0, 0});
  EXPECT_EQ(clicks, 1);

  // A disabled button takes the press but does nothing.
  harness.graph.setRoot(Button(Text("Go"), [&] { ++clicks; }).frame(80.0, 40.0).disabled(true).accessibilityIdentifier("go"));
  harness.refresh();
  // The count stays at 1 because the new button is disabled, although its action is the same one
  // that counted before.
  harness.click("go");
  EXPECT_EQ(clicks, 1);
}

TEST(Pointer, ADragBeginsOnlyPastItsMinimumDistance) {
  std::vector<std::string> log;
  int taps = 0;
  DragGesture drag;
  drag.minimumDistance = 10;
  drag.onChanged = [&](const DragValue& v) { log.push_back("changed " + std::to_string(int(v.translation().width))); };
  drag.onEnded = [&](const DragValue& v) { log.push_back("ended " + std::to_string(int(v.translation().width))); };
  GraphHarness harness(Fill(blackColor).gesture(drag).onTapGesture([&] { ++taps; }));
  harness.graph.pointerPressed({50, 50});
  // Five points is short of the minimum of 10, so the drag callbacks stay silent and the release
  // still counts as a tap.
  harness.graph.pointerDragged({55, 50});
  harness.graph.pointerReleased({55, 50});
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(taps, 1);
  harness.graph.pointerPressed({50, 50});
  // The first report gives the whole way from the press, 12, and not just the 2 points past the
  // minimum.
  harness.graph.pointerDragged({62, 50});
  harness.graph.pointerDragged({70, 50});
  harness.graph.pointerReleased({70, 50});
  // The gesture that became a drag must not count as a tap as well, so the tap count stays where
  // the first, short movement left it.
  EXPECT_EQ(log, (std::vector<std::string>{"changed 12", "changed 20", "ended 20"}));
  EXPECT_EQ(taps, 1);
}

TEST(Pointer, ADragSourceHandsOverItsPayloadPastTheMinimumDistanceAndTargetsTakeDrops) {
  int taps = 0;
  std::vector<std::pair<DragPayload, Point>> dropped;
  // The payload has a text and a list of URIs; comparing it whole later shows that both arrive
  // unchanged at the drop.
  const DragPayload file{"notes.txt", {"file:///tmp/notes.txt"}};
  GraphHarness harness(HStack({Rectangle(blackColor).frame(50.0, 50.0).onDrag([&] { return file; }).onTapGesture([&] { ++taps; })
                                   .accessibilityIdentifier("source"),
                               Rectangle(whiteColor).frame(50.0, 50.0)
                                   .onDrop([&](const DragPayload& p, Point at) {
                                     dropped.emplace_back(p, at);
                                     return true;
                                   })
                                   .accessibilityIdentifier("target"),
                               Rectangle(whiteColor).frame(50.0, 50.0)
                                   .onDrop([&](const DragPayload&, Point) { return true; })
                                   .disabled(true)
                                   .accessibilityIdentifier("disabled")},
                              {.spacing = 0}));
  const Point source = harness.center("source");
  struct Case {
    double distance;
    bool drags;
    int tapsAfter;  // a short movement stays a click; a drag is none
  };
  // The minimum is inclusive: one point less gives no payload, the exact distance does. The cases
  // run in order on one harness and the tap count adds up, so 1 after the second case means that
  // the drag added none.
  for (const Case& c : {Case{dragMinimumDistance - 1, false, 1}, Case{dragMinimumDistance, true, 1}}) {
    harness.graph.pointerPressed(source);
    harness.graph.pointerDragged({source.x + c.distance, source.y});
    const auto payload = harness.graph.beginDrag();
    EXPECT_EQ(payload.has_value(), c.drags) << c.distance;
    if (payload) {
      EXPECT_EQ(*payload, file);
    }
    // The release is back on the source, where it would count as a tap. Only the drag that has
    // begun keeps it from being one.
    harness.graph.pointerReleased(source);
    EXPECT_EQ(taps, c.tapsAfter) << c.distance;
  }
  // After the release there is no press left to turn into a drag, so asking again gives nothing.
  EXPECT_FALSE(harness.graph.beginDrag());

  const Rect target = harness.frame("target");
  // Asking whether a drop would be accepted must not deliver it: after this call and the drop
  // below, the handler has run just once.
  EXPECT_TRUE(harness.graph.acceptsDrop({target.x + 5, target.y + 7}));
  EXPECT_TRUE(harness.graph.drop({target.x + 5, target.y + 7}, file));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].first, file);
  // The drop point reaches the handler relative to the target's own corner, not to the surface.
  EXPECT_EQ(dropped[0].second, (Point{5, 7}));
  // The source can be dragged from but has no drop handler, so it refuses.
  EXPECT_FALSE(harness.graph.acceptsDrop(harness.center("source")));
  EXPECT_FALSE(harness.graph.drop(harness.center("source"), file));
  // The handler here would return true, so the refusal can come only from the view being disabled.
  EXPECT_FALSE(harness.graph.acceptsDrop(harness.center("disabled")));
  EXPECT_FALSE(harness.graph.drop(harness.center("disabled"), file));
}

TEST(Keyboard, FocusBindingsSubmitShortcutsAndTab) {
  // The counters are pointers, so the view stays a comparable value and its body can still report
  // to the test.
  struct Form {
    int* submits;
    int* saves;
    bool operator==(const Form&) const = default;
    AnyView body(ViewContext& context) const {
      auto query = context.state(std::string());
      auto focused = context.state(false);
      // The pointers are copied to locals so that the actions capture them and not this view
      // value, which may be gone by the time an action runs.
      auto* s = submits;
      auto* saved = saves;
      return VStack({TextField("Search", query.binding()).focused(focused.binding()).onSubmit([s] { ++*s; }).accessibilityIdentifier("search"),
                     SecureField("Key", context.state(std::string()).binding()).accessibilityIdentifier("key"),
                     Button(Text("Save"), [saved] { ++*saved; }).keyboardShortcut({Key::character_(U's'), KeyModifier::command}),
                     Text(focused.get() ? "focused" : "not focused").accessibilityIdentifier("state")});
    }
  };
  int submits = 0, saves = 0;
  GraphHarness harness(Form{&submits, &saves});
  // Clicking a field focuses it and writes its focus binding.
  harness.graph.pointerPressed(harness.center("search"));
  harness.graph.pointerReleased(harness.center("search"));
  harness.refresh();
  EXPECT_EQ(harness.graph.focusedNode(), &harness.find("search"));
  // The label is built from the state behind the focus binding, so its text shows that the click
  // wrote the binding and that the body ran again.
  EXPECT_EQ(harness.find("state").payloadAs<TextSpec>()->text, "focused");
  // The editor's text lands in the binding.
  harness.graph.setText(harness.find("search").id, "kivo");
  harness.refresh();
  EXPECT_NE(harness.graph.dump().find("text=\"kivo\""), std::string::npos);
  // Return goes to the focused search field and runs its submit action; the form has no other
  // handler for it.
  EXPECT_TRUE(harness.graph.keyPressed({Key::returnKey()}));
  EXPECT_EQ(submits, 1);
  EXPECT_TRUE(harness.graph.keyPressed({Key::character_(U's'), KeyModifier::command}));
  EXPECT_EQ(saves, 1);
  // The same letter without the modifier is not the shortcut. The field does not claim it either,
  // since its text comes in through setText and not through key presses.
  EXPECT_FALSE(harness.graph.keyPressed({Key::character_(U's'), KeyModifier::none}));
  // Tab moves to the next field and clears the first one's binding.
  harness.graph.keyPressed({Key::tab()});
  harness.refresh();
  EXPECT_EQ(harness.graph.focusedNode(), &harness.find("key"));
  // The second field has no focus binding, so the label can change only because the first field's
  // binding went back to false.
  EXPECT_EQ(harness.find("state").payloadAs<TextSpec>()->text, "not focused");
}

// A sheet's form: a line, a text area in a box drawn with a border laid over it, and its buttons.
struct SheetForm {
  // Like the form above, these point at the test's counters, which keeps the form comparable and
  // lets its actions outlive the value.
  int* cancels;
  int* saves;
  bool operator==(const SheetForm&) const = default;
  AnyView body(ViewContext& context) const {
    // The same outline serves the fill behind the field and the border in front of it. The border
    // has no fill, which leaves its inside open to clicks meant for the field. The field and the
    // finished box have separate identifiers so that a hit on the line can be told from one on the
    // field.
    const auto box = ShapeOutline::roundedRectangle(6);
    auto* c = cancels;
    auto* s = saves;
    return VStack({TextField("Arguments", context.state(std::string()).binding()).accessibilityIdentifier("arguments"),
                   TextField("", context.state(std::string()).binding(), true)
                       .accessibilityIdentifier("environment")
                       .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 60, .maxHeight = 60, .alignment = Alignment::topLeading()})
                       .padding(4)
                       .background(Shape(box, Color{0.95, 0.95, 0.95, 1}))
                       .overlay(Shape(box, std::nullopt, Color{0, 0, 0, 0.2}, StrokeStyle{.lineWidth = 0.5}))
                       .accessibilityIdentifier("box"),
                   HStack({Button(Text("Cancel"), [c] { ++*c; }).accessibilityIdentifier("cancel"),
                           Button(Text("Later"), [] {}).disabled(true),
                           Button(Text("Save"), [s] { ++*s; }).accessibilityIdentifier("save")})},
                  {.spacing = 8});
  }
};

TEST(Focus, AClickInsideABorderedBoxFocusesItsFieldAndTabReachesTheButtons) {
  int cancels = 0, saves = 0;
  GraphHarness harness(SheetForm{&cancels, &saves}, {300, 160});
  harness.click("arguments");
  EXPECT_EQ(harness.graph.focusedNode(), &harness.find("arguments"));
  // The border laid over the box takes the clicks on its line, not those inside it.
  const Rect box = harness.frame("box");
  // The middle of the box lies under the overlay. If the border took hits over its whole area, the
  // focus would not reach the field.
  harness.graph.pointerPressed({box.midX(), box.midY()});
  harness.graph.pointerReleased({box.midX(), box.midY()});
  EXPECT_EQ(harness.graph.focusedNode(), &harness.find("environment"));
  // A tenth of a point below the top edge is on the half point wide border line. The path names
  // the box but not the field, since the overlay is in front there.
  EXPECT_EQ(identifiers(harness.graph.hitTest({box.x + 20, box.y + 0.1})), (std::vector<std::string>{"box"}));
  // Tab walks the fields, then the enabled buttons, and comes round; Shift+Tab walks back.
  const std::vector<std::string> forward{"cancel", "save", "arguments", "environment"};
  // The walk starts from the text area. The disabled button between Cancel and Save is skipped,
  // and after Save the focus wraps to the first field.
  for (const auto& next : forward) {
    EXPECT_TRUE(harness.graph.keyPressed({Key::tab()}));
    EXPECT_EQ(harness.graph.focusedNode(), &harness.find(next)) << next;
  }
  harness.graph.keyPressed({Key::tab(), KeyModifier::shift});
  EXPECT_EQ(harness.graph.focusedNode(), &harness.find("arguments"));
  // Space or Return presses the focused button; a focused button shows the focus ring.
  harness.graph.keyPressed({Key::tab()});
  // The first Tab goes from the line to the text area and this one goes on to Cancel.
  harness.graph.keyPressed({Key::tab()});
  EXPECT_EQ(harness.graph.focusedNode(), &harness.find("cancel"));
  EXPECT_TRUE(harness.graph.keyPressed({Key{Key::Named::space}}));
  EXPECT_EQ(cancels, 1);
  harness.graph.keyPressed({Key::tab()});
  EXPECT_TRUE(harness.graph.keyPressed({Key::returnKey()}));
  EXPECT_EQ(saves, 1);
  // The box's border is a stroked shape too, so the kind alone is not enough: the paint has to be
  // that of the focus ring.
  auto rings = [&] {
    std::vector<NodeID> out;
    for (const auto& item : harness.graph.displayList().items)
      if (item.kind == DisplayItem::Kind::strokeShape && item.paint == Paint(focusRingColor)) out.push_back(item.node);
    return out;
  };
  // Comparing the whole list checks both that Save has its ring and that Cancel has lost the one
  // it had.
  EXPECT_EQ(rings(), (std::vector<NodeID>{harness.find("save").id}));
  // A press elsewhere takes the focus from the button, and its ring with it.
  harness.graph.pointerPressed({box.midX(), box.maxY() + 200});
  harness.graph.pointerReleased({box.midX(), box.maxY() + 200});
  EXPECT_EQ(harness.graph.focusedNode(), nullptr);
  EXPECT_TRUE(rings().empty());
  // With nothing focused, Tab starts from the first field again and not from the button that had
  // the focus last.
  harness.graph.keyPressed({Key::tab()});
  EXPECT_EQ(harness.graph.focusedNode(), &harness.find("arguments"));
  EXPECT_TRUE(rings().empty());  // a field shows its caret instead
}

// The accent a subtree is tinted with is the ring of its buttons; the others keep the platform's.
TEST(Focus, AFocusedButtonsRingTakesTheTintOfItsSubtree) {
  const Color tint{0.2, 0.6, 0.3, 1};
  GraphHarness harness(VStack({Button("Plain", [] {}).accessibilityIdentifier("plain"),
                               Button("Tinted", [] {}).accessibilityIdentifier("tinted").tint(tint)}),
                       {200, 100});
  // This reads the focused node's id, so it may be called only while something has the focus; the
  // assertions before each call see to that. An empty result is unequal to a paint, so a missing
  // ring fails the comparison.
  auto ring = [&]() -> std::optional<Paint> {
    for (const auto& item : harness.graph.displayList().items)
      if (item.kind == DisplayItem::Kind::strokeShape && item.node == harness.graph.focusedNode()->id) return item.paint;
    return std::nullopt;
  };
  harness.graph.keyPressed({Key::tab()});
  ASSERT_EQ(harness.graph.focusedNode(), &harness.find("plain"));
  EXPECT_EQ(ring(), Paint(focusRingColor));
  harness.graph.keyPressed({Key::tab()});
  ASSERT_EQ(harness.graph.focusedNode(), &harness.find("tinted"));
  // The ring takes its colour from the tint but keeps the opacity of the platform's ring colour.
  EXPECT_EQ(ring(), Paint(tint.withOpacity(focusRingColor.opacity)));
}

TEST(Layout, ATextThatChangesInsideAFixedFrameIsShapedAgain) {
  // Hands out the text it shaped, so the node shows which content its layout is for.
  struct Recording final : TextMeasurer {
    // Sizes come from the fixed-metrics measurer; only the layout is replaced. The graph carries
    // it as an untyped pointer, so the test can store a string there and read it back.
    TextMetrics measure(const TextSpec& text, std::optional<double> maxWidth) const override {
      TextMetrics metrics = FixedMetricsTextMeasurer().measure(text, maxWidth);
      metrics.layout = std::make_shared<const std::string>(text.text);
      return metrics;
    }
  };
  struct Counter {
    int value = 0;
    bool operator==(const Counter&) const = default;
    AnyView body() const { return Text(std::to_string(value)).frame(80, 20).accessibilityIdentifier("count"); }
  };
  GraphHarness harness(AnyView(Counter{1}));
  harness.graph.setTextMeasurer(std::make_shared<Recording>());
  // The harness has already laid out once with its own measurer. This pass fills the node with
  // strings before shaped() first casts the pointer to one.
  harness.graph.layout(harness.size);
  auto shaped = [&] {
    // The identifier is on the frame around the text, so the search goes down the first children
    // to the text node. It gives "none" when there is no such node or the node has no layout.
    const Node* text = &harness.find("count");
    while (text && text->kind != NodeKind::text) text = text->children.empty() ? nullptr : text->children[0].get();
    return text && text->textLayout ? *static_cast<const std::string*>(text->textLayout.get()) : std::string("none");
  };
  EXPECT_EQ(shaped(), "1");
  // The frame stays 80 by 20 and both labels are one digit, so no size tells the graph that the
  // text is new. If it kept the layout for its width alone, it would go on drawing "1".
  harness.graph.setRoot(AnyView(Counter{7}));  // the same node, the same width
  harness.refresh();
  EXPECT_EQ(shaped(), "7");
}

TEST(Focus, AViewThatTakesKeysGetsThemWhileFocusedAfterShortcutsAndItsWheelBeforeTheScrollView) {
  std::vector<std::string> keys;
  // The handler logs the wheel step before it answers, so this list shows the steps it was
  // offered, whether it took them or not.
  std::vector<double> wheel;
  int saves = 0;
  bool takesWheel = true;
  // The view is 400 tall inside a 60 point scroll view, so there is room for a step of 32 once the
  // wheel is left to the scroll view.
  AnyView taker = Fill(whiteColor)
                      .frame(200, 400)
                      .onKeyPress([&keys](const KeyEvent& event) {
                        // Returning false tells the graph that the key was not used, which
                        // keyPressed passes on to its caller.
                        if (event.text == "ignored") return false;
                        keys.push_back(event.text.empty() ? "named" : event.text);
                        return true;
                      })
                      .onScrollWheel([&](Size delta) {
                        wheel.push_back(delta.height);
                        return takesWheel;
                      })
                      .accessibilityIdentifier("terminal");
  GraphHarness harness(
      VStack({ScrollView(taker).frame(200, 60).accessibilityIdentifier("scroll"),
              Button(Text("Save"), [&saves] { ++saves; }).keyboardShortcut({Key::character_(U's'), KeyModifier::command})},
             {.spacing = 0}),
      {200, 100});
  EXPECT_FALSE(harness.graph.focusedTakesKeys());
  // Before the click nothing has the focus, so the same key that is taken later has no one to take
  // it.
  EXPECT_FALSE(harness.graph.keyPressed({Key::character_(U'a'), KeyModifier::none, "a"}));
  harness.graph.pointerPressed({100, 30});
  harness.graph.pointerReleased({100, 30});
  // A click is enough to focus a view that takes keys, even though it is a plain fill and not a
  // text field.
  EXPECT_TRUE(harness.graph.focusedTakesKeys());
  EXPECT_TRUE(harness.graph.keyPressed({Key::character_(U'a'), KeyModifier::none, "a"}));
  EXPECT_TRUE(harness.graph.keyPressed({Key::returnKey(), KeyModifier::none, "\r"}));
  // The taker has the focus and would accept this key, so its absence from the log shows that
  // shortcuts are tried first.
  EXPECT_TRUE(harness.graph.keyPressed({Key::character_(U's'), KeyModifier::command}));  // the shortcut first
  // The view sees this event and declines it, so the result is false and the log does not grow.
  EXPECT_FALSE(harness.graph.keyPressed({Key{}, KeyModifier::none, "ignored"}));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "\r"}));
  EXPECT_EQ(saves, 1);

  // Here the known view is inside the scroll view, so the search goes up through the parents.
  const Node* scroll = &harness.find("terminal");
  while (scroll && scroll->kind != NodeKind::scroll) scroll = scroll->parent;
  ASSERT_TRUE(scroll);
  // The call returns true in both cases, since something used the step. Only the offset tells who
  // did.
  EXPECT_TRUE(harness.graph.scrolled({100, 30}, {0, 32}));
  EXPECT_EQ(scroll->scrollOffset.y, 0);  // taken by the view
  takesWheel = false;  // declined: the scroll view around it scrolls
  EXPECT_TRUE(harness.graph.scrolled({100, 30}, {0, 32}));
  EXPECT_EQ(scroll->scrollOffset.y, 32);
  // Both steps were offered to the view, including the one it declined, so the scroll view is
  // asked second.
  EXPECT_EQ(wheel, (std::vector<double>{32, 32}));
}

// Tab stops where a screen reader can press or type: tap targets as well as buttons, hidden views
// never. A view that takes Tab itself (a terminal) keeps it, and Ctrl+Tab leaves it.
TEST(Focus, TabReachesEveryControlAScreenReaderSeesAndCtrlTabLeavesAViewThatTakesTab) {
  int tabs = 0, shortcuts = 0;
  bool on = false;
  std::vector<std::string> keys;
  // This view claims each key it is given, Tab included, and that is what would trap the focus if
  // Ctrl+Tab did not get past it.
  AnyView terminal = Fill(whiteColor)
                         .frame(200, 40)
                         .onKeyPress([&keys](const KeyEvent& event) {
                           keys.push_back(event.key == Key::tab() ? "tab" : event.text);
                           return true;
                         })
                         .accessibilityRole(AccessibilityRole::textField)
                         .accessibilityIdentifier("terminal");
  // The label is worked out once, here, and the view is not rebuilt, so it goes on reading "off".
  // The test checks the flag itself.
  AnyView toggle = Text(on ? "on" : "off")
                       .onTapGesture([&on] { on = !on; })
                       .accessibilityRole(AccessibilityRole::toggle)
                       .accessibilityIdentifier("switch");
  // The hidden button comes first in the stack on purpose: if it were a stop, the first Tab would
  // land on it. The switch lies 200 points down in a 40 point scroll view, so it starts out of
  // sight.
  GraphHarness harness(
      VStack({Button(EmptyView(), [&shortcuts] { ++shortcuts; })
                  .keyboardShortcut({Key::character_(U'q'), KeyModifier::command})
                  .frame(0, 0)
                  .accessibilityHidden(),
              Text("Tab").padding(4).onTapGesture([&tabs] { ++tabs; }).accessibilityRole(AccessibilityRole::tab).accessibilityIdentifier("tab"),
              std::move(terminal),
              ScrollView(VStack({Spacer(0).frame(10, 200), std::move(toggle)})).frame(200, 40).accessibilityIdentifier("scroll")},
             {.spacing = 0}),
      {200, 100});
  auto focused = [&] {
    const Node* node = harness.graph.focusedNode();
    return node && node->accessibility.identifier ? *node->accessibility.identifier : std::string("none");
  };
  EXPECT_TRUE(harness.graph.keyPressed({Key::tab()}));
  EXPECT_EQ(focused(), "tab");
  // Space on a focused tap target runs its tap action, just as it presses a button.
  EXPECT_TRUE(harness.graph.keyPressed({Key{Key::Named::space}}));
  EXPECT_EQ(tabs, 1);
  harness.graph.keyPressed({Key::tab()});
  EXPECT_EQ(focused(), "terminal");
  // The key is used but the focus does not move: the terminal has recorded the Tab as input.
  EXPECT_TRUE(harness.graph.keyPressed({Key::tab()}));
  EXPECT_EQ(focused(), "terminal");
  EXPECT_EQ(keys, (std::vector<std::string>{"tab"}));
  // Out with Ctrl+Tab, to a switch below the scroll view's fold, which scrolls it into sight.
  EXPECT_TRUE(harness.graph.keyPressed({Key::tab(), KeyModifier::command}));
  // Focusing the switch moved the scroll offset, so the layout has to be brought up to date before
  // the frames are read.
  harness.refresh();
  EXPECT_EQ(focused(), "switch");
  // Both frames are in the surface's coordinates and so can be compared directly. The switch must
  // lie fully between the top and bottom edges of the port.
  const Rect port = harness.frame("scroll");
  const Rect shown = harness.frame("switch");
  EXPECT_GE(shown.y, port.y);
  EXPECT_LE(shown.maxY(), port.maxY());
  EXPECT_TRUE(harness.graph.keyPressed({Key::returnKey()}));
  EXPECT_TRUE(on);
  bool ring = false;
  // The paint and the node are both checked, so a ring drawn for some other view does not count.
  for (const auto& item : harness.graph.displayList().items)
    ring = ring || (item.kind == DisplayItem::Kind::strokeShape && item.paint == Paint(focusRingColor) && item.node == harness.find("switch").id);
  EXPECT_TRUE(ring) << "a focused tap target shows the ring";
  // Round again past the hidden button; Ctrl+Shift+Tab walks back into the terminal.
  harness.graph.keyPressed({Key::tab()});
  EXPECT_EQ(focused(), "tab");
  // Going back from the first stop wraps to the last one and passes over the hidden button from
  // this side too.
  harness.graph.keyPressed({Key::tab(), KeyModifier::command | KeyModifier::shift});
  EXPECT_EQ(focused(), "switch");
  harness.graph.keyPressed({Key::tab(), KeyModifier::command | KeyModifier::shift});
  EXPECT_EQ(focused(), "terminal");
  // Still a single Tab: the Ctrl+Tab that left the terminal was not handed to its key handler.
  EXPECT_EQ(keys, (std::vector<std::string>{"tab"}));
  // Neither Tab nor the presses of Space and Return reached the hidden button.
  EXPECT_EQ(shortcuts, 0);
}

TEST(Surfaces, PopoversAnchorToTheirViewAndSheetsCloseOnEscape) {
  struct Screen {
    int* dismissed;
    bool operator==(const Screen&) const = default;
    AnyView body(ViewContext& context) const {
      // Each surface is shown while its state is true. The buttons copy the handles to set them,
      // and the surfaces get bindings to the same state so that closing one can write it back.
      auto popover = context.state(false);
      auto sheet = context.state(false);
      auto* d = dismissed;
      return VStack({Button(Text("Info"), [popover] { popover.set(true); })
                         .popover(popover.binding(), Text("Details"), Edge::bottom)
                         .accessibilityIdentifier("info"),
                     Button(Text("Open"), [sheet] { sheet.set(true); })
                         .sheet(sheet.binding(), Text("Sheet"), [d] { ++*d; })
                         .accessibilityIdentifier("open")});
    }
  };
  int dismissed = 0;
  GraphHarness harness(Screen{&dismissed});
  EXPECT_TRUE(harness.graph.presentedSurfaces().empty());
  harness.click("info");
  harness.refresh();
  auto surfaces = harness.graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].kind, PresentedSurface::Kind::popover);
  // The anchor is the frame of the view the popover is attached to, which lets a back end place
  // the popover without knowing that view.
  EXPECT_EQ(surfaces[0].anchor, harness.frame("info"));
  EXPECT_EQ(surfaces[0].arrowEdge, Edge::bottom);
  // The back end closes a surface by calling dismiss. If this left the popover open, two surfaces
  // would be counted after the sheet opens below.
  surfaces[0].dismiss();
  harness.refresh();
  harness.click("open");
  harness.refresh();
  ASSERT_EQ(harness.graph.presentedSurfaces().size(), 1u);
  EXPECT_EQ(harness.graph.presentedSurfaces()[0].kind, PresentedSurface::Kind::sheet);
  // Escape is taken by the open sheet, and closing it this way must still run the dismiss
  // callback, exactly once.
  EXPECT_TRUE(harness.graph.keyPressed({Key::escape()}));
  harness.refresh();
  EXPECT_TRUE(harness.graph.presentedSurfaces().empty());
  EXPECT_EQ(dismissed, 1);
}

TEST(Surfaces, APopoverSitsOnItsArrowsSideAndMovesWhereThereIsRoom) {
  const Rect bounds{0, 0, 400, 300};
  // The expected rects are written in terms of these constants, so the table still holds when the
  // padding or the arrow's length changes.
  const double pad = popoverPadding, arrow = popoverArrowLength;
  struct Case {
    const char* what;
    Rect anchor;
    // The edge is the side of the body that has the arrow, so top means that the popover sits
    // below its anchor.
    Edge asked;
    Edge edge;
    Rect body;
    Point tip;
  };
  const Size content{100, 40};
  // The body is the content with the padding on both sides of each axis.
  const double w = 100 + 2 * pad, h = 40 + 2 * pad;
  // In the first case the anchor's centre is x 200 and its bottom y 50, so the tip is (200, 50)
  // and the body starts one arrow length lower. In the third only 20 points remain below the
  // anchor, so the popover flips above. Near the right edge the body is pushed back to end at 400
  // while the tip stays at the anchor's centre, x 380.
  for (const Case& c : {
           Case{"below, centred on the anchor", {150, 20, 100, 30}, Edge::top, Edge::top, {200 - w / 2, 50 + arrow, w, h}, {200, 50}},
           Case{"above, centred on the anchor", {150, 200, 100, 30}, Edge::bottom, Edge::bottom, {200 - w / 2, 200 - arrow - h, w, h}, {200, 200}},
           Case{"no room below: above", {150, 250, 100, 30}, Edge::top, Edge::bottom, {200 - w / 2, 250 - arrow - h, w, h}, {200, 250}},
           Case{"no room above: below", {150, 10, 100, 30}, Edge::bottom, Edge::top, {200 - w / 2, 40 + arrow, w, h}, {200, 40}},
           Case{"at the right edge: kept inside, the arrow at the anchor", {360, 20, 40, 30}, Edge::top, Edge::top, {400 - w, 50 + arrow, w, h}, {380, 50}},
           Case{"beside, to the right", {20, 100, 40, 40}, Edge::leading, Edge::leading, {60 + arrow, 120 - h / 2, w, h}, {60, 120}},
       }) {
    const auto p = placePopover(c.anchor, content, c.asked, bounds);
    EXPECT_EQ(p.arrowEdge, c.edge) << c.what;
    EXPECT_EQ(p.body, c.body) << c.what;
    EXPECT_EQ(p.arrowTip, c.tip) << c.what;
    EXPECT_EQ(p.content, c.body.insetBy(pad, pad)) << c.what;
    // The surface holds the body and the arrow's tip.
    EXPECT_EQ(p.frame.intersection(p.body), p.body) << c.what;
    // The comparisons include the edges because the tip may lie right on the border of the frame.
    EXPECT_TRUE(p.arrowTip.x >= p.frame.minX() && p.arrowTip.x <= p.frame.maxX() && p.arrowTip.y >= p.frame.minY() &&
                p.arrowTip.y <= p.frame.maxY())
        << c.what;
  }
}

TEST(Surfaces, APopoverLargerThanTheBoundsIsCutToThemOnTheRoomierSide) {
  const Rect bounds{0, 0, 400, 300};
  struct Case {
    const char* what;
    Rect anchor;
    Edge asked;
    Edge edge;
  };
  // The content fits nowhere, so the larger gap decides. The first anchor has 250 points above and
  // 26 below, so the popover goes above; the second has 10 above and 266 below, so it goes below.
  // The third has 170 on either side, and a tie keeps the side that was asked for.
  for (const Case& c : {Case{"wider and taller than the screen, from near its bottom right", {330, 250, 60, 24}, Edge::top, Edge::bottom},
                        Case{"from near its top left", {10, 10, 60, 24}, Edge::bottom, Edge::top},
                        Case{"beside, with no room on either side", {170, 100, 60, 24}, Edge::leading, Edge::leading}}) {
    const auto p = placePopover(c.anchor, {780, 600}, c.asked, bounds);
    EXPECT_EQ(p.arrowEdge, c.edge) << c.what;
    // An intersection equal to the frame itself means that the frame lies wholly within the
    // bounds.
    EXPECT_EQ(bounds.intersection(p.frame), p.frame) << c.what;
    EXPECT_EQ(p.frame.intersection(p.body), p.body) << c.what;
    EXPECT_EQ(p.content, p.body.insetBy(popoverPadding, popoverPadding)) << c.what;
  }
}

TEST(Surfaces, APopoversArrowTakesHitsInsideItsSidesOnly) {
  struct Case {
    Edge apex;
    Point in, out;  // just inside a slanted side, and just outside it
  };
  const Rect across{0, 0, 20, 10}, upright{0, 0, 10, 20};
  // With the apex at the top, (10, 0), the triangle is as wide as twice its depth: at y 2 it
  // covers x 8 to 12, so x 4 is out. Both points of each case lie inside the bounding rectangle,
  // so a plain rectangle test would fail here.
  for (const Case& c : {Case{Edge::top, {10, 1}, {4, 2}}, Case{Edge::bottom, {10, 9}, {4, 8}}, Case{Edge::leading, {1, 10}, {2, 4}},
                        Case{Edge::trailing, {9, 10}, {8, 4}}}) {
    // The base is the long side, so an apex at the top or bottom needs the wide box and one at the
    // sides the tall box.
    const bool vertical = c.apex == Edge::top || c.apex == Edge::bottom;
    const auto shape = ShapeOutline::triangle(c.apex);
    EXPECT_TRUE(shape.contains(vertical ? across : upright, c.in)) << int(c.apex);
    EXPECT_FALSE(shape.contains(vertical ? across : upright, c.out)) << int(c.apex);
  }
}

TEST(Surfaces, MenusContextMenusTooltipsAndCursors) {
  int renamed = 0;
  MenuItem rename{"Rename"};
  // The action is set before the item goes into the two menus, so both get it.
  rename.action = [&] { ++renamed; };
  GraphHarness harness(HStack({Menu(Text("More"), {rename}).accessibilityIdentifier("more"),
                               Text("file").contextMenu({rename, MenuItem::divider()}).help("A file").cursor(Cursor::pointingHand)
                                   .accessibilityIdentifier("file"),
                               TextField("Name", Binding<std::string>::constant("")).accessibilityIdentifier("field")}));
  // A click on the menu's label presents its items as a surface; the back end then runs the action
  // of the item chosen.
  harness.click("more");
  harness.refresh();
  const auto surfaces = harness.graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].kind, PresentedSurface::Kind::menu);
  ASSERT_EQ(surfaces[0].items.size(), 1u);
  surfaces[0].items[0].action();
  EXPECT_EQ(renamed, 1);

  const auto menu = harness.graph.contextMenu(harness.center("file"));
  ASSERT_TRUE(menu);
  // The divider is an item of its own in the list, so a back end has to check for it before
  // treating an entry as a command.
  EXPECT_EQ(menu->size(), 2u);
  EXPECT_TRUE((*menu)[1].isDivider);
  EXPECT_EQ(harness.graph.tooltip(harness.center("file")), "A file");
  EXPECT_EQ(harness.graph.cursor(harness.center("file")), Cursor::pointingHand);
  // The field never asks for a cursor; the text beam comes with being a text field.
  EXPECT_EQ(harness.graph.cursor(harness.center("field")), Cursor::iBeam);
  EXPECT_FALSE(harness.graph.contextMenu(harness.center("field")));
}

// A scroll view tells its offset when it is first laid out, at once on a scroll event, and after a
// layout that moves it (content that shrank clamps it back); an unchanged offset is not told again.
TEST(Scrolling, TheOffsetIsToldWhenItChanges) {
  struct Strip {
    double width;
    std::shared_ptr<std::vector<Point>> told;
    // Only the width counts as a change. The log is where results go and is shared by all the
    // strips, so it is left out of the comparison.
    bool operator==(const Strip& o) const { return width == o.width; }
    AnyView body() const {
      return ScrollView(Fill(blackColor).frame(width, 50.0), {true, false})
          .onScrollOffsetChange([told = told](Point offset) { told->push_back(offset); });
    }
  };
  auto told = std::make_shared<std::vector<Point>>();
  GraphHarness harness(Strip{1000, told}, {200, 50});
  EXPECT_EQ(*told, (std::vector<Point>{{0, 0}}));
  // The content is 1000 wide in a 200 point port, so the offset may go up to 800 and 300 is kept
  // as it is. It is told during the call, before any layout.
  EXPECT_TRUE(harness.graph.scrolled({100, 25}, {300, 0}));
  EXPECT_EQ(told->back(), (Point{300, 0}));
  // Laying out again with nothing changed must not repeat the offset, so the log still has the
  // first 0 and the 300.
  harness.graph.layout(harness.size);
  EXPECT_EQ(told->size(), 2u);
  // At 400 wide the furthest offset is 400 - 200 = 200, so the layout pulls the 300 back and tells
  // the new value without a scroll event.
  harness.graph.setRoot(Strip{400, told});
  harness.refresh();
  EXPECT_EQ(harness.graph.root().children[0]->contentSize.width, 400);
  EXPECT_EQ(*told, (std::vector<Point>{{0, 0}, {300, 0}, {200, 0}}));
}

}  // namespace
}  // namespace kivo::ui_core
