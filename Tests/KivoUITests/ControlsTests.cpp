// The controls as node trees under the default theme: their texts, symbols, colours, paddings and
// sizes, and how hover, clicks, reduced motion and the copy confirmation change them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <tuple>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Controls/AppActivityIconButton.hpp"
#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUI/Controls/AppCircularIconButton.hpp"
#include "KivoUI/Controls/AppFocusableInputField.hpp"
#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Controls/AppInputField.hpp"
#include "KivoUI/Controls/AppPanelBar.hpp"
#include "KivoUI/Controls/AppResponsivePlayerLayoutMetrics.hpp"
#include "KivoUI/Controls/AppSearchBar.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Controls/AppSlider.hpp"
#include "KivoUI/Controls/AppTabBar.hpp"
#include "KivoUI/Controls/AppToggleRow.hpp"
#include "KivoUI/Controls/AppToolbarContainer.hpp"
#include "KivoUI/Controls/AppTooltip.hpp"
#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUI/Foundation/KivoMotion.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "FakeClipboard.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using ui_core::testing::GraphHarness;
using Style = AppButton::Style;

// Visits the node before its children and the children in order. The helpers built on it depend on
// that: one that keeps the first match gets the outermost or earliest node, and one that
// overwrites its result ends with the latest.
void collect(const Node& node, const std::function<void(const Node&)>& visit) {
  visit(node);
  for (const auto& child : node.children) collect(*child, visit);
}

// What a control's tree shows: its texts and symbols in order, their colour, the fills and strokes
// of its shapes, and its scale and opacity effects.
struct Drawn {
  // Both lists are in tree order, so an expected list also checks which text or symbol comes
  // first. An empty text is recorded too.
  std::vector<std::string> texts, symbols;
  // Taken from the last text or symbol visited, and empty if there is none. It describes a control
  // fully only when its label and symbol share one colour.
  std::optional<Color> foreground;
  // In tree order, so front() is the outermost or earliest shape, usually the control's
  // background, and back() is the latest, such as a border laid over the content.
  std::vector<Color> fills, strokes;
  // Products over the whole subtree, starting from 1. A control without such effects therefore
  // reads as 1, and nested effects combine.
  double scale = 1, opacity = 1;
};

// Flattens a subtree into plain values that can be compared. The result holds copies, so it stays
// usable after the tree is refreshed, but it then describes the old state and must be taken again.
Drawn drawn(const Node& root) {
  Drawn out;
  collect(root, [&](const Node& node) {
    if (const auto* text = node.payloadAs<TextSpec>()) {
      out.texts.push_back(text->text);
      out.foreground = text->color;
    }
    if (const auto* symbol = node.payloadAs<SymbolSpec>()) {
      out.symbols.push_back(symbol->name);
      out.foreground = symbol->color;
    }
    if (const auto* shape = node.payloadAs<ShapeSpec>()) {
      // std::get throws if the paint is not a flat colour, so this helper suits only controls
      // whose shapes have no gradient.
      if (shape->fill) out.fills.push_back(std::get<Color>(*shape->fill));
      if (shape->stroke) out.strokes.push_back(std::get<Color>(shape->stroke->paint));
    }
    for (const Effect& effect : node.effects) {
      // Only the x factor is read, so a scale that differed vertically would go unnoticed here.
      if (effect.kind == Effect::Kind::scale) out.scale *= effect.x;
      if (effect.kind == Effect::Kind::opacity) out.opacity *= effect.x;
    }
  });
  return out;
}

// Gives the expected colours from the same store the controls use, so the tests hold whichever
// theme is current. The reference does not keep the theme alive, and no test here installs another
// one.
const KivoUITheme& theme() { return *KivoUIThemeStore::current(); }

// Changes one preference and leaves the rest of the environment at its defaults, so a difference
// in the result comes from reduced motion alone.
EnvironmentValues reducedMotion() {
  EnvironmentValues environment;
  environment.motionPreference.reduceMotion = true;
  return environment;
}

// Checks the pure function from style and state to look, without building a view. The fields of a
// look are text colour, fill, optional border and opacity.
TEST(AppButtonTest, LooksFollowTheStyleTable) {
  const KivoUITheme& t = theme();
  // The warning style is compared with this fixed yellow, not with the theme's warning colour.
  const Color yellow{1, 0.8, 0, 1};
  struct Case {
    Style style;
    bool hovered, disabled;
    AppButton::Look expected;
  };
  const std::vector<Case> cases = {
      {Style::primary, false, false, {t.textOnPrimary(), t.primary(), std::nullopt, 1}},
      {Style::primary, true, false, {t.textOnPrimary(), t.primary().withOpacity(0.9), std::nullopt, 1}},
      // A disabled primary button keeps full opacity and shows its state in its colours, hovered or not.
      {Style::primary, true, true, {t.primary().withOpacity(0.72), t.primary().withOpacity(0.14), std::nullopt, 1}},
      {Style::secondary, false, false, {t.textPrimary(), t.textSecondary().withOpacity(0.1), t.divider().withOpacity(0.9), 1}},
      {Style::secondary, true, false, {t.textPrimary(), t.textSecondary().withOpacity(0.08), t.textSecondary().withOpacity(0.14), 1}},
      {Style::ghost, false, false, {t.primary(), clearColor, t.primary().withOpacity(0.25), 1}},
      {Style::ghost, true, true, {t.primary(), clearColor, t.primary().withOpacity(0.25), 0.5}},
      {Style::tonal, true, false, {t.textSecondary(), t.textSecondary().withOpacity(0.18), std::nullopt, 1}},
      {Style::warning, false, false, {yellow, yellow.withOpacity(0.1), yellow.withOpacity(0.35), 1}},
      {Style::warning, true, false, {yellow, yellow.withOpacity(0.18), yellow.withOpacity(0.55), 1}},
      {Style::destructive, false, true, {t.error(), t.error().withOpacity(0.22), t.error().withOpacity(0.35), 0.5}},
      {Style::destructive, true, false, {t.error(), t.error().withOpacity(0.35), t.error().withOpacity(0.55), 1}},
  };
  // Each row is traced with its style number and both flags, since the comparison alone would not
  // tell which row failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.style) << " hovered " << c.hovered << " disabled " << c.disabled);
    EXPECT_EQ(AppButton::look(t, c.style, c.hovered, c.disabled), c.expected);
  }
}

TEST(AppButtonTest, ContentPaddingAndWidth) {
  struct Case {
    AppButton button;
    std::vector<std::string> texts, symbols;
    // Horizontal padding of both sides together: 20 for the small size and 28 for the medium one,
    // with or without a symbol or title.
    double extraWidth;  // the width beyond the content
  };
  const std::vector<Case> cases = {
      {AppButton("Save", std::nullopt, Style::primary, AppButton::Size::small, false, {}), {"Save"}, {}, 20},
      {AppButton("Open", "folder", Style::secondary, AppButton::Size::medium, false, {}), {"Open"}, {"folder"}, 28},
      // An empty title is still laid out after the symbol; only the icon-only form drops it.
      {AppButton("", "plus", Style::ghost, AppButton::Size::small, false, {}), {""}, {"plus"}, 20},
      {AppButton::iconOnly("trash", Style::destructive, AppButton::Size::medium, {}), {}, {"trash"}, 28},
  };
  for (const Case& c : cases) {
    // The area offers 400 points, but these buttons are not set to full width and must stay as
    // wide as their content and padding.
    GraphHarness harness(AnyView(c.button).accessibilityIdentifier("b"), {400, 100});
    const Node& node = harness.find("b");
    const Drawn d = drawn(node);
    EXPECT_EQ(d.texts, c.texts);
    EXPECT_EQ(d.symbols, c.symbols);
    double content = 0;
    int parts = 0;
    // Adds up the laid-out widths of the parts instead of fixed numbers, so the check does not
    // depend on the metrics of the font in use.
    collect(node, [&](const Node& n) {
      if (n.payloadAs<TextSpec>() || n.payloadAs<SymbolSpec>()) {
        content += n.frame().width;
        ++parts;
      }
    });
    // A symbol and a title are 6 points apart. The empty title still counts as a part, so that
    // button has the gap as well, while the icon-only one does not.
    if (parts == 2) content += 6;
    EXPECT_NEAR(node.frame().width, content + c.extraWidth, 0.01) << (c.texts.empty() ? "icon" : c.texts[0]);
  }
  // With the full-width flag the button takes all 300 points on offer, however short its title.
  GraphHarness wide(AnyView(AppButton("Go", std::nullopt, Style::tonal, AppButton::Size::small, true, {})).accessibilityIdentifier("b"),
                    {300, 100});
  EXPECT_EQ(wide.frame("b").width, 300);
}

