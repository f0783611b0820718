// The selector's views over the real selector model and box, laid out without a display: the bar
// button and its popover, the provider list with its scopes, search and relay group, the model
// list with its filters and the download confirmation, and the user models editor over a real
// user-editable provider.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KitLLM/Service/VendorAPIService.hpp"
#include "KitUserModels/UserModelEditableProvider.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "PluginModelSelector/ActionBarButton.hpp"
#include "PluginModelSelector/ConfirmationDialog.hpp"
#include "PluginModelSelector/ModelListView.hpp"
#include "PluginModelSelector/ModelSelectorViewModel.hpp"
#include "PluginModelSelector/PopoverContent.hpp"
#include "PluginModelSelector/ProviderListView.hpp"
#include "PluginModelSelector/UserModelsEditorView.hpp"
#include "SelectorTestSupport.hpp"

using namespace kivo::plugin_model_selector;
using namespace selector_test;
using kivo::kit_llm::LLMModelDownloadStatus;
using kivo::ui_core::AnyView;
using kivo::ui_core::Node;
using kivo::ui_core::PresentedSurface;
using kivo::ui_core::ViewGraph;
using kivo::ui_core::testing::collectNodes;
using kivo::ui_core::testing::countSymbolsNamed;
using kivo::ui_core::testing::textsBelow;
using Strings = std::vector<std::string>;

namespace {

// One view laid out in a large window, with clicks at the middle of a node.
struct Drawn {
  // The default height is generous because rows below the visible part of a scrolling list are not
  // built, and a search for them would find nothing.
  explicit Drawn(AnyView view, kivo::ui_core::Size size = {780, 2000}) : graph(std::move(view)), size(size) {
    refresh();
  }
  void refresh() {
    // The order matters: the update brings the nodes in line with the changed state, and the
    // layout then gives them the frames that the clicks are aimed at.
    graph.update();
    graph.layout(size);
  }
  const Node* find(const std::string& identifier) const { return graph.findByIdentifier(identifier); }
  bool shows(const std::string& identifier) const { return find(identifier) != nullptr; }
  void click(const Node& node) {
    // Taken before the press, so that both events go to the same point even if the press changes
    // the tree. The node itself need not be clickable: a click on a button's text lands in the
    // button around it.
    const auto frame = node.frame();
    graph.pointerPressed({frame.midX(), frame.midY()});
    graph.pointerReleased({frame.midX(), frame.midY()});
    refresh();
  }
  void click(const std::string& identifier) {
    const Node* node = find(identifier);
    // A failed ASSERT leaves only this helper, and the test goes on after the call. Here it keeps
    // a missing node from being dereferenced.
    ASSERT_TRUE(node) << identifier;
    click(*node);
  }
  // The first text node that shows `text` (with `last`, the last one).
  const Node* text(const std::string& text, bool last = false) const {
    const Node* found = nullptr;
    collectNodes(graph.root(), [&](const Node& node) {
      const auto* spec = node.payloadAs<kivo::ui_core::TextSpec>();
      // The whole text has to match, so "Relay" does not find "Relay One". Without `last` the
      // first match is kept; with it, later matches overwrite earlier ones, which picks a button
      // whose label repeats the title above it.
      if ((!found || last) && spec && spec->text == text) found = &node;
    });
    return found;
  }
  // The accessibility element with the identifier, as a screen reader would get it now.
  std::optional<kivo::ui_core::AccessibilityElement> element(const std::string& id) const {
    // A std::function, because a lambda has no name of its own to call itself by. The search goes
    // depth first and returns a copy of the element, so the result does not depend on the tree it
    // was found in.
    const std::function<std::optional<kivo::ui_core::AccessibilityElement>(const kivo::ui_core::AccessibilityElement&)>
        find =
            [&](const kivo::ui_core::AccessibilityElement& node) -> std::optional<kivo::ui_core::AccessibilityElement> {
      if (node.identifier == id) return node;
      for (const auto& child : node.children)
        if (auto found = find(child)) return found;
      return std::nullopt;
    };
    return find(graph.accessibilityTree());
  }
  // Types into the field whose prompt is `prompt`, as the back end's editor does.
  void type(const std::string& prompt, const std::string& value) {
    const Node* field = nullptr;
    collectNodes(graph.root(), [&](const Node& node) {
      const auto* spec = node.payloadAs<kivo::ui_core::TextFieldSpec>();
      if (!field && spec && spec->prompt == prompt) field = &node;
    });
    ASSERT_TRUE(field) << prompt;
    // Sets the field's whole text instead of appending to it: "zeta" after "RELAY" searches for
    // "zeta" alone, and an empty value clears the field.
    graph.setText(field->id, value);
    refresh();
  }
  bool hasField(const std::string& prompt) const {
    bool found = false;
    collectNodes(graph.root(), [&](const Node& node) {
      const auto* spec = node.payloadAs<kivo::ui_core::TextFieldSpec>();
      found = found || (spec && spec->prompt == prompt);
    });
    return found;
  }
  // The identifiers below the root that begin with `prefix`, in tree order, without those with
  // one of `except` in them.
  Strings identifiers(const std::string& prefix, const std::string& except = "\x01") const {
    // Gives back what follows the prefix: "kivo.model-selector.provider.acme" becomes "acme", and
    // with ".count" excluded the label inside the row is skipped. The default for `except` is a
    // control character that the identifiers do not contain; an empty default would be found in
    // each of them and exclude them all.
    Strings out;
    collectNodes(graph.root(), [&](const Node& node) {
      const auto& id = node.accessibility.identifier;
      if (id && id->starts_with(prefix) && id->find(except) == std::string::npos &&
          (out.empty() || out.back() != id->substr(prefix.size())))
        out.push_back(id->substr(prefix.size()));
    });
    return out;
  }
  std::vector<PresentedSurface> surfaces() const { return graph.presentedSurfaces(); }

