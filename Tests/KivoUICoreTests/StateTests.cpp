// State and identity, bindings, observed objects, environment, appear/disappear and tasks.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Async/Sleep.hpp"
#include "ViewTestSupport.hpp"

namespace kivo::ui_core {
namespace {

using testing::GraphHarness;

// A button that counts its clicks in its own state; `evaluations` counts its body's runs.
struct Counter {
  // The name is both the label prefix and the accessibility identifier, so counters in one tree
  // need different names for a lookup to tell them apart.
  std::string name;
  // May be null, in which case evaluations are not counted. When set, it must point at an int that
  // outlives every evaluation of this view.
  int* evaluations = nullptr;
  // Compares the address in `evaluations`, not the number behind it, so counting a run never makes
  // the inputs look changed.
  bool operator==(const Counter&) const = default;
  AnyView body(ViewContext& context) const {
    // 0 is only the starting value: once the view has state, later runs of the body get the stored
    // count back. The click handler copies this handle and reads the count at click time, not the
    // number shown when the body ran.
    auto count = context.state(0);
    if (evaluations) ++*evaluations;
    return Button(Text(name + ":" + std::to_string(count.get())), [count] { count.set(count.get() + 1); })
        .accessibilityIdentifier(name);
  }
};

// The identifier sits on the button, not on its label, so this follows the first child down until
// a node carries a text. A branch that ends without one makes `at(0)` throw std::out_of_range,
// which fails the test instead of reading past the children.
std::string textIn(GraphHarness& harness, const std::string& identifier) {
  const Node* node = &harness.find(identifier);
  while (!node->payloadAs<TextSpec>()) node = node->children.at(0).get();
  return node->payloadAs<TextSpec>()->text;
}

// Each input drives one thing: `key` is the explicit identity of the first counter, `branch` picks
// which of two counters exists, and `caption` changes the screen's inputs without touching a
// counter.
struct Screen {
  int key = 0;
  bool branch = false;
  std::string caption;
  bool operator==(const Screen&) const = default;
  AnyView body() const {
    return VStack({AnyView(Counter{"keyed"}).id(key), If(branch, AnyView(Counter{"then"}), AnyView(Counter{"else"})),
                   Text(caption)});
  }
};

TEST(State, SurvivesEvaluationAndStartsAgainWhenTheIdentityChanges) {
  GraphHarness harness(Screen{});
  harness.click("keyed");
  harness.click("keyed");
  // One click on "else" gives it a count of 1, which later tells kept state (1) from fresh state
  // (0).
  harness.click("else");
  harness.refresh();
  EXPECT_EQ(textIn(harness, "keyed"), "keyed:2");

  // New inputs for the screen: the counters keep their identity and their state.
  harness.graph.setRoot(Screen{0, false, "changed"});
  // A new root shows up in the tree only after a refresh, so each `setRoot` here is followed by
  // one before anything is read.
  harness.refresh();
  EXPECT_EQ(textIn(harness, "keyed"), "keyed:2");
  EXPECT_EQ(textIn(harness, "else"), "else:1");

  // A new explicit identity, and the other branch of a condition, are new views.
  harness.graph.setRoot(Screen{1, true, "changed"});
  harness.refresh();
  // The count was 2 under identity 0. Under identity 1 the same counter, at the same place in the
  // stack, starts from 0.
  EXPECT_EQ(textIn(harness, "keyed"), "keyed:0");
  EXPECT_EQ(textIn(harness, "then"), "then:0");
  harness.graph.setRoot(Screen{1, false, "changed"});
  harness.refresh();
  // This counter stood at 1 before the branch flipped. Coming back gives 0, so the state of a
  // branch that left the tree is not kept for its return.
  EXPECT_EQ(textIn(harness, "else"), "else:0");
}

// An identity given inside a wrapping modifier names the wrapped view, not the wrapper: a stack
// that holds such a view keeps it, and its state, while the identity stays.
TEST(State, AnIdentityInsideAWrappingModifierKeepsTheViewWhileItStays) {
  struct Wrapped {
    int key = 0;
    std::string caption;
    // A plain function pointer, which lambdas without captures convert to. It takes part in the
    // defaulted comparison, so roots built from the same case differ only in `key` or `caption`.
    AnyView (*wrap)(AnyView) = nullptr;
    bool operator==(const Wrapped&) const = default;
    AnyView body() const { return VStack({wrap(AnyView(Counter{"keyed"}).id(key)), Text(caption)}); }
  };
  struct Case {
    const char* name;
    AnyView (*wrap)(AnyView);
  };
  // Every wrapper gets its own harness, so no state carries over between cases. The last case puts
  // a second identity outside the wrapper, which must not hide a change of the inner one.
  for (const Case& c : {Case{"frame", [](AnyView v) { return v.frame(80.0, 30.0); }},
                        Case{"padding", [](AnyView v) { return v.padding(4); }},
                        Case{"background", [](AnyView v) { return v.background(Fill(whiteColor)); }},
                        Case{"padding then an identity", [](AnyView v) { return v.padding(4).id("outer"); }}}) {
    GraphHarness harness(Wrapped{0, "a", c.wrap});
    harness.click("keyed");
    harness.refresh();
    // The node id is compared as well as the count: the view has to remain the same node, not
    // merely show the same number.
    const NodeID before = harness.find("keyed").id;
    // Only the caption differs, which makes the roots unequal, so the body runs again and builds a
    // new stack around the wrapped view.
    harness.graph.setRoot(Wrapped{0, "b", c.wrap});
    harness.refresh();
    EXPECT_EQ(textIn(harness, "keyed"), "keyed:1") << c.name;
    EXPECT_EQ(harness.find("keyed").id, before) << c.name;
    // A new identity inside is still a new view.
    harness.graph.setRoot(Wrapped{1, "b", c.wrap});
    harness.refresh();
    EXPECT_EQ(textIn(harness, "keyed"), "keyed:0") << c.name;
  }
}

TEST(State, AChangeEvaluatesOnlyTheViewThatOwnsIt) {
  std::vector<int> counts(100, 0);
  int listEvaluations = 0;
  struct List {
    // A local struct cannot use the test's local variables, so the counters come in as pointers.
    // Equality then compares addresses, and the counts can grow without making the list look
    // changed.
    std::vector<int>* counts;
    int* evaluations;
    bool operator==(const List&) const = default;
    AnyView body() const {
      ++*evaluations;
      std::vector<int> ids(counts->size());
      for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = int(i);
      // Each row is identified by its number and points at its own slot in `counts`. The vector
      // must keep its size while the graph lives, since growing it could move the slots.
      return VStack({ForEach(ids, [](int i) { return i; },
                             [this](int i) { return Counter{"row" + std::to_string(i), &(*counts)[std::size_t(i)]}; })},
                    {.spacing = 0});
    }
  };
  GraphHarness harness(List{&counts, &listEvaluations}, {200, 2000});
  // The later expectation of 2 means one extra run only if the first build ran each row once, so
  // the test stops here if it did not.
  ASSERT_EQ(counts[50], 1);
  harness.click("row50");
  harness.refresh();
  EXPECT_EQ(textIn(harness, "row50"), "row50:1");
  EXPECT_EQ(counts[50], 2);
  // The neighbours stay at 1: a click in row 50 must not run the bodies beside it.
  EXPECT_EQ(counts[49], 1);
  EXPECT_EQ(counts[51], 1);
  // The list does not own the changed state, so its body is not run again either.
  EXPECT_EQ(listEvaluations, 1);
}

TEST(State, ARecolouringEvaluatesEachMarkedViewOnceOutermostFirstAndKeepsTheLayout) {
  struct CountingMeasurer final : TextMeasurer {
    // `measure` is const in the interface, so the counter has to be mutable to record calls.
    mutable int measured = 0;
    FixedMetricsTextMeasurer inner;
    TextMetrics measure(const TextSpec& text, std::optional<double> maxWidth) const override {
      ++measured;
      return inner.measure(text, maxWidth);
    }
  };
  // One type plays both parts: the instance named "outer" nests one named "inner", and the inner
  // one draws the caption in the current colour.
  struct Palette {
    // Colour and caption are shared values changed from outside. The graph is not told of such a
    // change, so a body must be marked before the new value can show.
    std::shared_ptr<Color> color;
    std::shared_ptr<std::string> caption;
    std::vector<std::string>* order;
    std::string name;
    std::shared_ptr<std::function<void()>> mark;       // marks this view for evaluation
    std::shared_ptr<std::function<void()>> markInner;  // the outer view's: marks the inner one
    // Equal inputs, as observers of one store have: each is evaluated because it is marked.
    bool operator==(const Palette& other) const { return name == other.name; }
    AnyView body(ViewContext& context) const {
      // The number is never shown. Writing a higher one is simply the way to mark this view for
      // evaluation.
      const auto tick = context.state(0);
      *mark = [tick] { tick.set(tick.get() + 1); };
      order->push_back(name);
      // The inner view receives `markInner` as its own `mark`, and null for the other, which it
      // never calls because only "outer" builds a nested view.
      AnyView inner = name == "outer" ? AnyView(Palette{color, caption, order, "inner", markInner, nullptr})
                                      : AnyView(Text(*caption).foregroundColor(*color));
      return VStack({inner, Text(name)});
    }
  };
  // Declared before the graph and so destroyed after it, since locals are torn down in reverse
  // order.
  platform::async::ScopedMainActor main;
  auto measurer = std::make_shared<CountingMeasurer>();
  auto color = std::make_shared<Color>(blackColor);
  auto caption = std::make_shared<std::string>("Theme");
  std::vector<std::string> order;
  auto markOuter = std::make_shared<std::function<void()>>(), markInner = std::make_shared<std::function<void()>>();
  ViewGraph graph(Palette{color, caption, &order, "outer", markOuter, markInner});
  // Marks the inner view first, the opposite of the expected evaluation order, so the result
  // cannot simply follow the order of marking.
  auto markBoth = [&] {
    (*markInner)();
    (*markOuter)();
  };
  graph.setTextMeasurer(measurer);
  graph.layout({200, 100});
  // The number of measurements after the first layout is the baseline that both later checks
  // compare with.
  const int first = measurer->measured;
  ASSERT_GT(first, 0);

  // Only the colour changes: each view is evaluated once, the outer first, and nothing is measured
  // again.
  order.clear();
  *color = whiteColor;
  markBoth();
  graph.update();
  graph.layout({200, 100});
  // Evaluating the outer view also creates a new inner view with equal inputs. The inner one must
  // still run exactly once, so the log has two entries, not three.
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
  // An equal count means the second layout asked for no measurement at all, although both bodies
  // ran and returned new texts.
  EXPECT_EQ(measurer->measured, first);
  // The text changes: it is measured again.
  *caption = "Theme swap";
  markBoth();
  graph.update();
  graph.layout({200, 100});
  EXPECT_GT(measurer->measured, first);
}

TEST(State, AStacksHeightProbesMeasureATextOnce) {
  struct CountingMeasurer final : TextMeasurer {
    // Records the width limit of each request, with an empty optional where no limit was given, so
    // the test can count requests for one particular width.
    mutable std::vector<std::optional<double>> widths;
    FixedMetricsTextMeasurer inner;
    TextMetrics measure(const TextSpec& text, std::optional<double> maxWidth) const override {
      widths.push_back(maxWidth);
      return inner.measure(text, maxWidth);
    }
  };
  platform::async::ScopedMainActor main;
  auto measurer = std::make_shared<CountingMeasurer>();
  // The column probes its text at no height, zero, infinity and its share, all 200 wide.
  ViewGraph graph(VStack({Text("What this setting changes, in a sentence"), Spacer()}).frame(200.0, 100.0));
  graph.setTextMeasurer(measurer);
  // The layout is 300 wide but the frame fixes the column at 200, which is why the check counts
  // requests for exactly 200.
  graph.layout({300, 100});
  // The probes at 200 wide ask once (then it is sized and placed at its own width).
  EXPECT_EQ(std::count(measurer->widths.begin(), measurer->widths.end(), std::optional<double>(200.0)), 1);
}

TEST(State, ANewTextAtTheSameWidthIsShapedAgain) {
  // A measurer whose layout handle is the text it shaped, as a back end's shaping is.
  struct ShapingMeasurer final : TextMeasurer {
    FixedMetricsTextMeasurer inner;
    TextMetrics measure(const TextSpec& text, std::optional<double> maxWidth) const override {
      TextMetrics metrics = inner.measure(text, maxWidth);
      // The handle has no static type on the drawing side. `drawnText` casts it back to a string,
      // which holds because this measurer supplies every layout in the graph.
      metrics.layout = std::make_shared<const std::string>(text.text);
      return metrics;
    }
  };
  struct Clock {
    std::shared_ptr<std::string> time;
    std::shared_ptr<std::function<void()>> mark;
    // Compares the pointers, not the string behind them. Changing `*time` leaves the inputs equal,
    // so only the mark causes a new evaluation.
    bool operator==(const Clock& other) const { return time.get() == other.time.get() && mark.get() == other.mark.get(); }
    AnyView body(ViewContext& context) const {
      const auto tick = context.state(0);
      *mark = [tick] { tick.set(tick.get() + 1); };
      return Text(*time).frame(80.0, 20.0);
    }
  };
  platform::async::ScopedMainActor main;
  auto time = std::make_shared<std::string>("1:23");
  auto mark = std::make_shared<std::function<void()>>();
  ViewGraph graph(Clock{time, mark});
  graph.setTextMeasurer(std::make_shared<ShapingMeasurer>());
  graph.layout({200, 100});
  auto drawnText = [&] {
    for (const auto& item : graph.displayList().items)
      if (item.kind == DisplayItem::Kind::text) return *static_cast<const std::string*>(item.textLayout.get());
    // Reached when no text was drawn. The empty string then fails the comparison with the expected
    // time.
    return std::string();
  };
  EXPECT_EQ(drawnText(), "1:23");
  *time = "1:24";  // as wide as before
  (*mark)();
  graph.update();
  graph.layout({200, 100});
  // The width limit, the frame and the text's width are the same as before, so a layout reused on
  // size alone would still draw "1:23".
  EXPECT_EQ(drawnText(), "1:24");
}

TEST(State, StateOfARemovedViewIsGoneAndLateWritesOnlyStore) {
  // Lives outside the block that holds the graph, so the handle outlasts the view that created the
  // state.
  std::optional<State<int>> kept;
  struct Holder {
    std::optional<State<int>>* kept;
    bool operator==(const Holder&) const = default;
    AnyView body(ViewContext& context) const {
      *kept = context.state(7);
      return Text("x");
    }
  };
  {
    ViewGraph graph(AnyView(Holder{&kept}));
    // Runs the body, which stores the handle in `kept`. The graph is destroyed at the end of this
    // block.
    graph.update();
  }
  // Dereferencing an empty optional is undefined, so the test stops here if the body never ran.
  ASSERT_TRUE(kept);
  kept->set(8);  // the graph is gone: nothing to evaluate, nothing crashes
  EXPECT_EQ(kept->get(), 8);
}

TEST(Bindings, AChildWritesItsParentsStateAndADerivedBindingClamps) {
  struct Slider {
    Binding<double> value;
    bool operator==(const Slider& other) const { return value == other.value; }  // spelled out for GCC 12, as Observer's below
    AnyView body() const {
      // Copies the binding into the handler, which therefore does not depend on this view value
      // still existing at the click. The 1.7 is deliberately above the upper bound of 1.0.
      return Button(Text("set"), [value = value] { value.set(1.7); }).accessibilityIdentifier("slider");
    }
  };
  struct Player {
    AnyView body(ViewContext& context) const {
      auto progress = context.state(0.25);
      // The child writes 1.7, the derived binding limits it to the range 0.0 to 1.0, and the
      // parent's state receives 1.0.
      return VStack({AnyView(Slider{progress.binding().clamped(0.0, 1.0)}),
                     Text(std::to_string(progress.get())).accessibilityIdentifier("value")});
    }
  };
  GraphHarness harness(Player{});
  harness.click("slider");
  harness.refresh();
  // Both sides are formatted by `std::to_string`, so the comparison does not depend on how many
  // decimals it prints.
  EXPECT_EQ(harness.find("value").payloadAs<TextSpec>()->text, std::to_string(1.0));

  // Two bindings of one state compare equal, so a child handed the same one is not evaluated again.
  auto cell = std::make_shared<detail::StateCell<int>>(1);
  State<int> state(cell);
  // Each call makes a separate binding object. They are equal because they refer to the same
  // state.
  EXPECT_EQ(state.binding(), state.binding());
  // A clamped binding writes differently from the plain one, so the two must not count as the same
  // input.
  EXPECT_NE(state.binding(), state.binding().clamped(0, 2));
}

TEST(Bindings, AChildThatReadsABindingShowsEachNewValue) {
  // The child's inputs compare equal after the write (the same binding), yet what it shows changed;
  // through a view in between that does not read it, too.
  struct Label {
    Binding<int> value;
    bool operator==(const Label&) const = default;
    AnyView body() const { return Text(std::to_string(value.get())).accessibilityIdentifier("label"); }
  };
  struct Row {
    Binding<int> value;
    bool operator==(const Row&) const = default;
    // Passes the binding on without reading it, so the new value has to reach the label even
    // though nothing this row reads has changed.
    AnyView body() const { return HStack({AnyView(Label{value}), Text("items")}); }
  };
  struct Page {
    AnyView body(ViewContext& context) const {
      auto count = context.state(0);
      return VStack({AnyView(Row{count.binding()}),
                     Button(Text("add"), [count] { count.set(count.get() + 1); }).accessibilityIdentifier("add")});
    }
  };
  GraphHarness harness(Page{});
  // The second pass proves that the label still follows the state after it has been evaluated
  // again once.
  for (const char* expected : {"1", "2"}) {
    harness.click("add");
    harness.refresh();
    EXPECT_EQ(harness.find("label").payloadAs<TextSpec>()->text, expected);
  }
}

class Model final : public ObservableObject {
 public:
  int value() const { return value_; }
  // `publish` receives the field itself together with the new value, so the store happens inside
  // that call, along with the notice to observers.
  void setValue(int value) { publish(value_, value); }