// One click counter runs through the three blocks. It reaches 1 in the first and must still be 1
// in the last, where the button is disabled.
TEST(AppButtonTest, HoverClickAndDisabled) {
  int clicks = 0;
  // Builds a fresh button for each block, so no hover state carries over. The action refers to the
  // counter outside, which outlives the harnesses.
  auto make = [&](bool disabled, EnvironmentValues environment = {}) {
    return std::make_unique<GraphHarness>(
        AnyView(AppButton("Retry", std::nullopt, Style::secondary, AppButton::Size::medium, false, [&] { ++clicks; })
                    .disabled(disabled))
            .accessibilityIdentifier("b"),
        Size{300, 100}, environment);
  };
  {
    auto h = make(false);
    EXPECT_EQ(drawn(h->find("b")).fills, std::vector<Color>{theme().textSecondary().withOpacity(0.1)});
    h->graph.pointerMoved(h->center("b"));
    // The hover state reaches the drawn nodes with a refresh, so the tree is read again only
    // afterwards.
    h->refresh();
    const Drawn d = drawn(h->find("b"));
    // Hovering a secondary button makes its fill lighter, from 0.1 to 0.08, and marks the state
    // with the border and the scale instead.
    EXPECT_EQ(d.fills, std::vector<Color>{theme().textSecondary().withOpacity(0.08)});
    EXPECT_EQ(d.strokes, std::vector<Color>{theme().textSecondary().withOpacity(0.14)});
    EXPECT_DOUBLE_EQ(d.scale, KivoMotion::hoverScale);
    h->click("b");
    EXPECT_EQ(clicks, 1);
    // A point near the corner of the 300 by 100 area lies outside the button, so the hover ends
    // and the scale returns to 1.
    h->graph.pointerMoved({290, 95});
    h->refresh();
    EXPECT_DOUBLE_EQ(drawn(h->find("b")).scale, 1);
  }
  {
    // Reduced motion: the hover colours, but no scale.
    auto h = make(false, reducedMotion());
    h->graph.pointerMoved(h->center("b"));
    h->refresh();
    const Drawn d = drawn(h->find("b"));
    EXPECT_EQ(d.fills, std::vector<Color>{theme().textSecondary().withOpacity(0.08)});
    EXPECT_DOUBLE_EQ(d.scale, 1);
  }
  {
    auto h = make(true);
    // Hovering is tried on the disabled button as well. The fill stays at the resting 0.1 and the
    // scale at 1, and only the opacity of 0.5 shows the state.
    h->graph.pointerMoved(h->center("b"));
    h->refresh();
    h->click("b");
    const Drawn d = drawn(h->find("b"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(d.fills, std::vector<Color>{theme().textSecondary().withOpacity(0.1)});
    EXPECT_DOUBLE_EQ(d.scale, 1);
    EXPECT_DOUBLE_EQ(d.opacity, 0.5);
  }
}

TEST(AppIconButtonTest, SizesStatesAndPaddingClicks) {
  const KivoUITheme& t = theme();
  const Color s = t.textSecondary();
  int clicks = 0;
  // Compact and regular buttons are squares of 26 and 30 points, and the rest of their look is the
  // same.
  for (auto [size, side] : {std::pair{AppIconButton::Size::compact, 26.0}, std::pair{AppIconButton::Size::regular, 30.0}}) {
    GraphHarness h(AnyView(AppIconButton("gear", std::nullopt, std::nullopt, size, false, [&] { ++clicks; }))
                       .accessibilityIdentifier("i"));
    EXPECT_EQ(h.frame("i").width, side);
    EXPECT_EQ(h.frame("i").height, side);
    const Drawn d = drawn(h.find("i"));
    EXPECT_EQ(d.foreground, s.withOpacity(0.8));
    EXPECT_EQ(d.fills, std::vector<Color>{s.withOpacity(0.08)});
    // An inactive button still has a border shape, drawn in the clear colour, so the list holds
    // one entry and is not empty.
    EXPECT_EQ(d.strokes, std::vector<Color>{clearColor});
    // A click in the padding, outside the symbol, still runs the action.
    const Rect f = h.frame("i");
    // Two points in from the left edge is well outside the symbol, which sits in the middle of the
    // square.
    h.graph.pointerPressed({f.minX() + 2, f.midY()});
    h.graph.pointerReleased({f.minX() + 2, f.midY()});
  }
  // One click for each of the two sizes.
  EXPECT_EQ(clicks, 2);

  // Active and hovered: only the scale changes; a tint colours the symbol and label, not the fill.
  const Color tint{0.9, 0.1, 0.1, 1};
  GraphHarness h(AnyView(AppIconButton("eye", std::string("Show"), tint, AppIconButton::Size::regular, true, {}))
                     .accessibilityIdentifier("i"));
  h.graph.pointerMoved(h.center("i"));
  h.refresh();
  const Drawn d = drawn(h.find("i"));
  EXPECT_EQ(d.texts, std::vector<std::string>{"Show"});
  EXPECT_EQ(d.foreground, tint);
  // The fill and border come from the secondary text colour even with a tint set. Being active
  // raises the fill from 0.08 to 0.16 and makes the border visible.
  EXPECT_EQ(d.fills, std::vector<Color>{s.withOpacity(0.16)});
  EXPECT_EQ(d.strokes, std::vector<Color>{s.withOpacity(0.22)});
  EXPECT_DOUBLE_EQ(d.scale, KivoMotion::hoverScale);
}

using test::FakeClipboard;

// Two copy buttons sharing one confirmation flag, a state of their parent.
struct CopyPair {
  // Called by the first button to get its text. The second button is given a fixed string, so both
  // ways of supplying the text are covered.
  std::function<std::string()> text;
  // Points to a binding owned by the fixture. The body fills it in each time it runs, which gives
  // the test a handle on state that lives inside the view.
  Binding<bool>* flag;
  AnyView body(ViewContext& context) const {
    *flag = context.state(false).binding();
    // Both buttons get the same binding, so a click on one shows the confirmation on the other
    // too.
    return HStack({AnyView(CopyMessageButton(text, *flag)).accessibilityIdentifier("a"),
                   AnyView(CopyMessageButton(std::string("other"), *flag)).accessibilityIdentifier("b")});
  }
};

// Gives each test a fake clipboard of its own. The button keeps its clipboard at class level, not
// per view, so it has to be set before a button is used and cleared afterwards.
struct CopyFixture : ::testing::Test {
  void SetUp() override { CopyMessageButton::setClipboard(clipboard); }
  // Without this the fake would stay installed for tests that run later in the same process.
  void TearDown() override { CopyMessageButton::setClipboard(nullptr); }

  // The view stores the address of the fixture's binding, so the harness must not outlive the
  // fixture. The tests keep it in a local variable, which is destroyed first.
  std::unique_ptr<GraphHarness> make(std::function<std::string()> text) {
    return std::make_unique<GraphHarness>(AnyView(CopyPair{std::move(text), &feedback}), Size{300, 100});
  }

  // Shared ownership lets the test read the recorded writes while the button class holds the same
  // object.
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  Binding<bool> feedback;
};

// Returns the last tooltip that is not empty in tree order, or an empty string if there is none.
// Nodes without handlers are skipped. The result is a copy, so it outlives the tree.
std::string tooltipIn(const Node& root) {
  std::string tooltip;
  collect(root, [&](const Node& node) {
    if (node.handlers && !node.handlers->tooltip.empty()) tooltip = node.handlers->tooltip;
  });
  return tooltip;
}

// Every click starts a reset of its own, due two seconds later, and a later click does not cancel
// it. With clicks at 0 s and 1 s the flag is still set at 1.999 s, is cleared by 2.001 s, and is
// cleared again by the second reset before 3.001 s.
TEST_F(CopyFixture, ConfirmsForTwoSecondsAfterEachCopy) {
  int asked = 0;
  // The counter makes each text different, so the writes show that the function is called once per
  // click and not when the view is built.
  auto h = make([&] { return "message " + std::to_string(++asked); });
  EXPECT_EQ(asked, 0);  // read at the click, not before
  EXPECT_EQ(drawn(h->find("a")).symbols, std::vector<std::string>{"doc.on.doc"});
  EXPECT_EQ(tooltipIn(h->find("a")), "Copy message content");
  h->click("a");
  // The flag is set during the click itself, while the new symbol and text appear after the
  // refresh.
  EXPECT_TRUE(feedback.get());
  h->refresh();
  for (const char* id : {"a", "b"}) {
    const Drawn d = drawn(h->find(id));
    EXPECT_EQ(d.symbols, std::vector<std::string>{"checkmark"}) << id;
    EXPECT_EQ(d.texts, std::vector<std::string>{"Copied"}) << id;
    EXPECT_EQ(d.foreground, theme().success()) << id;
    EXPECT_EQ(d.fills, std::vector<Color>{theme().success().withOpacity(0.1)}) << id;
  }
  // A second click a second later: the first click's reset still ends the confirmation.
  h->main.advance(std::chrono::seconds(1));
  h->clock->advance(1);  // the confirmation's animation is over
  h->click("a");
  EXPECT_EQ(clipboard->writes, (std::vector<std::string>{"message 1", "message 2"}));
  // One second has already passed, so this reaches 1.999 s, a millisecond before the first reset.
  // The next step crosses it.
  h->main.advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(feedback.get());
  h->main.advance(std::chrono::milliseconds(2));
  EXPECT_FALSE(feedback.get());
  feedback.set(true);  // set by the caller: the second click's reset still clears it
  // Reaches 3.001 s, just past the reset that belongs to the click at one second.
  h->main.advance(std::chrono::seconds(1));
  EXPECT_FALSE(feedback.get());
  h->refresh();
  EXPECT_EQ(drawn(h->find("b")).symbols, std::vector<std::string>{"doc.on.doc"});
}

// The write is attempted, so the fake records it, but its refusal must leave no trace: the flag
// stays off and no reset timer is started.
TEST_F(CopyFixture, RefusedWriteShowsNoConfirmation) {
  clipboard->accepts = false;
  auto h = make([] { return std::string("secret-free text"); });
  h->click("a");
  EXPECT_EQ(clipboard->writes.size(), 1u);
  EXPECT_FALSE(feedback.get());
  EXPECT_EQ(h->main.executor().pendingTimerCount(), 0u);
}


// A view owning a text in its state, with the kind of field a test chooses; hands the text's binding out.
struct FieldHost {
  // Called each time the body runs. A test can therefore capture a shared value, change it later
  // and get a different field from the next run.
  std::function<AnyView(Binding<std::string>)> make;
  std::string initial;
  Binding<std::string>* out;
  // The state belongs to the host, not to the field, so the text survives when the field is
  // replaced by one of another kind.
  AnyView body(ViewContext& context) const {
    *out = context.state(initial).binding();
    return make(*out);
  }
};

// Returns the first text field in tree order, or null. When a field is found its node is stored
// through the second argument; otherwise that argument is left as it was. Both pointers lead into
// the current tree, so the tests look the field up again after a refresh.
const TextFieldSpec* fieldIn(const Node& root, const Node** at = nullptr) {
  const TextFieldSpec* found = nullptr;
  collect(root, [&](const Node& node) {
    if (!found && (found = node.payloadAs<TextFieldSpec>()) && at) *at = &node;
  });
  return found;
}

// Depth-first search that tests the element itself before its children and returns null without a
// match. The result points into the element passed in and is not a copy.
const AccessibilityElement* elementWithRole(const AccessibilityElement& element, AccessibilityRole role) {
  if (element.role == role) return &element;
  for (const auto& child : element.children)
    if (const auto* found = elementWithRole(child, role)) return found;
  return nullptr;
}

// Runs a secure field through both sizes, then switches a field from secure to plain. The typed
// text must stay hidden in the first part and survive the switch in the second.
TEST(AppInputFieldTest, KindsSizesChromeAndMasking) {
  Binding<std::string> text;
  // Shared between the test and the view's closure, so a later assignment here reaches the field
  // the next time the body runs.
  auto kind = std::make_shared<AppInputField::FieldType>(AppInputField::FieldType::secure);
  for (auto [size, horizontal, vertical] : {std::tuple{AppInputField::Size::regular, 8.0, 8.0},
                                            std::tuple{AppInputField::Size::compact, 6.0, 4.0}}) {
    GraphHarness h(AnyView(FieldHost{[size, kind](Binding<std::string> t) {
                                       return AnyView(AppInputField("API key", t, *kind, size)).accessibilityIdentifier("f");
                                     },
                                     "sk-secret-1", &text}),
                   {300, 100});
    const Node& root = h.find("f");
    const Node* fieldNode = nullptr;
    const TextFieldSpec* field = fieldIn(root, &fieldNode);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->secure);
    EXPECT_EQ(field->prompt, "API key");
    // The offset of the field from the control's edge is the padding: 8 by 8 points for the
    // regular size, 6 by 4 for the compact one.
    EXPECT_EQ(fieldNode->frame().minX() - root.frame().minX(), horizontal);
    EXPECT_EQ(fieldNode->frame().minY() - root.frame().minY(), vertical);
    EXPECT_EQ(field->color, theme().textPrimary());
    const Drawn d = drawn(root);
    ASSERT_FALSE(d.fills.empty());
    EXPECT_EQ(d.fills.front(), theme().textSecondaryFill5());
    // The inner shadow's shade under the border.
    EXPECT_EQ(d.strokes, (std::vector<Color>{Color{0, 0, 0, DesignTokens::Shadow::innerOpacity()}, theme().dividerStrong()}));
    // The secret reaches neither the accessibility tree nor a dump.
    const auto tree = h.graph.accessibilityTree();
    const auto* element = elementWithRole(tree, AccessibilityRole::secureTextField);
    ASSERT_TRUE(element);
    // The prompt names the field for a screen reader, since the content of a secure field cannot.
    EXPECT_EQ(element->label, "API key");
    // Searches for only the start of the text, so that a dump with part of the secret in it fails
    // as well.
    EXPECT_EQ(tree.dump().find("sk-secret"), std::string::npos);
    // The border over the field lets a click through to it.
    h.graph.pointerPressed({fieldNode->frame().midX(), fieldNode->frame().midY()});
    h.graph.pointerReleased({fieldNode->frame().midX(), fieldNode->frame().midY()});
    EXPECT_EQ(h.graph.focusedNode(), fieldNode);
  }
  // Switching the kind keeps the text in the binding and shows it in a plain field.
  GraphHarness h(AnyView(FieldHost{[kind](Binding<std::string> t) {
                                     return AnyView(AppInputField("Name", t, *kind, AppInputField::Size::regular));
                                   },
                                   "kivo", &text}));
  *kind = AppInputField::FieldType::plain;
  // The kind is an ordinary value that no view observes. Writing the text, which is state, is what
  // has the body run again and pick up the new kind.
  text.set("kivo!");
  h.refresh();
  const TextFieldSpec* field = fieldIn(h.graph.root());
  ASSERT_TRUE(field);
  EXPECT_FALSE(field->secure);
  EXPECT_EQ(text.get(), "kivo!");
  // A plain field does expose its text, in contrast to the secure one above.
  EXPECT_EQ(elementWithRole(h.graph.accessibilityTree(), AccessibilityRole::textField)->value, "kivo!");
}

// Takes one field through three phases in order: plain and focused, then secure, then disabled.
// Each phase starts from the focus and text left by the one before.
TEST(AppFocusableInputFieldTest, ClickFocusesKindSwitchKeepsTextUnfocusedAndDisabledIgnoresClicks) {
  using Kind = AppFocusableInputField::FieldType;
  Binding<std::string> text;
  auto kind = std::make_shared<Kind>(Kind::plain);
  // Read inside the closure when the body runs, like the kind, so it takes effect together with
  // the next change of the text.
  auto disabled = std::make_shared<bool>(false);
  GraphHarness h(AnyView(FieldHost{[kind, disabled](Binding<std::string> t) {
                                     return AnyView(AppFocusableInputField("sk-...", t, *kind)).disabled(*disabled).accessibilityIdentifier("f");
                                   },
                                   "sk-live-42", &text}),
                 {300, 100});
  const Node* fieldNode = nullptr;
  const TextFieldSpec* field = fieldIn(h.find("f"), &fieldNode);
  ASSERT_TRUE(field);
  EXPECT_FALSE(field->secure);
  EXPECT_EQ(field->font, Font::system(15, FontWeight::regular));
  EXPECT_EQ(field->color, theme().textPrimary());
  // The padding is 8 points on both axes, the same as the regular size of the other input field.
  EXPECT_EQ(fieldNode->frame().minX() - h.frame("f").minX(), 8);
  EXPECT_EQ(fieldNode->frame().minY() - h.frame("f").minY(), 8);
  // A click anywhere on the field focuses it, through the border over it.
  const Point inside{fieldNode->frame().minX() + 1, fieldNode->frame().midY()};
  h.graph.pointerPressed(inside);
  h.graph.pointerReleased(inside);
  EXPECT_EQ(h.graph.focusedNode(), fieldNode);

  // Shown secure while focused: a new field with the same text, masked, and not focused.
  *kind = Kind::secure;
  // The changed text causes the rebuild, and its extra character shows that the binding is still
  // connected across the switch of kind.
  text.set("sk-live-42!");
  h.refresh();
  // The switch creates another field, so the earlier node pointer must be replaced before it is
  // compared with the focused node.
  field = fieldIn(h.find("f"), &fieldNode);
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->secure);
  EXPECT_NE(h.graph.focusedNode(), fieldNode);
  EXPECT_EQ(text.get(), "sk-live-42!");
  EXPECT_EQ(h.graph.accessibilityTree().dump().find("sk-live"), std::string::npos);

  // Disabled: the click is swallowed, the chrome stays.
  *disabled = true;
  text.set("sk-live-43");
  h.refresh();
  field = fieldIn(h.find("f"), &fieldNode);
  h.graph.pointerPressed({fieldNode->frame().midX(), fieldNode->frame().midY()});
  h.graph.pointerReleased({fieldNode->frame().midX(), fieldNode->frame().midY()});
  // The field had no focus after the switch to secure, so this shows that the click did not give
  // it any.
  EXPECT_NE(h.graph.focusedNode(), fieldNode);
  EXPECT_EQ(drawn(h.find("f")).fills.front(), theme().textSecondaryFill5());
}