  ViewGraph graph;
  kivo::ui_core::Size size;
};

// Views and model share the fixture's manager, so a test can change a provider underneath and then
// check what is drawn.
class ModelSelectorViewsTest : public SelectorTest {
 protected:
  std::shared_ptr<ModelSelectorViewModel> selector() {
    box = LLMProviderManagerBox::make(manager, adapter(conversations));
    return ModelSelectorViewModel::make(box, usage, toasts);
  }
  void settle(Drawn& drawn) {
    // The queued work runs first, so that refreshes and notices have reached the model before the
    // views are drawn again. The other way round, the drawing would show the state from before.
    main.runUntilIdle();
    drawn.refresh();
  }

  std::shared_ptr<ProviderUsageStore> usage = std::make_shared<ProviderUsageStore>(std::nullopt);
  std::shared_ptr<LLMProviderManagerBox> box;
};

}  // namespace

TEST_F(ModelSelectorViewsTest, TheButtonNamesTheModelAndItsClicksOpenAndCloseThePopover) {
  // Without any provider the button asks for one.
  auto emptyManager = std::make_shared<kivo::plugin_llm_manager::CustomLLMManager>();
  auto none = ModelSelectorViewModel::make(LLMProviderManagerBox::make(emptyManager), usage, toasts);
  Drawn empty(AnyView(ActionBarButton{none}), {300, 40});
  // The only text on the button is the prompt, and the symbols show the closed state: the chevron
  // points down until the popover opens.
  EXPECT_EQ(textsBelow(empty.graph.root()), Strings{"Select Provider"});
  EXPECT_EQ(countSymbolsNamed(empty.graph.root(), "globe"), 1);
  EXPECT_EQ(countSymbolsNamed(empty.graph.root(), "chevron.down"), 1);

  auto model = selector();
  // Selected through the manager and not through the selector model, so the title on the button
  // also shows that the model follows the manager.
  manager->select("zeta", "z1", kivo::provider_llm_manager::ModelSelectionReason::userSelected);
  Drawn drawn(AnyView(ActionBarButton{model}), {300, 40});
  EXPECT_EQ(textsBelow(drawn.graph.root()), Strings{"zeta cloud · z1"});
  const auto button = drawn.element("kivo.model-selector.button");
  ASSERT_TRUE(button);
  // The label for accessibility is constant and does not name the model, unlike the visible text.
  EXPECT_EQ(button->label, "Select Model");
  EXPECT_EQ(button->role, kivo::ui_core::AccessibilityRole::button);

  drawn.click("kivo.model-selector.button");
  auto open = drawn.surfaces();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].kind, PresentedSurface::Kind::popover);
  EXPECT_EQ(open[0].arrowEdge, kivo::ui_core::Edge::top);
  const auto* content = open[0].content.as<PopoverContent>();
  ASSERT_TRUE(content);
  // The same object, not an equal one: what is chosen in the popover has to reach the button
  // through the shared model.
  EXPECT_EQ(content->viewModel, model);
  EXPECT_EQ(countSymbolsNamed(drawn.graph.root(), "chevron.up"), 1);

  // The popover's own binding closes it (a choice); a second click on the button does as well.
  content->isPresented.set(false);
  // Setting the binding is not a click, so the redraw that `click` does by itself has to be asked
  // for here.
  drawn.refresh();
  EXPECT_TRUE(drawn.surfaces().empty());
  EXPECT_EQ(countSymbolsNamed(drawn.graph.root(), "chevron.down"), 1);
  drawn.click("kivo.model-selector.button");
  drawn.click("kivo.model-selector.button");
  EXPECT_TRUE(drawn.surfaces().empty());
  drawn.click("kivo.model-selector.button");
  // `at(0)` throws when the click before opened nothing, so the check below cannot pass merely
  // because the popover was closed all along.
  drawn.surfaces().at(0).dismiss();  // a click elsewhere
  drawn.refresh();
  EXPECT_TRUE(drawn.surfaces().empty());
}