 private:
  int value_ = 0;
};

TEST(ObservedObjects, TheViewIsEvaluatedAfterTheStoreNotInsideWillChange) {
  auto model = std::make_shared<Model>();
  std::vector<int> seen;
  struct Observer {
    std::shared_ptr<Model> model;
    std::vector<int>* seen;
    // Spelled out: GCC 12 never emits the shared_ptr comparison a defaulted == of a local class uses.
    bool operator==(const Observer& other) const { return model.get() == other.model.get() && seen == other.seen; }
    AnyView body(ViewContext& context) const {
      // Ties this view to the model. Without it, `setValue` would not mark the view and the later
      // refresh would have nothing to evaluate.
      context.observe(model);
      // One entry per evaluation, holding the value the body saw: an evaluation before the store
      // would record 0 again instead of 5.
      seen->push_back(model->value());
      return Text(std::to_string(model->value()));
    }
  };
  // Building the harness already evaluates the view once, which accounts for the first 0 in
  // `seen`.
  GraphHarness harness(Observer{model, &seen});
  model->setValue(5);
  EXPECT_EQ(seen, std::vector<int>{0});  // will-change only marks the view
  EXPECT_TRUE(harness.graph.needsUpdate());
  harness.refresh();
  EXPECT_EQ(seen, (std::vector<int>{0, 5}));
  // An unchanged graph evaluates nothing.
  harness.refresh();
  EXPECT_EQ(seen.size(), 2u);
}

struct CardStyleKey {
  using Value = std::string;
  // The value a reader gets when no ancestor sets this key, as "plain" does below.
  static Value defaultValue() { return "glass"; }
};

TEST(Environment, ValuesFlowDownAndDisabledIsAndedWithAncestors) {
  struct Reader {
    std::string name;
    bool operator==(const Reader&) const = default;
    AnyView body(ViewContext& context) const {
      const auto& env = context.environment();
      // Puts three environment values into one string, such as "glass on still", so one comparison
      // checks all of them.
      return Text(env.get<CardStyleKey>() + (env.isEnabled ? " on" : " off") +
                  (env.effectiveMotionPreference().allowsAnimations() ? " moving" : " still"))
          .accessibilityIdentifier(name);
    }
  };
  EnvironmentValues root;
  root.systemReduceMotion = true;
  // The last modifier is the outermost. For "reenabled" the chain from outside in is enabled,
  // disabled, enabled, and the combination is disabled: an inner `disabled(false)` cannot undo an
  // ancestor's `disabled(true)`.
  GraphHarness harness(VStack({AnyView(Reader{"plain"}),
                               AnyView(Reader{"styled"}).environment<CardStyleKey>("subtle"),
                               AnyView(Reader{"reenabled"}).disabled(false).disabled(true).disabled(false)}),
                       {200, 100}, root);
  EXPECT_EQ(harness.find("plain").payloadAs<TextSpec>()->text, "glass on still");
  EXPECT_EQ(harness.find("styled").payloadAs<TextSpec>()->text, "subtle on still");
  EXPECT_EQ(harness.find("reenabled").payloadAs<TextSpec>()->text, "glass off still");

  // A new environment at the root reaches the views that read it.
  harness.graph.setEnvironment({});
  harness.refresh();
  // The replacement environment has default values, so reduced motion is no longer requested and
  // "still" becomes "moving".
  EXPECT_EQ(harness.find("plain").payloadAs<TextSpec>()->text, "glass on moving");
}

TEST(Environment, FontAndColourReachTextAndTheWindowGetsTheOutermostSchemeRequest) {
  GraphHarness harness(VStack({Text("a").accessibilityIdentifier("a").preferredColorScheme(ColorScheme::light)})
                           .font(Font::system(TextStyle::title))
                           .foregroundColor(whiteColor)
                           .preferredColorScheme(ColorScheme::dark));
  const auto& text = *harness.find("a").payloadAs<TextSpec>();
  // Font and colour are set on the stack, not on the text, so finding them in the text's own
  // payload shows they were inherited.
  EXPECT_EQ(text.font, Font::system(TextStyle::title));
  EXPECT_EQ(text.color, whiteColor);
  // The text asks for light and the stack around it for dark. The outer request wins.
  EXPECT_EQ(harness.graph.preferredColorScheme(), ColorScheme::dark);
}

struct Tracked {
  Tracked(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  // Without copies, each object writes its destruction line exactly once.
  Tracked(const Tracked&) = delete;
  ~Tracked() { log->push_back("destroy " + name); }
  // Not owned. The log has to outlive every state that holds this object, which is why the test
  // declares it before the harness.
  std::vector<std::string>* log;
  std::string name;
};

struct Child {
  std::vector<std::string>* log;
  bool operator==(const Child&) const = default;
  AnyView body(ViewContext& context) const {
    // The returned handle is dropped, so the state kept for the view is what holds the object. Its
    // destruction line therefore marks the moment that state is released.
    context.state(std::make_shared<Tracked>(log, "child state"));
    auto* out = log;
    return Text("child").onAppear([out] { out->push_back("appear child"); }).onDisappear([out] {
      out->push_back("disappear child");
    });
  }
};

TEST(Lifecycle, AppearInTreeOrderAndDisappearBeforeTheStateIsDestroyed) {
  std::vector<std::string> log;
  struct Parent {
    bool show;
    std::vector<std::string>* log;
    bool operator==(const Parent&) const = default;
    AnyView body() const {
      auto* out = log;
      return VStack({If(show, AnyView(Child{log}))}).onAppear([out] { out->push_back("appear parent"); });
    }
  };
  // Building the harness already delivers the appear calls, without a separate refresh.
  GraphHarness harness(Parent{true, &log});
  EXPECT_EQ(log, (std::vector<std::string>{"appear parent", "appear child"}));
  log.clear();
  harness.graph.setRoot(Parent{false, &log});
  harness.refresh();
  // The disappear handler runs while the view's state still exists. In the reverse order, a
  // handler that used its state would find it already destroyed.
  EXPECT_EQ(log, (std::vector<std::string>{"disappear child", "destroy child state"}));
}

TEST(Tasks, ATaskRunsWhileItsViewLivesAndRestartsWhenItsKeyChanges) {
  std::vector<std::string> log;
  struct Loader {
    int key;
    std::vector<std::string>* log;
    bool operator==(const Loader&) const = default;
    AnyView body() const {
      auto* out = log;
      const int k = key;
      // The pointer and the key are captured by value, but captures of a coroutine lambda live in
      // the closure, not in the coroutine frame. The closure must therefore stay alive while the
      // task is suspended in its sleep.
      return Text("loading").task(key, [out, k]() -> platform::async::Task<void> {
        out->push_back("start " + std::to_string(k));
        bool cancelled = false;
        try {
          // Far longer than the test should take, so the task is still suspended here when the key
          // changes or the view goes, and cancellation arrives as an exception from this wait.
          co_await platform::async::sleepFor(std::chrono::seconds(10));
        } catch (const platform::async::CancellationError&) {
          cancelled = true;
        }
        // Reached on both paths, so the log tells a cancelled run from one that slept to the end.
        out->push_back((cancelled ? "cancelled " : "done ") + std::to_string(k));
      });
    }
  };
  struct Host {
    std::optional<int> key;
    std::vector<std::string>* log;
    bool operator==(const Host&) const = default;
    // Without a key there is no loader in the tree, which is how the test removes the view that
    // owns the task.
    AnyView body() const { return key ? AnyView(Loader{*key, log}) : EmptyView(); }
  };
  GraphHarness harness(Host{1, &log});
  // Lets the task run up to its sleep, so "start 1" is in the log before the next root is set.
  harness.main.runUntilIdle();
  EXPECT_EQ(log, std::vector<std::string>{"start 1"});

  harness.graph.setRoot(Host{1, &log});  // same key: nothing happens
  harness.refresh();
  harness.graph.setRoot(Host{2, &log});
  harness.refresh();
  harness.main.runUntilIdle();
  // One "start 1" shows that the equal root did not restart the task. The old task records its
  // cancellation before the new one starts.
  EXPECT_EQ(log, (std::vector<std::string>{"start 1", "cancelled 1", "start 2"}));

  harness.graph.setRoot(Host{std::nullopt, &log});
  harness.refresh();
  harness.main.runUntilIdle();
  // Removing the view cancels its task too, without starting another.
  EXPECT_EQ(log.back(), "cancelled 2");
}

TEST(Lifecycle, OnChangeRunsWhenTheValueChangesOnly) {
  int changes = 0;
  struct Watch {
    int value;
    int* changes;
    bool operator==(const Watch&) const = default;
    AnyView body() const {
      auto* out = changes;
      return Text("w").onChange(value, [out] { ++*out; });
    }
  };
  GraphHarness harness(Watch{1, &changes});
  harness.graph.setRoot(Watch{1, &changes});
  harness.refresh();
  // Neither the first appearance with 1 nor a second root with the same 1 counts as a change.
  EXPECT_EQ(changes, 0);
  harness.graph.setRoot(Watch{2, &changes});
  harness.refresh();
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace kivo::ui_core

namespace kivo::ui_core {
namespace {

TEST(State, RowsOfForEachKeepTheirStateByIdWhenTheyMove) {
  struct Rows {
    std::vector<std::string> names;
    bool operator==(const Rows&) const = default;
    AnyView body() const {
      // The name serves as the row's id, so names must be unique within the list for each row to
      // have its own state.
      return VStack({ForEach(names, [](const std::string& n) { return n; }, [](const std::string& n) { return Counter{n}; })});
    }
  };
  GraphHarness harness(Rows{{"a", "b", "c"}});
  harness.click("b");
  harness.refresh();
  // Drops "a" and moves "c" from last to first, so positions and ids no longer agree with the
  // first list.
  harness.graph.setRoot(Rows{{"c", "b"}});
  harness.refresh();
  EXPECT_EQ(textIn(harness, "b"), "b:1");
  EXPECT_EQ(textIn(harness, "c"), "c:0");
  EXPECT_EQ(harness.graph.findByIdentifier("a"), nullptr);
  // A smaller y is higher up, so the rows follow the new order of the names while their state
  // follows the ids.
  EXPECT_LT(harness.frame("c").y, harness.frame("b").y);
}

TEST(HostedViews, MadeOnceUpdatedAfterEachEvaluationDismantledWhenGone) {
  struct Description final : NativeViewDescription {
    std::string kind() const override { return "split"; }
    // The coordinator is passed around without a type. The host below casts it back to int, so the
    // two must agree, and 42 shows that this very object arrived.
    std::shared_ptr<void> makeCoordinator() const override { return std::make_shared<int>(42); }
    Size idealSize() const override { return {100, 50}; }
  };
  struct Host final : NativeViewHost {
    std::vector<std::string> calls;
    void make(NodeID, const NativeViewDescription& d, const std::shared_ptr<void>& c) override {
      calls.push_back("make " + d.kind() + " " + std::to_string(*std::static_pointer_cast<int>(c)));
    }
    void update(NodeID, const NativeViewDescription&, const std::shared_ptr<void>&) override { calls.push_back("update"); }
    void dismantle(NodeID, const NativeViewDescription&, const std::shared_ptr<void>&) override { calls.push_back("dismantle"); }
  };
  struct Screen {
    bool shown;
    std::shared_ptr<const NativeViewDescription> description;
    bool operator==(const Screen&) const = default;
    AnyView body() const { return VStack({If(shown, HostedView(description).accessibilityIdentifier("native"))}); }
  };
  // Declared before the graph, which is given a plain pointer to it, so the host is still there
  // when the graph is destroyed.
  Host host;
  auto description = std::make_shared<Description>();
  ViewGraph graph(AnyView(Screen{true, description}));
  // Set before the first layout, so the host is in place when the native view is first made.
  graph.setNativeViewHost(&host);
  graph.layout({300, 200});
  // The view takes the whole 300 by 200 offered, not its ideal size of 100 by 50.
  EXPECT_EQ(graph.findByIdentifier("native")->frame().size(), (Size{300, 200}));
  graph.setRoot(Screen{false, description});
  graph.update();
  // Exactly one update: it follows the make, and the evaluation that removes the view adds only
  // the dismantle.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"make split 42", "update", "dismantle"}));
}

}  // namespace
}  // namespace kivo::ui_core