// Follows one search through its states: empty, filled, focused, submitted and cleared. The submit
// counter must change only for the Return key.
TEST(AppSearchBarTest, ClearButtonFocusBorderAndSubmit) {
  Binding<std::string> text;
  int submits = 0;
  GraphHarness h(AnyView(FieldHost{[&](Binding<std::string> t) {
                                     return AnyView(AppSearchBar(t, "Search skills", [&] { ++submits; }))
                                         .accessibilityIdentifier("s");
                                   },
                                   "", &text}),
                 {300, 100});
  // Looks the bar up again at every call, because the clear button comes and goes with the text.
  auto symbols = [&] { return drawn(h.find("s")).symbols; };
  EXPECT_EQ(symbols(), std::vector<std::string>{"magnifyingglass"});
  // The border is the last stroke drawn. Without focus it is a faint white, and with focus it
  // takes the primary colour at 0.3.
  EXPECT_EQ(drawn(h.find("s")).strokes.back(), whiteColor.withOpacity(0.08));
  text.set(" ");  // any character, a space too, shows the clear button
  h.refresh();
  EXPECT_EQ(symbols(), (std::vector<std::string>{"magnifyingglass", "xmark.circle.fill"}));
  // A screen reader calls the clear button by what it does, not by its symbol.
  EXPECT_NE(h.graph.accessibilityTree().dump().find("button \"Clear\""), std::string::npos) << h.graph.accessibilityTree().dump();

  const Node* fieldNode = nullptr;
  ASSERT_TRUE(fieldIn(h.find("s"), &fieldNode));
  // Focus is set directly through the node's id, so the border and the Return key are tested
  // without relying on a click.
  h.graph.focus(fieldNode->id);
  h.refresh();
  EXPECT_EQ(drawn(h.find("s")).strokes.back(), theme().primary().withOpacity(0.3));
  // The result tells that the key was handled, and the counter that it ran the submit action once.
  EXPECT_TRUE(h.graph.keyPressed({Key::returnKey()}));
  EXPECT_EQ(submits, 1);

  // The clear button empties the text, runs no submit and goes away.
  Rect clear;
  // Finds the button by its symbol, since its position depends on the layout. The search is made
  // after the last refresh, so the frame is the current one.
  collect(h.find("s"), [&](const Node& node) {
    if (const auto* symbol = node.payloadAs<SymbolSpec>(); symbol && symbol->name == "xmark.circle.fill") clear = node.frame();
  });
  h.graph.pointerPressed({clear.midX(), clear.midY()});
  h.graph.pointerReleased({clear.midX(), clear.midY()});
  h.refresh();
  EXPECT_EQ(text.get(), "");
  EXPECT_EQ(submits, 1);
  EXPECT_EQ(symbols(), std::vector<std::string>{"magnifyingglass"});
}