TEST_F(ModelSelectorViewsTest, ThePopoverIsFixedInSizeAndAChoiceClosesIt) {
  auto model = selector();
  bool presented = true;
  // Stands in for the button's state: the popover closes itself by writing false through the
  // binding, and the test reads the result in `presented`.
  kivo::ui_core::Binding<bool> binding([&] { return presented; }, [&](bool value) { presented = value; });
  // Larger than the popover in both directions, so that 780 by 600 is shown to be the popover's
  // own size and not the window's.
  Drawn drawn(AnyView(PopoverContent{model, binding}), {1000, 800});
  const Node* popover = drawn.find("kivo.model-selector.popover");
  ASSERT_TRUE(popover);
  EXPECT_EQ(popover->frame().size(), (kivo::ui_core::Size{780, 600}));

  // However many models a provider lists, the popover keeps its size and the list scrolls in it.
  Strings many;
  for (int i = 0; i < 60; ++i) many.push_back("bulk-" + std::to_string(i));
  manager->registerProvider(std::make_shared<scripted_llm::ScriptedProvider>("bulk", "Bulk", many));
  model->setSelectedProviderID("bulk");
  drawn.refresh();
  const auto bounds = drawn.find("kivo.model-selector.popover")->frame();
  EXPECT_EQ(bounds.size(), (kivo::ui_core::Size{780, 600}));
  // Sorted as text, "bulk-9" comes after "bulk-10" and "bulk-59" and is the last of the sixty
  // rows, while "bulk-0" is the first.
  EXPECT_EQ(drawn.find("kivo.model-selector.model.bulk-9"), nullptr) << "the last rows are below the fold, not built";
  EXPECT_LE(drawn.find("kivo.model-selector.model.bulk-0")->frame().maxY(), bounds.maxY());

  // Browsing a provider keeps it open; a model of a cloud provider switches and closes it.
  drawn.click("kivo.model-selector.provider.acme");
  EXPECT_TRUE(presented);
  drawn.click("kivo.model-selector.model.m2");
  EXPECT_FALSE(presented);
  EXPECT_EQ(model->currentSelectionTitle(), "Acme · m2");
  EXPECT_EQ(toasts->shown.back(),
            (RecordedToast{"Switched to", "Acme · m2", kivo::provider_toast::KivoToastStyle::success}));
}

TEST_F(ModelSelectorViewsTest, TheProviderListShowsTheScopeSearchedWithTheRelaysLast) {
  manager->registerProvider(std::make_shared<RelayProvider>());
  auto model = selector();
  model->setSelectedProviderID("acme");
  Drawn drawn(AnyView(ProviderListView{model}), {300, 900});
  settle(drawn);
  const std::string provider = "kivo.model-selector.provider.";
  EXPECT_EQ(model->selectedScope(), ProviderScope::cloud);  // nothing used yet: the browsed provider's kind
  // By name alone "Relay One" would come before "zeta cloud". It stands last because relays form a
  // group of their own below the services.
  EXPECT_EQ(drawn.identifiers(provider, ".count"), (Strings{"acme", "zeta", "relay-one"}));
  // The identifiers do not cover the group's header, so its place is checked by height: the last
  // service, then the header "Relay", then the relay's row.
  EXPECT_LT(drawn.text("zeta cloud")->frame().minY(), drawn.text("Relay")->frame().minY());
  EXPECT_LT(drawn.text("Relay")->frame().minY(), drawn.text("Relay One")->frame().minY());
  EXPECT_EQ(textsBelow(*drawn.find(provider + "acme.count")), Strings{"2 models"});
  EXPECT_EQ(countSymbolsNamed(*drawn.find(provider + "acme"), "cloud"), 1);

  // The search filters the groups: a relay alone keeps its header, a service alone loses it.
  drawn.type("Search providers", "RELAY");
  EXPECT_EQ(drawn.identifiers(provider, ".count"), Strings{"relay-one"});
  EXPECT_TRUE(drawn.text("Relay"));
  drawn.type("Search providers", "zeta");
  EXPECT_EQ(drawn.identifiers(provider, ".count"), Strings{"zeta"});
  EXPECT_FALSE(drawn.text("Relay"));
  drawn.type("Search providers", "");

  // A provider that can reload its list offers it in the row's context menu, the others offer nothing.
  zeta->refreshable = true;
  // Setting the flag on the provider announces nothing by itself. The notice makes the list take
  // in the provider's new state before the menus are read.
  manager->notifyModelsRefreshed("zeta");
  settle(drawn);
  const auto menuAt = [&](const std::string& id) {
    // The frame is read at each call, since the rows can move between layouts. No menu and an
    // empty menu are treated alike, as both offer nothing.
    const auto frame = drawn.find(provider + id)->frame();
    return drawn.graph.contextMenu({frame.midX(), frame.midY()}).value_or(std::vector<kivo::ui_core::MenuItem>{});
  };
  EXPECT_TRUE(menuAt("acme").empty());
  const auto menu = menuAt("zeta");
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].title, "Refresh Models");
  // The action only starts the refresh, which goes on in the main queue, so the count is checked
  // after the queue has run.
  menu[0].action();
  main.runUntilIdle();
  EXPECT_EQ(zeta->refreshes, 1);

  // A row click browses its provider; the scope picker moves the browsed provider into its scope.
  drawn.click(provider + "zeta");
  EXPECT_EQ(model->selectedProviderID(), "zeta");
  drawn.click("kivo.model-selector.scope.local");
  // "zeta" does not belong to the local scope. After the scope has changed, the browsed provider
  // follows to the first one listed there.
  settle(drawn);
  EXPECT_EQ(model->selectedScope(), ProviderScope::local);
  EXPECT_EQ(model->selectedProviderID(), "local");
  EXPECT_EQ(drawn.identifiers(provider, ".count"), Strings{"local"});
  EXPECT_EQ(countSymbolsNamed(*drawn.find(provider + "local"), "cpu"), 1);

  // Nothing used: the frequent scope explains itself and browses nothing.
  drawn.click("kivo.model-selector.scope.frequent");
  settle(drawn);
  // "zeta" has been browsed and refreshed by now, and the frequent scope is still empty: neither
  // counts as a use, only a switch to a model does.
  EXPECT_TRUE(drawn.text("No frequent providers yet"));
  EXPECT_EQ(model->selectedProviderID(), std::nullopt);
  // A switch counts a use: the provider shows there, checked as the one in use.
  model->selectModel("zeta", "z1");
  settle(drawn);
  EXPECT_EQ(drawn.identifiers(provider, ".count"), Strings{"zeta"});
  EXPECT_EQ(countSymbolsNamed(*drawn.find(provider + "zeta"), "checkmark.circle.fill"), 1);

  auto emptyManager = std::make_shared<kivo::plugin_llm_manager::CustomLLMManager>();
  Drawn nothing(
      AnyView(ProviderListView{ModelSelectorViewModel::make(LLMProviderManagerBox::make(emptyManager), usage, toasts)}),
      {300, 600});
  // The usage store already holds the use of "zeta" from above, but a recorded use lists nothing
  // when the manager has no such provider.
  EXPECT_TRUE(nothing.text("No providers available"));
}