// Entering a segment always takes over the hover, while leaving one clears it only if that segment
// still holds it. When the pointer moves from 1 to 2 and the enter event arrives first, the late
// leave of 1 finds 2 hovered and must keep it.
TEST(AppSegmentedControlTest, HoverRuleKeepsTheLatestEnteredSegment) {
  struct Case {
    std::optional<int> hovered;
    int index;
    bool entered;
    std::optional<int> expected;
  };
  for (const Case& c : {Case{std::nullopt, 1, true, 1}, Case{0, 1, true, 1}, Case{1, 1, false, std::nullopt},
                        Case{2, 1, false, 2}, Case{std::nullopt, 0, false, std::nullopt}})
    EXPECT_EQ(AppSegmentedControl::hoveredAfter(c.hovered, c.index, c.entered), c.expected) << c.index << c.entered;
}

// The selection in a parent's state; every write through the control is counted.
struct SegmentHost {
  // Counts writes separately from the value, because writing the same selection again would not
  // show in the value itself.
  int* writes;
  // Copied from the state whenever the body runs, so it shows a new selection only after a
  // refresh.
  int* selection;
  AnyView body(ViewContext& context) const {
    // Starts at 1, the middle segment, so that the first and the last are both unselected.
    const auto state = context.state(1);
    *selection = state.get();
    // Wraps the state so that each write passes the counter first. The counter's pointer is copied
    // into the closure, which then doesn't depend on this host object staying alive.
    Binding<int> counted([state] { return state.get(); }, [state, writes = writes](int value) {
      ++*writes;
      state.set(value);
    });
    // Gives two identifiers for three segments on purpose, which exercises a list that is too
    // short.
    return AppSegmentedControl({"All", "Enabled", "Disabled"}, counted, infinity,
                               std::vector<std::string>{"seg.all", "seg.enabled"});
  }
};

// Goes from the selected segment to a hovered and then clicked one. The order matters, because the
// final fill is read while the pointer is still over the segment.
TEST(AppSegmentedControlTest, SelectionLooksClicksAndAccessibility) {
  int selection = -1, writes = 0;
  GraphHarness h(AnyView(SegmentHost{&writes, &selection}), {300, 60});
  const KivoUITheme& t = theme();
  // The first fill in a segment is its background. It is clear at rest, a faint secondary colour
  // under the pointer and the primary colour when selected.
  auto segmentFill = [&](const std::string& id) { return drawn(h.find(id)).fills.front(); };
  EXPECT_EQ(segmentFill("seg.enabled"), t.primary());
  EXPECT_EQ(drawn(h.find("seg.enabled")).foreground, colorFromHex("1C1917"));  // white would read 1.9:1
  EXPECT_EQ(segmentFill("seg.all"), clearColor);
  EXPECT_EQ(drawn(h.find("seg.all")).foreground, t.textSecondary());
  // With infinity the segments share the offered width: 300 − 2·2 padding − 2·2 spacing.
  EXPECT_NEAR(h.frame("seg.all").width, (300 - 4 - 4) / 3.0, 0.01);

  h.click("seg.enabled");  // the selected segment: no write
  EXPECT_EQ(writes, 0);
  h.graph.pointerMoved(h.center("seg.all"));
  h.refresh();
  EXPECT_EQ(segmentFill("seg.all"), t.textSecondary().withOpacity(0.1));
  h.click("seg.all");
  h.refresh();
  h.clock->advance(1);  // the selection's animation is over
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(selection, 0);
  EXPECT_EQ(segmentFill("seg.all"), t.primary());  // selected wins over hover

  const auto tree = h.graph.accessibilityTree();
  std::vector<std::string> seen;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(const AccessibilityElement&)> walk = [&](const AccessibilityElement& e) {
    // Joins label, value and identifier into one string, so a single comparison checks the order
    // of the segments and what each one reports.
    if (e.role == AccessibilityRole::button) seen.push_back(e.label + "=" + e.value + "#" + e.identifier);
    for (const auto& child : e.children) walk(child);
  };
  walk(tree);
  // The third segment lies past the identifier list's end: no identifier.
  EXPECT_EQ(seen, (std::vector<std::string>{"All=selected#seg.all", "Enabled=not selected#seg.enabled", "Disabled=not selected#"}));
}

// A label too long for an equal share takes what it needs; the others share the rest, and each
// keeps its margin to the segment's edge.
TEST(AppSegmentedControlTest, ASegmentOfALongLabelTakesItsWidthFromTheOthers) {
  struct Host {
    AnyView body(ViewContext& context) const {
      const auto state = context.state(0);
      // In a frame 260 wide each segment would get (260 − 8) / 3 = 84 points if shared equally,
      // which the longest label with its margins exceeds.
      return AnyView(AppSegmentedControl({"Tools", "Execution Log", "Usage Statistics"}, state.binding(), infinity,
                                         std::vector<std::string>{"s.0", "s.1", "s.2"}))
          .frame(260, 27);
    }
  };
  GraphHarness h(AnyView(Host{}), {400, 60});
  double total = 0;
  for (const char* id : {"s.0", "s.1", "s.2"}) {
    const Node& segment = h.find(id);
    const Node* text = nullptr;
    // Keeps the first text node, the segment's label, to measure the gap to the segment's edge on
    // both sides.
    collect(segment, [&](const Node& n) {
      if (!text && n.kind == NodeKind::text) text = &n;
    });
    ASSERT_TRUE(text) << id;
    // The label must keep at least 8 points on this side, and the next line asks the same of the
    // other. The 0.01 absorbs rounding.
    EXPECT_GE(text->frame().minX() - segment.frame().minX(), 8 - 0.01) << id;
    EXPECT_GE(segment.frame().maxX() - text->frame().maxX(), 8 - 0.01) << id;
    total += segment.frame().width;
  }
  EXPECT_GT(h.frame("s.2").width, h.frame("s.0").width);
  // The widths must still add up to the inner width, 260 − 4 of padding − 4 of spacing = 252, so
  // what one segment gains the others give up.
  EXPECT_NEAR(total, 260 - 4 - 4, 0.01);
}