TEST_F(ModelSelectorViewsTest, TheModelListFiltersByCategoryAndSearchesOnlyLongLists) {
  Strings many;
  for (int i = 8; i >= 1; --i) many.push_back("model-" + std::to_string(i));
  many.push_back("whisper-tts");
  manager->registerProvider(std::make_shared<scripted_llm::ScriptedProvider>("many", "Many", many));
  auto model = selector();
  model->setSelectedProviderID("acme");
  // The callback for a choice can stay empty, because no model row is clicked in this test.
  Drawn drawn(AnyView(ModelListView{model, {}}), {480, 1200});
  const std::string row = "kivo.model-selector.model.";
  // Two models that can neither be refreshed nor edited: no search row.
  EXPECT_EQ(drawn.identifiers(row), (Strings{"m1", "m2"}));
  EXPECT_FALSE(drawn.hasField("Search models"));
  EXPECT_FALSE(drawn.shows("kivo.model-selector.refresh"));
  acme->refreshable = true;
  manager->notifyModelsRefreshed("acme");
  settle(drawn);
  EXPECT_FALSE(drawn.hasField("Search models"));
  // The refresh button depends on the provider being able to refresh, the search field on the
  // length of the list. Two models are too few for the field, so the button appears without it.
  EXPECT_TRUE(drawn.shows("kivo.model-selector.refresh"));
  EXPECT_FALSE(drawn.shows("kivo.model-selector.edit-models"));
  // The refresh reloads the browsed provider's list and says so.
  acme->refreshedModels = {"m3"};
  drawn.click("kivo.model-selector.refresh");
  settle(drawn);
  EXPECT_EQ(acme->refreshes, 1);
  // The scripted refresh adds "m3" to the models the provider already had, so the earlier rows
  // have to remain.
  EXPECT_EQ(drawn.identifiers(row), (Strings{"m1", "m2", "m3"}));
  EXPECT_EQ(toasts->shown.back(), (RecordedToast{"Models refreshed", "Acme", kivo::provider_toast::KivoToastStyle::success}));

  model->setSelectedProviderID("many");
  settle(drawn);
  ASSERT_TRUE(drawn.hasField("Search models"));
  EXPECT_EQ(drawn.identifiers(row).size(), 9u);
  drawn.type("Search models", "TTS");
  EXPECT_EQ(drawn.identifiers(row), Strings{"whisper-tts"});
  // Cleared first, so that the audio category alone is what leaves "whisper-tts" in the list
  // below.
  drawn.type("Search models", "");
  drawn.click("kivo.model-selector.category.audio");
  EXPECT_EQ(model->selectedCategory(), ModelCategory::audio);
  EXPECT_EQ(drawn.identifiers(row), Strings{"whisper-tts"});
  EXPECT_TRUE(drawn.element("kivo.model-selector.category.audio")->isSelected);
  EXPECT_FALSE(drawn.element("kivo.model-selector.category.all")->isSelected);
  drawn.click("kivo.model-selector.category.image");
  EXPECT_TRUE(drawn.identifiers(row).empty());  // no model of the category: an empty list, the chip chosen
  EXPECT_TRUE(drawn.element("kivo.model-selector.category.image")->isSelected);

  model->setSelectedProviderID(std::nullopt);
  settle(drawn);
  ASSERT_TRUE(drawn.text("Select a provider"));
  // The view is laid out 1200 high, so its middle is at 600; the text may be up to 40 away from
  // it.
  EXPECT_NEAR(drawn.text("Select a provider")->frame().midY(), 600, 40) << "centred in the free height";
  EXPECT_TRUE(drawn.identifiers(row).empty());
}