// Checks both sides of each threshold and inputs that are not usable sizes. Those must give 0,
// since a NaN or an infinity would spread through the layout.
TEST(PlayerLayoutMetricsTest, StandardValuesFollowTheWindow) {
  const auto& m = AppResponsivePlayerLayoutMetrics::standard();
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  // The limits belong to the lower step: 250 still gives 24 and 450 still gives 36, while anything
  // above moves on.
  for (auto [h, expected] : {std::pair{250.0, 24.0}, {250.5, 36.0}, {450.0, 36.0}, {451.0, 48.0}, {0.0, 24.0}})
    EXPECT_EQ(m.stateHeight(h), expected) << h;
  struct Area {
    double w, h, p, expected;
  };
  // The third number is passed as the last argument. Areas with a NaN, infinite, zero or negative
  // side get no height at all.
  for (const Area& c : {Area{800, 600, 250, 150}, Area{300, 200, 250, 64}, Area{100, 40, 250, 30.4}, Area{nan, 600, 250, 0},
                        Area{800, inf, 250, 0}, Area{0, 600, 250, 0}, Area{800, -1, 250, 0}})
    EXPECT_NEAR(m.controlAreaHeight(c.w, c.h, c.p), c.expected, 1e-9) << c.w << "x" << c.h;
  struct Button {
    double w, h, expected;
  };
  // The size shrinks with the width as well as the height. An area too small for a usable button
  // gives 0, not a tiny one.
  for (const Button& c : {Button{800, 600, 72}, Button{300, 600, 50.4}, Button{800, 50, 30}, Button{40, 600, 0},
                          Button{800, 10, 0}, Button{inf, 600, 0}, Button{800, nan, 0}})
    EXPECT_NEAR(m.controlButtonSize(c.w, c.h), c.expected, 1e-9) << c.w << "x" << c.h;
  // The limit is exclusive: exactly 768 still shows one column. For the squeezed check below, 450
  // itself counts as squeezed.
  EXPECT_FALSE(m.showsSecondaryColumn(768));
  EXPECT_TRUE(m.showsSecondaryColumn(768.5));
  EXPECT_TRUE(m.isContentSqueezed(450));
  EXPECT_FALSE(m.isContentSqueezed(451));
  // Half of the space left over, (100 − 40) / 2 = 30, and never below 0 when the content is
  // larger. A negative content size counts as 0, which gives 50, and a value that is not finite
  // gives 0.
  for (auto [c, d, expected] : {std::tuple{100.0, 140.0, 0.0}, {100.0, -20.0, 50.0}, {100.0, 40.0, 30.0}, {inf, 10.0, 0.0},
                                {100.0, nan, 0.0}})
    EXPECT_EQ(AppResponsivePlayerLayoutMetrics::centeredOffset(c, d), expected) << c << " " << d;
  // A copy to modify. The inequality shows that this field takes part in the comparison, and the
  // last check that the shared standard values did not change with the copy.
  auto other = m;
  other.controlButtonMaximumSize = 73;
  EXPECT_NE(other, m);
  EXPECT_EQ(AppResponsivePlayerLayoutMetrics::standard(), m);
}


// The names follow a PC keyboard: command is shown as Ctrl, option as Alt and control as Super.
// The order of the modifiers in the text is fixed. Letters are shown in upper case, also beyond
// ASCII, as é becomes É.
TEST(ShortcutTooltipTest, DescriptionsAndHelpText) {
  using M = KeyModifier;
  struct Case {
    KeyboardShortcut shortcut;
    const char* expected;
  };
  for (const Case& c : {Case{{Key::character_(U's'), M::command | M::shift}, "Ctrl+Shift+S"},
                        Case{{Key::character_(U'a'), M::control | M::option}, "Alt+Super+A"},
                        Case{{Key::escape(), M::none}, "Esc"},
                        Case{{Key{Key::Named::space}, M::none}, "Space"},
                        Case{{Key::returnKey(), M::command}, "Ctrl+Return"},
                        Case{{Key::character_(U'k'), M::none}, "K"},
                        Case{{Key::character_(127), M::none}, "Backspace"},
                        Case{{Key::character_(8), M::none}, "Del"},
                        Case{{Key::character_(U'é'), M::command}, "Ctrl+É"},
                        Case{{Key::character_(0xF700), M::none}, "\uF700"}})  // a private-use key, unchanged
    EXPECT_EQ(shortcutDescription(c.shortcut), c.expected);

  // The harness ends with this call, which is fine because the tooltip is returned as a string of
  // its own.
  auto tooltipOf = [](AnyView view) {
    GraphHarness h(view);
    return tooltipIn(h.graph.root());
  };
  // The shortcut follows in brackets only when one is given; otherwise the tooltip is the bare
  // title.
  EXPECT_EQ(tooltipOf(appTooltip(Text("x"), "Save", KeyboardShortcut{Key::character_(U's'), M::command | M::shift})),
            "Save (Ctrl+Shift+S)");
  EXPECT_EQ(tooltipOf(appTooltip(Text("x"), "Save")), "Save");
}


// Covers an active entry, an inactive one and an inactive one with its own hover tint. An active
// entry looks the same with and without the pointer over it.
TEST(AppActivityIconButtonTest, ColoursIndicatorHoverAndClicks) {
  const KivoUITheme& t = theme();
  const Color hoverTint{0.2, 0.4, 0.9, 1};
  struct Case {
    bool active;
    std::optional<Color> hoverTint;
    Color rest, hovered;
    // Stays at 1 for the active entry, so hovering enlarges only entries that are not already
    // open.
    double hoveredScale;
  };
  for (const Case& c : {Case{true, std::nullopt, t.textPrimary(), t.textPrimary(), 1},
                        Case{false, std::nullopt, t.textSecondary(), t.textPrimary().withOpacity(0.8), KivoMotion::hoverScale},
                        Case{false, hoverTint, t.textSecondary(), hoverTint, KivoMotion::hoverScale}}) {
    SCOPED_TRACE(c.active);
    int clicks = 0;
    GraphHarness h(AnyView(AppActivityIconButton("folder", "Explorer", c.active, std::nullopt, std::nullopt, c.hoverTint,
                                                 std::nullopt, [&] { ++clicks; }))
                       .accessibilityIdentifier("a"),
                   {48, 200});
    const Node& root = h.find("a");
    // The entry fills the 48 points of width on offer but keeps its height of 40 in an area 200
    // high.
    EXPECT_EQ(root.frame().width, 48);
    EXPECT_EQ(root.frame().height, 40);
    Drawn d = drawn(root);
    EXPECT_EQ(d.symbols, std::vector<std::string>{"folder"});
    EXPECT_EQ(d.foreground, c.rest);
    // The indicator, only while active, at the leading edge and vertically centred.
    Rect bar;
    // The indicator is the only shape an entry draws. Without one the rectangle keeps its default
    // value, and it is read only in the active case.
    collect(root, [&](const Node& n) {
      if (n.payloadAs<ShapeSpec>()) bar = n.frame();
    });
    if (c.active) {
      EXPECT_EQ(d.fills, std::vector<Color>{t.primary()});
      EXPECT_EQ(bar.x, root.frame().x);
      EXPECT_EQ(bar.width, 2.5);
      EXPECT_EQ(bar.midY(), root.frame().midY());
    } else {
      EXPECT_TRUE(d.fills.empty());
    }
    EXPECT_EQ(tooltipIn(root), "Explorer");
    // A screen reader hears the entry's title, not the symbol's name, and whether it is the active one.
    const auto* element = elementWithRole(h.graph.accessibilityTree(), AccessibilityRole::button);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->label, "Explorer");
    EXPECT_EQ(element->isSelected, c.active);
    h.graph.pointerMoved(h.center("a"));
    h.refresh();
    // Taken again after the refresh, because the earlier values describe the entry at rest.
    d = drawn(h.find("a"));
    EXPECT_EQ(d.foreground, c.hovered);
    EXPECT_DOUBLE_EQ(d.scale, c.hoveredScale);
    h.click("a");  // an active item takes clicks too
    EXPECT_EQ(clicks, 1);
  }
}