TEST_F(ModelSelectorViewsTest, AModelThatIsNotOnDiskIsDownloadedOnlyAfterTheConfirmation) {
  auto state = scripted_llm::stateOf(LLMModelDownloadStatus::idle());
  state.downloadedModelIDs = {"q8"};
  // Published before the selector is made, so the model has to pick up the provider's current
  // state when it starts and cannot wait for the next change.
  local->publish(state);
  auto model = selector();
  model->setSelectedProviderID("local");
  // Collects the calls of the view's callback. An entry may appear only once a switch goes ahead,
  // not when the confirmation opens.
  std::vector<std::pair<std::string, std::string>> chosen;
  Drawn drawn(AnyView(ModelListView{model, [&](const std::string& provider,
                                               const std::string& id) { chosen.emplace_back(provider, id); }}),
              {480, 800});
  EXPECT_TRUE(drawn.text("Not downloaded"));
  EXPECT_TRUE(drawn.text("Downloaded"));

  // The dialog of the pending download, drawn on its own as its sheet shows it.
  const auto answer = [&](const std::string& button) {
    const auto sheets = drawn.surfaces();
    // Exactly one sheet is expected. A failed ASSERT leaves only this lambda, and the steps after
    // the call still run.
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].kind, PresentedSurface::Kind::sheet);
    const auto* dialog = sheets[0].content.as<ConfirmationDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title, "Download this model?");
    EXPECT_EQ(dialog->message, "q4 isn't downloaded yet.");
    // The dialog gets a graph of its own, but its buttons act on the shared model. The model list
    // is therefore drawn again afterwards, so that its sheet can disappear.
    Drawn shown(sheets[0].content, {400, 300});
    const Node* pressed = shown.text(button);
    ASSERT_TRUE(pressed) << button;
    shown.click(*pressed);
    drawn.refresh();
  };

  drawn.click("kivo.model-selector.model.q4");
  EXPECT_TRUE(chosen.empty());
  answer("Cancel");
  EXPECT_TRUE(drawn.surfaces().empty());
  // Cancelling leaves nothing behind: no pending choice, no callback, no download and no change of
  // the selected model.
  EXPECT_FALSE(model->pendingDownloadSelection());
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(local->calls.empty());
  EXPECT_NE(model->currentSelectionTitle(), "Local · q4");

  // The same row again: the earlier cancel is not remembered, and the question comes up anew.
  drawn.click("kivo.model-selector.model.q4");
  answer("Download and Switch");
  // The confirmed download waits in the main queue; before this the provider has not necessarily
  // been called.
  main.runUntilIdle();
  EXPECT_TRUE(drawn.surfaces().empty());
  EXPECT_EQ(model->currentSelectionTitle(), "Local · q4");
  EXPECT_EQ(local->calls, Strings{"download q4"});
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], (std::pair<std::string, std::string>{"local", "q4"}));

  // A model on disk switches at once.
  drawn.click("kivo.model-selector.model.q8");
  EXPECT_TRUE(drawn.surfaces().empty());
  // The second entry comes straight from the click, without a dialog in between, because "q8" is
  // among the downloaded ids.
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(model->currentSelectionTitle(), "Local · q8");
}

TEST_F(ModelSelectorViewsTest, TheEditorAddsDeletesAndResetsTheProvidersOwnModels) {
  const auto builtIn = [](const char* id) { return scripted_llm::modelInfo(id); };
  kivo::kit_llm::LLMProviderInfo info("editable", "Editable 编辑", "", "beta",
                                      {builtIn("beta"), builtIn("Alpha"), builtIn("gamma")}, false, std::nullopt,
                                      std::nullopt, kivo::kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
  auto editable = std::make_shared<kivo::kit_user_models::UserModelEditableProvider>(
      std::move(info), std::make_shared<kivo::kit_llm::VendorAPIService>(), "custom-models.json");
  // Set before the first edit, so that the user's models are kept under the test's own directory.
  editable->configureUserModelsDirectory(directory / "editable");
  manager->registerProvider(editable);
  auto model = selector();
  model->setSelectedProviderID("editable");

  // The model list offers the editor and opens it in a sheet for the browsed provider.
  Drawn list(AnyView(ModelListView{model, {}}), {480, 800});
  list.click("kivo.model-selector.edit-models");
  ASSERT_EQ(list.surfaces().size(), 1u);
  const auto* sheet = list.surfaces()[0].content.as<UserModelsEditorView>();
  ASSERT_TRUE(sheet);
  // The sheet is tied to the provider that was browsed when the button was clicked.
  EXPECT_EQ(sheet->providerID, "editable");

  bool dismissed = false;
  // Drawn apart from the model list, with a callback of its own, so that the test can see the
  // "Done" button ask for dismissal.
  Drawn editor(AnyView(UserModelsEditorView{model, "editable", [&] { dismissed = true; }}), {480, 520});
  const std::string rowID = "kivo.model-selector.user-models.row.";
  EXPECT_TRUE(editor.text("Editable 编辑"));
  EXPECT_EQ(editor.identifiers(rowID), (Strings{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(countSymbolsNamed(editor.graph.root(), "shippingbox"), 3);
  // Both buttons start disabled: there are no user models to reset, and the form has no model id
  // to add.
  EXPECT_FALSE(editor.element("kivo.model-selector.user-models.reset")->isEnabled);
  EXPECT_FALSE(editor.element("kivo.model-selector.user-models.add")->isEnabled);

  editor.type("Model ID", "  my-model  ");
  editor.type("Context Window", "32000");
  editor.click("kivo.model-selector.user-models.add");
  settle(editor);
  ASSERT_EQ(editable->userModels().size(), 1u);
  const auto saved = editable->userModels()[0];
  EXPECT_EQ(saved.id, "my-model");
  // The display name was left blank, so the id takes its place, without the spaces typed around
  // it. Tools on and vision off are what the untouched form starts with.
  EXPECT_EQ(saved.displayName, "my-model");
  EXPECT_EQ(saved.contextWindowSize, 32000);
  EXPECT_TRUE(saved.supportsTools);
  EXPECT_FALSE(saved.supportsVision);
  EXPECT_EQ(toasts->shown.back(),
            (RecordedToast{"Model added", "my-model", kivo::provider_toast::KivoToastStyle::success}));
  // The list comes back through the manager's notice; the form is empty again.
  EXPECT_EQ(editor.identifiers(rowID), (Strings{"Alpha", "beta", "gamma", "my-model"}));
  // Name, id and context window: the first two are equal because no name was given, and 32000 is
  // shown in thousands as "32K".
  EXPECT_EQ(textsBelow(*editor.find(rowID + "my-model")), (Strings{"my-model", "my-model", "32K"}));
  EXPECT_EQ(countSymbolsNamed(*editor.find(rowID + "my-model"), "person.crop.circle"), 1);
  EXPECT_TRUE(editor.element("kivo.model-selector.user-models.reset")->isEnabled);
  EXPECT_FALSE(editor.element("kivo.model-selector.user-models.add")->isEnabled);
  // The model keeps the provider's order, with the user's model at the end. The sorting by name
  // seen in the rows belongs to the editor.
  EXPECT_TRUE(model->modelIDs("editable") == (Strings{"beta", "Alpha", "gamma", "my-model"}));

  // Deleting a user model needs no confirmation.
  editor.click("kivo.model-selector.user-models.delete.my-model");
  settle(editor);
  EXPECT_TRUE(editable->userModelIDs().empty());
  EXPECT_FALSE(editor.shows(rowID + "my-model"));

  // Overriding a built-in model marks its row; the reset asks, then takes the user's models away.
  editor.type("Model ID", "beta");
  editor.type("Display Name", "Beta 测试版");
  editor.click("kivo.model-selector.user-models.add");
  settle(editor);
  // The row is still found under "beta" although the display name is now different, because its
  // identifier is built from the model's id.
  EXPECT_EQ(countSymbolsNamed(*editor.find(rowID + "beta"), "person.crop.circle"), 1);
  editor.click("kivo.model-selector.user-models.reset");
  const auto confirmations = editor.surfaces();
  ASSERT_EQ(confirmations.size(), 1u);
  Drawn confirmation(confirmations[0].content, {400, 300});
  confirmation.click(*confirmation.text("Reset to Default", true));  // the button, not the title
  settle(editor);
  EXPECT_TRUE(editor.surfaces().empty());
  EXPECT_TRUE(editable->userModelIDs().empty());
  EXPECT_EQ(toasts->shown.back().title, "Models reset");
  // The built-in "beta" is back as a row without the user's mark; the reset takes away the
  // override, not the model.
  EXPECT_EQ(countSymbolsNamed(editor.graph.root(), "person.crop.circle"), 0);

  editor.click(*editor.text("Done"));
  EXPECT_TRUE(dismissed);
}

TEST(UserModelForm, ReadsTheContextWindowAsAWholeNumberAndLabelsItInThousands) {
  // An optional sign followed by digits only is accepted. Decimals, suffixes, exponents, inner
  // spaces and a lone sign give no value, and neither does a number too large for 64 bits: twenty
  // nines exceed 9223372036854775807 and are refused, not cut to the maximum.
  const std::pair<const char*, std::optional<std::int64_t>> numbers[] = {
      {"+8192", 8192},         {"-4", -4},
      {"32000", 32000},        {"8192.5", std::nullopt},
      {"8k", std::nullopt},    {"1e5", std::nullopt},
      {"", std::nullopt},      {"+", std::nullopt},
      {"1 000", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& [text, expected] : numbers) EXPECT_EQ(wholeNumber(text), expected) << text;

  // The values are given by position: id, display name, context window, then vision and tools. The
  // two flags differ, so mixing them up would show in the record. An id of only a space and a line
  // break counts as empty.
  UserModelForm form{" \n", "", "", true, false};
  EXPECT_FALSE(form.canAddModel());
  form.modelID = "  my-model  ";
  // The spaces around the number do not matter to the form, while a space between digits makes
  // `wholeNumber` refuse the text.
  form.contextWindow = " 32000 ";
  const auto record = form.record();
  EXPECT_EQ(record.id, "my-model");
  EXPECT_EQ(record.displayName, "my-model");
  EXPECT_EQ(record.contextWindowSize, 32000);
  // Streaming and the retired mark are not given to the form; the record fills them in with true
  // and false.
  EXPECT_TRUE(record.supportsStreaming);
  EXPECT_TRUE(record.supportsVision);
  EXPECT_FALSE(record.supportsTools);
  EXPECT_FALSE(record.isRetired);
}