// The selected tab's id in a parent's state, handed out for the test to change.
struct TabHost {
  std::vector<AppTabBar::Tab> tabs;
  // The first flag controls the titles and the second whether the bar scrolls to the selected tab.
  bool showText, scroll;
  Binding<std::string>* out;
  // The selection starts at t4, far enough along a strip of twelve tabs that centring it needs a
  // scroll offset.
  AnyView body(ViewContext& context) const {
    *out = context.state(std::string("t4")).binding();
    return AppTabBar(tabs, *out, showText, scroll);
  }
};

// Uses a bar of 200 points, much narrower than its twelve tabs. A centred tab therefore has its
// middle at x = 100.
TEST(AppTabBarTest, LooksClicksAndCentringTheSelection) {
  std::vector<AppTabBar::Tab> tabs;
  for (int i = 0; i < 12; ++i) tabs.push_back({"t" + std::to_string(i), "Tab " + std::to_string(i), std::nullopt});
  tabs[1].icon = "gear";
  // Starts from −1, so a tree without a scroll node cannot be mistaken for a strip that has not
  // moved.
  auto scrollOffset = [](const Node& root) {
    double x = -1;
    collect(root, [&](const Node& n) {
      if (n.kind == NodeKind::scroll) x = n.scrollOffset.x;
    });
    return x;
  };
  // Finds a tab by the identity given to it and returns null if there is none. The callers
  // dereference the result directly, so they must ask for tabs that exist.
  auto tabNode = [](const Node& root, const std::string& id) {
    const Node* found = nullptr;
    collect(root, [&](const Node& n) {
      if (!found && n.explicitID == Identity(id)) found = &n;
    });
    return found;
  };
  Binding<std::string> selected;
  GraphHarness h(AnyView(TabHost{tabs, true, true, &selected}), {200, 40});
  // The selection is centred after the bar has appeared, so the positions are read one refresh
  // later.
  h.refresh();
  // Once the bar has appeared its selected tab is in the middle.
  EXPECT_NEAR(tabNode(h.graph.root(), "t4")->frame().midX(), 100, 0.5);
  const Drawn first = drawn(*tabNode(h.graph.root(), "t4")), second = drawn(*tabNode(h.graph.root(), "t1"));
  EXPECT_EQ(first.fills, std::vector<Color>{theme().primary()});
  EXPECT_EQ(first.foreground, colorFromHex("1C1917"));  // dark text reads on 34D399, white does not
  EXPECT_EQ(second.fills, std::vector<Color>{whiteColor.withOpacity(0.05)});
  EXPECT_EQ(second.symbols, std::vector<std::string>{"gear"});
  EXPECT_EQ(tooltipIn(*tabNode(h.graph.root(), "t1")), "Tab 1");
  // A screen reader hears the selected tab as selected, and the others not.
  const std::string reader = h.graph.accessibilityTree().dump();
  // The closing quote is part of the search text, so a longer title that starts the same way
  // cannot match.
  EXPECT_NE(reader.find("button \"Tab 4\" selected"), std::string::npos) << reader;
  EXPECT_EQ(reader.find("button \"Tab 3\" selected"), std::string::npos) << reader;

  // Selecting a tab far right scrolls it to the middle of the strip.
  selected.set("t6");
  h.refresh();
  const Node* sixth = tabNode(h.graph.root(), "t6");
  EXPECT_EQ(drawn(*sixth).fills, std::vector<Color>{theme().primary()});
  EXPECT_GT(scrollOffset(h.graph.root()), 0);
  EXPECT_NEAR(sixth->frame().midX(), 100, 0.5);  // frames are where the scroll shows them
  // A click writes the tab's id.
  const Node* fifth = tabNode(h.graph.root(), "t5");
  const Point at{fifth->frame().midX(), fifth->frame().midY()};
  h.graph.pointerPressed(at);
  h.graph.pointerReleased(at);
  // The binding has the new id straight after the release, before a refresh.
  EXPECT_EQ(selected.get(), "t5");

  // Without scrolling to the selection the strip stays put; without text a tab without an icon
  // is its padding alone.
  Binding<std::string> other;
  GraphHarness still(AnyView(TabHost{tabs, false, false, &other}), {200, 40});
  // Selects a tab far outside the visible 200 points. With the scroll flag off the offset must
  // still be 0.
  other.set("t9");
  still.refresh();
  EXPECT_EQ(scrollOffset(still.graph.root()), 0);
  // The first tab has neither title nor icon in this bar, so its frame of 24 by 12 points is pure
  // padding.
  EXPECT_EQ(tabNode(still.graph.root(), "t0")->frame().width, 24);
  EXPECT_EQ(tabNode(still.graph.root(), "t0")->frame().height, 12);
}

// Checks the ring colours as a pure function first, then the button itself. The flags are active
// and hovered, in that order, and active decides when both are set.
TEST(AppCircularIconButtonTest, RingHitShapeAndLabel) {
  const KivoUITheme& t = theme();
  EXPECT_EQ(AppCircularIconButton::ringColor(t, true, true), t.primary().withOpacity(0.55));
  EXPECT_EQ(AppCircularIconButton::ringColor(t, false, true), t.textSecondary().withOpacity(0.28));
  EXPECT_EQ(AppCircularIconButton::ringColor(t, false, false), t.textSecondary().withOpacity(0.12));
  int clicks = 0;
  GraphHarness h(AnyView(AppCircularIconButton("play.fill", std::nullopt, std::nullopt, 40, false, [&] { ++clicks; }))
                     .accessibilityIdentifier("c"));
  const Rect f = h.frame("c");
  EXPECT_EQ(f.width, 40);
  EXPECT_EQ(f.height, 40);
  EXPECT_EQ(drawn(h.find("c")).foreground, t.textSecondary());
  // A click on the disc away from the symbol counts; one in the frame's corner does not.
  for (Point at : {Point{f.minX() + 4, f.midY()}, Point{f.minX() + 2, f.minY() + 2}}) {
    h.graph.pointerPressed(at);
    h.graph.pointerReleased(at);
  }
  EXPECT_EQ(clicks, 1);
  const auto* element = elementWithRole(h.graph.accessibilityTree(), AccessibilityRole::button);
  ASSERT_TRUE(element);
  EXPECT_EQ(element->label, "play.fill");  // the symbol's name without a label of its own
  // The ring changes to the hovered colour, which shows that the view passes its own hover state
  // on to the function checked above.
  h.graph.pointerMoved({f.midX(), f.midY()});
  h.refresh();
  EXPECT_EQ(drawn(h.find("c")).strokes, std::vector<Color>{t.textSecondary().withOpacity(0.28)});

  // The row is a plain menu item, not a view, so its fields are read directly and its action is
  // called by hand. That raises the counter from 1 to 2.
  const MenuItem row = AppContextMenuRow("Delete", std::string("trash"), [&] { ++clicks; }, ButtonRole::destructive);
  EXPECT_EQ(row.title, "Delete");
  EXPECT_EQ(row.symbol, "trash");
  EXPECT_EQ(row.role, ButtonRole::destructive);
  row.action();
  EXPECT_EQ(clicks, 2);
}


TEST(AppToolbarContainerTest, ExactHeightFullWidthAndTitleChip) {
  // Content taller than the strip keeps it at its height, centred on it; narrow content still gets
  // the whole width; zero insets put the content flush at the leading edge.
  for (auto [insets, contentHeight] : {std::pair{EdgeInsets{4, 10, 4, 10}, 60.0}, std::pair{EdgeInsets{}, 10.0}}) {
    // The spacer below takes up the rest of the 200 points, so the bar's height is its own and not
    // stretched by the harness.
    GraphHarness h(VStack({AnyView(AppToolbarContainer(28, AppSurfaceStyle::of(AppSurfaceStyle::Kind::panel), insets, [=] {
                                     return Rectangle(blackColor).frame(40.0, contentHeight).accessibilityIdentifier("c");
                                   })).accessibilityIdentifier("bar"),
                           Spacer()},
                          {.spacing = 0}),
                   {300, 200});
    const Rect bar = h.frame("bar"), content = h.frame("c");
    EXPECT_EQ(bar.height, 28);
    EXPECT_EQ(bar.width, 300);
    // Content 60 high overflows a strip of 28 by 16 points above and below, and content 10 high
    // leaves 9 on each side. The centres agree in both cases.
    EXPECT_EQ(content.midY(), bar.midY());
    const auto fills = drawn(h.find("bar")).fills;
    // Searches all fills, since the black content rectangle is in the list as well.
    EXPECT_NE(std::find(fills.begin(), fills.end(), theme().surfaceColor()), fills.end());
  }

  // The chip: symbol, 6 points, title, 10 points each side; no symbol starts with the title.
  for (bool withIcon : {true, false}) {
    // Fixed to its own size, so that the width measured below is the chip's and not the 300 points
    // on offer.
    GraphHarness h(AnyView(AppToolbarTitleLabel(withIcon ? std::optional<std::string>("terminal") : std::nullopt, "Terminal",
                                                [] { return EmptyView(); }))
                       .accessibilityIdentifier("chip")
                       .fixedSize(),
                   {300, 100});
    const Node& chip = h.find("chip");
    double contentWidth = 0;
    collect(chip, [&](const Node& n) {
      if (n.payloadAs<TextSpec>() || n.payloadAs<SymbolSpec>()) contentWidth += n.frame().width;
    });
    // The expected width is the measured content plus 20 of padding, and 6 more only when a symbol
    // precedes the title.
    EXPECT_EQ(chip.frame().width, contentWidth + (withIcon ? 6 : 0) + 20) << withIcon;
    const Drawn d = drawn(chip);
    EXPECT_EQ(d.symbols.size(), withIcon ? 1u : 0u);
    EXPECT_EQ(d.foreground, theme().textPrimary());
    EXPECT_EQ(d.fills.front(), theme().textSecondaryFill5());
  }
}

// Looks for the parts of the bar by geometry and colour, because they have no identifiers of their
// own.
TEST(AppPanelBarTest, BarHeightContentFrameDividerAndShadow) {
  // The content is 50 high, more than the bar, to show that it does not stretch the bar beyond 28.
  GraphHarness h(VStack({AnyView(AppPanelBar([] { return Rectangle(blackColor).frame(30.0, 50.0); })).accessibilityIdentifier("bar"), Spacer()},
                        {.spacing = 0}),
                 {300, 200});
  const Node& bar = h.find("bar");
  EXPECT_EQ(bar.frame().height, 28);
  bool hasContentFrame = false, hasDivider = false;
  collect(bar, [&](const Node& n) {
    // The frame for the content starts 4 points below the top and is 20 high, which leaves the
    // same 4 at the bottom: 28 − 4 − 4.
    if (n.kind == NodeKind::frame && n.frame().height == 20 && n.frame().minY() == bar.frame().minY() + 4) hasContentFrame = true;
    // Matches on the divider colour and on ending exactly at the bar's bottom edge. The height of
    // the matching shape must then be 1.
    if (const auto* shape = n.payloadAs<ShapeSpec>();
        shape && shape->fill && std::get<Color>(*shape->fill) == theme().divider() && n.frame().maxY() == bar.frame().maxY())
      hasDivider = n.frame().height == 1;
  });
  EXPECT_TRUE(hasContentFrame);
  EXPECT_TRUE(hasDivider);
  bool hasShadow = false;
  collect(bar, [&](const Node& n) {
    // The shadow may sit on the bar or on a node within it, so one found anywhere in the subtree
    // is enough.
    for (const Effect& e : n.effects) hasShadow |= e.kind == Effect::Kind::shadow;
  });
  EXPECT_TRUE(hasShadow);
}

// Hover and press multiply: 1.05 × 0.985 = 1.03425. Reduced motion overrides both and keeps the
// scale at exactly 1.
TEST(PlaybackControlTest, ScaleByHoverPressAndMotionAndTitledAccessibility) {
  for (auto [hover, press, reduced, expected] : {std::tuple{false, false, false, 1.0}, {true, false, false, 1.05},
                                                 {true, true, false, 1.03425}, {false, true, false, 0.985}, {true, true, true, 1.0}})
    EXPECT_NEAR(playbackControlScale(hover, press, reduced), expected, 1e-12);

  int plays = 0;
  // Repeats the same steps with reduced motion. The scale differs, but the click, the tooltip and
  // the announced title must not.
  for (bool reduced : {false, true}) {
    GraphHarness h(appPlaybackControlButton(Symbol("play.fill").frame(20.0, 20.0), "Play", [&] { ++plays; }).accessibilityIdentifier("b"),
                   {100, 100}, reduced ? reducedMotion() : EnvironmentValues{});
    h.graph.pointerMoved(h.center("b"));
    h.refresh();
    EXPECT_NEAR(drawn(h.find("b")).scale, reduced ? 1 : 1.05, 1e-12);
    h.click("b");
    EXPECT_EQ(tooltipIn(h.find("b")), "Play");
    // Announced by its title only: one button, its icon not a second element.
    const auto tree = h.graph.accessibilityTree();
    const auto* button = elementWithRole(tree, AccessibilityRole::button);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->label, "Play");
    EXPECT_TRUE(button->children.empty());
    EXPECT_FALSE(elementWithRole(tree, AccessibilityRole::image));
  }
  // One click from each of the two passes, so reduced motion does not affect the action.
  EXPECT_EQ(plays, 2);
}

TEST(PlaybackProgressTest, TimeArithmetic) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  // The two functions differ for short or unusable durations. The safe duration may be 0, but the
  // slider's upper bound is at least 1, so its range never has zero length.
  for (auto [d, safe, upper] : {std::tuple{120.0, 120.0, 120.0}, {0.5, 0.5, 1.0}, {0.0, 0.0, 1.0}, {nan, 0.0, 1.0}, {inf, 0.0, 1.0}, {-5.0, 0.0, 1.0}}) {
    EXPECT_EQ(AppPlaybackProgress::safeDuration(d), safe) << d;
    EXPECT_EQ(AppPlaybackProgress::sliderUpperBound(d), upper) << d;
  }
  // A time that is not finite counts as 0, even infinity, instead of jumping to the end. A
  // duration of 0 gives the fraction 0 and no division by zero.
  for (auto [t, d, clamped, fraction] : {std::tuple{30.0, 120.0, 30.0, 0.25}, {200.0, 120.0, 120.0, 1.0}, {-3.0, 120.0, 0.0, 0.0},
                                         {nan, 120.0, 0.0, 0.0}, {inf, 120.0, 0.0, 0.0}, {30.0, 0.0, 0.0, 0.0}, {30.0, nan, 0.0, 0.0}}) {
    EXPECT_EQ(AppPlaybackProgress::clampedTime(t, d), clamped) << t << " of " << d;
    EXPECT_EQ(AppPlaybackProgress::fraction(t, d), fraction) << t << " of " << d;
  }
  // 30 of 120 seconds is a quarter, and a quarter of 200 points is 50. An unusable time or width
  // gives an empty bar.
  EXPECT_EQ(AppPlaybackProgress::fillWidth(30, 120, 200), 50);
  EXPECT_EQ(AppPlaybackProgress::fillWidth(-30, 120, 200), 0);
  EXPECT_EQ(AppPlaybackProgress::fillWidth(inf, 120, 200), 0);
  EXPECT_EQ(AppPlaybackProgress::fillWidth(30, 120, nan), 0);
  // Seconds are cut, not rounded, so 65.9 reads 1:05. There is no hour part, and 3725 seconds are
  // shown as 62 minutes and 5 seconds.
  for (auto [s, text] : {std::pair{0.0, "0:00"}, {65.9, "1:05"}, {3725.0, "62:05"}, {nan, "0:00"}, {-3.0, "0:00"},
                         // Far past 32 bits of minutes: the count is not cut.
                         {1e15, "16666666666666:40"}, {inf, "0:00"}})
    EXPECT_EQ(AppPlaybackProgress::formattedTime(s), text) << s;
}

// Checks that a dragged value is limited to the duration and that the same limited value goes to
// both the binding and the seek callback, in each case for more than the final position.
TEST(PlaybackProgressTest, SliderClampsWritesThenSeeksOnEveryMove) {
  struct Host {
    double duration;
    double initial;
    // Collects the values in order, so the test sees how often the callback ran as well as with
    // what.
    std::vector<double>* seeks;
    Binding<double>* out;
    AnyView body(ViewContext& context) const {
      *out = context.state(initial).binding();
      return AnyView(AppPlaybackProgressBar(*out, duration, [seeks = seeks](double v) { seeks->push_back(v); })).accessibilityIdentifier("p");
    }
  };
  struct Case {
    double duration, initial;
    const char* shownValue;
    // With a duration of 0.5 the slider still runs from 0 to 1. Dragging to 1.0 therefore asks for
    // 1, and the result is cut to 0.5.
    double dragTo;  // fraction of the width
    std::vector<double> seeks;
  };
  for (const Case& c : {Case{0, 5, "0:00", 0.8, {0, 0}},                 // no duration: always 0
                        Case{std::nan(""), 5, "0:00", 0.8, {0, 0}},
                        Case{0.5, 0.2, "0:00", 1.0, {0.5, 0.5}},         // range 0 ... 1, value limited to 0.5
                        Case{120, 500, "2:00", 0.5, {60, 60}},         // past the end: the knob at the end
                        Case{120, -3, "0:00", 1.0, {120, 120}}}) {
    std::vector<double> seeks;
    Binding<double> time;
    GraphHarness h(AnyView(Host{c.duration, c.initial, &seeks, &time}).frame(214.0, std::nullopt), {300, 100});
    const auto tree = h.graph.accessibilityTree();
    const auto* slider = elementWithRole(tree, AccessibilityRole::slider);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->label, "Playback progress");
    // The spoken value is the limited time as text: a start of 500 in a duration of 120 reads
    // 2:00, and −3 reads 0:00.
    EXPECT_EQ(slider->value, c.shownValue);
    // A drag reports the intermediate position as well as the last one.
    const Rect f = h.frame("p");
    const double y = f.midY();
    // The knob's centre travels from half a knob inside the left edge to half a knob inside the
    // right one. The fraction applies to that shorter distance, so 0.5 of 120 seconds gives
    // exactly 60.
    const double x = f.minX() + AppSlider::knobDiameter / 2 + (f.width - AppSlider::knobDiameter) * c.dragTo;
    h.graph.pointerPressed({f.minX() + 1, y});
    h.graph.pointerDragged({x, y});
    h.graph.pointerDragged({x, y});
    h.graph.pointerReleased({x, y});
    // The press near the left edge adds no seek of its own; for a duration of 120 it would have
    // put a value near 0 at the front of the list.
    EXPECT_EQ(seeks, c.seeks) << c.duration;
    EXPECT_EQ(time.get(), c.seeks.back());
  }
}

TEST(AppToggleRowTest, SlotsSwitchOnlyAndLocalizedTexts) {
  struct Host {
    std::optional<std::string> symbol, description;
    // Chooses between the two ways of making a row, one treating the texts as keys to localise and
    // one taking them as they are.
    bool localized;
    Binding<bool>* out;
    AnyView body(ViewContext& context) const {
      *out = context.state(false).binding();
      const AppToggleRow row = localized ? AppToggleRow::localized("Launch at login", symbol, description, *out)
                                         : AppToggleRow("Launch at login", symbol, description, *out);
      return AnyView(row).accessibilityIdentifier("row");
    }
  };
  // The flag switches the symbol and the localised form together, so the two passes cover both
  // forms and both layouts.
  for (bool withSymbol : {true, false}) {
    Binding<bool> on;
    GraphHarness h(AnyView(Host{withSymbol ? std::optional<std::string>("power") : std::nullopt, std::string("Starts Kivo with the session"),
                                withSymbol, &on}),
                   {400, 100});
    const Node& row = h.find("row");
    const Drawn d = drawn(row);
    EXPECT_EQ(d.texts, (std::vector<std::string>{"Launch at login", "Starts Kivo with the session"}));
    // The first text starts after the 24-point symbol slot and 16 points, or right at the padding.
    const Node* title = nullptr;
    collect(row, [&](const Node& n) {
      if (!title && n.payloadAs<TextSpec>()) title = &n;
    });
    // With a symbol the title starts at 16 + 24 + 16 = 56 points, and without one at the padding
    // of 16, so no empty slot is reserved.
    EXPECT_EQ(title->frame().minX() - row.frame().minX(), withSymbol ? 16 + 24 + 16 : 16);
    EXPECT_EQ(title->payloadAs<TextSpec>()->isLocalizedKey, withSymbol);
    // A click on the title does nothing; one on the switch flips the binding.
    h.graph.pointerPressed({title->frame().midX(), title->frame().midY()});
    h.graph.pointerReleased({title->frame().midX(), title->frame().midY()});
    EXPECT_FALSE(on.get());
    const auto tree = h.graph.accessibilityTree();
    const auto* toggle = elementWithRole(tree, AccessibilityRole::toggle);
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->label, "Launch at login");
    EXPECT_EQ(toggle->value, "off");
    // The switch ends at the row's right padding of 16 points, so its centre is another half
    // switch width further left.
    const Point knob{row.frame().maxX() - 16 - AppSwitch::width / 2, row.frame().midY()};
    h.graph.pointerPressed(knob);
    h.graph.pointerReleased(knob);
    h.refresh();
    EXPECT_TRUE(on.get());
    EXPECT_EQ(elementWithRole(h.graph.accessibilityTree(), AccessibilityRole::toggle)->value, "on");
    // Once the switch is on, the row's first fill is the primary colour.
    EXPECT_EQ(drawn(h.find("row")).fills.front(), theme().primary());
  }
}


// An identifier (and a label) a caller sets on a control name the element a screen reader
// activates, with no group around it; a control of several buttons keeps it on its group.
TEST(ControlIdentifierTest, LandsOnTheElementWithTheControlsRole) {
  int presses = 0;
  // Plain variables stand behind the bindings here. The bindings refer to them, so they are
  // declared first and outlive the views.
  bool on = false, copied = false;
  const Binding<bool> isOn([&] { return on; }, [&](bool value) { on = value; });
  const Binding<bool> feedback([&] { return copied; }, [&](bool value) { copied = value; });
  // Always reads 0 and drops writes, which is enough for a control whose structure alone is
  // checked.
  const Binding<int> segment([] { return 0; }, [](int) {});
  const auto press = [&] { ++presses; };
  struct Case {
    const char* id;
    AnyView control;
    AccessibilityRole role;
    const char* label;
  };
  // The identifier is added later in one place for the whole list, so each row differs only in its
  // control and in the role and label that element must have.
  const std::vector<Case> cases{
      {"c.button", AppButton("Save", "tray", Style::primary, AppButton::Size::small, false, press), AccessibilityRole::button, "Save"},
      {"c.icon", AppIconButton("xmark", std::string("Close"), std::nullopt, AppIconButton::Size::compact, false, press),
       AccessibilityRole::button, "Close"},
      {"c.circle", AppCircularIconButton("play.fill", std::string("Play"), std::nullopt, 28, false, press), AccessibilityRole::button, "Play"},
      {"c.activity", AppActivityIconButton("bolt", "Tasks", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, press),
       AccessibilityRole::button, "Tasks"},
      {"c.copy", CopyMessageButton("text", feedback), AccessibilityRole::button, "Copy message content"},  // named by its tooltip
      {"c.switch", AppSwitch{isOn, "Sound"}, AccessibilityRole::toggle, "Sound"},
      // A label of the caller's names the button too.
      {"c.labelled", AnyView(AppButton::iconOnly("folder", Style::secondary, AppButton::Size::small, press)).accessibilityLabel("Open"),
       AccessibilityRole::button, "Open"},
  };
  std::vector<AnyView> column;
  for (const Case& c : cases) column.push_back(c.control.accessibilityIdentifier(c.id));
  // Views that lay out more than their control keep the identifier on their group: a segmented
  // control and a toggle row (its texts beside its switch).
  column.push_back(AnyView(AppSegmentedControl({"A", "B"}, segment, std::nullopt, std::nullopt)).accessibilityIdentifier("c.segments"));
  column.push_back(AnyView(AppToggleRow("Wrap lines", std::nullopt, std::string("Long lines wrap"), isOn)).accessibilityIdentifier("c.row"));
  // All controls share one column, so the test also shows that each identifier finds its own
  // element among the others.
  GraphHarness h(VStack(std::move(column)), {400, 700});
  const auto tree = h.graph.accessibilityTree();
  // Walks the whole tree and returns a pointer into it, or null if the identifier is missing. A
  // wrapper group would show up as an element with the wrong role or with children.
  const auto byID = [&](const std::string& id) {
    const AccessibilityElement* found = nullptr;
    std::function<void(const AccessibilityElement&)> walk = [&](const AccessibilityElement& e) {
      if (e.identifier == id) found = &e;
      for (const auto& child : e.children) walk(child);
    };
    walk(tree);
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto* element = byID(c.id);
    ASSERT_TRUE(element) << tree.dump();
    EXPECT_EQ(element->role, c.role);
    EXPECT_EQ(element->label, c.label);
    EXPECT_TRUE(element->children.empty());
    // Nothing wraps it: it is one of the column's own elements.
    EXPECT_TRUE(std::any_of(tree.children.begin(), tree.children.end(), [&](const auto& e) { return &e == element; }));
  }
  // Activates the button through the node its accessibility element refers to, as a screen reader
  // would. Exactly one press shows that the element is tied to the control's action.
  ASSERT_TRUE(h.graph.activate(byID("c.button")->node));
  EXPECT_EQ(presses, 1);

  // The segmented control has its two buttons as children. The toggle row has three: the title,
  // the description and the switch.
  for (const auto& [id, count] : {std::pair{"c.segments", 2u}, std::pair{"c.row", 3u}}) {
    const auto* group = byID(id);
    ASSERT_TRUE(group) << id;
    EXPECT_EQ(group->role, AccessibilityRole::group) << id;
    EXPECT_EQ(group->children.size(), count) << id;
  }
}

}  // namespace
}  // namespace kivo::kivo_ui
