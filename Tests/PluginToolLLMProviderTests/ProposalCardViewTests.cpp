// The proposal card as a node tree over the real store and key chain: models added and removed
// through the card enable and disable saving, the masked key is saved with the provider, a refused
// endpoint shows its reason and offers saving again.
#include <gtest/gtest.h>

#include "KivoUICoreTests/ViewScreen.hpp"
#include "PluginLLMManagerTests/UserDefinedProviderTestSupport.hpp"
#include "PluginToolLLMProvider/LLMProviderProposalCard.hpp"
#include "PluginToolLLMProvider/LLMProviderProposalViewModel.hpp"

using namespace kivo::plugin_tool_llm_provider;
using namespace kivo::ui_core;
using kivo::ui_core::testing::Screen;
using kivo::ui_core::testing::showsText;
using kivo::ui_core::testing::titled;

namespace {

// Both tests build a view model over the store and manager inherited from the fixture, show it in
// a Screen and act on nodes found by title, prompt or identifier. The tree is read after
// screen.refresh(main), which follows each step that changes the model.
class ProposalCardViewTest : public user_provider_test::ProviderStoreTest {
 protected:
  // A fresh slug gives each card its own provider id, so a configuration found under that id can
  // only come from this card's save. The model list starts empty, which leaves saving disabled
  // until a model is added.
  std::shared_ptr<LLMProviderProposalViewModel> card(std::string baseURL) {
    const LLMProviderProposal proposal{.id = "custom-" + user_provider_test::freshSlug(),
                                       .displayName = "Acme",
                                       .providerDescription = "",
                                       .baseURL = std::move(baseURL),
                                       .apiFormatRawValue = "anthropic",
                                       .defaultModel = "",
                                       .models = {},
                                       .websiteURLString = std::nullopt};
    return std::make_shared<LLMProviderProposalViewModel>(proposal, store, manager, std::nullopt, nullptr);
  }
  // This is not a pure query: it presses the button, so true means a save has been triggered.
  // False covers both a missing button and a refused press. Call it once per expected save, then
  // refresh before reading the outcome.
  bool saveEnabled(Screen& screen) {
    Node* save = titled(screen.graph.root(), "Add Provider");
    return save && screen.graph.activate(save->id);
  }
};

}  // namespace

TEST_F(ProposalCardViewTest, TheCardSavesTheProviderWithItsMaskedKey) {
  auto model = card("https://api.acme.example/v1");
  Screen screen(AnyView(LLMProviderProposalCard{model}), {520, 900});
  screen.refresh(main);
  EXPECT_TRUE(showsText(screen.graph.root(), "anthropic")) << "the format's raw name heads the card";
  EXPECT_TRUE(showsText(screen.graph.root(), "No models yet — add at least one model id."));
  // The press is refused while there are no models, so nothing is saved here and the same card can
  // go on to the real save below.
  EXPECT_FALSE(saveEnabled(screen));

  // The field and button are looked up on each call, so no Node pointer is kept across a refresh.
  // A failed ASSERT leaves only this lambda, not the test.
  auto addModel = [&](const std::string& id) {
    screen.graph.setText(screen.fieldWithPrompt("Model ID")->id, id);
    ASSERT_TRUE(screen.graph.activate(titled(screen.graph.root(), "Add")->id));
    screen.refresh(main);
  };
  addModel("claude-large");
  addModel("claude-small");
  // The identifier ends in the model id, so one row can be removed by name. The other model stays
  // and keeps saving possible.
  ASSERT_TRUE(screen.press("kivo.llm-provider.remove-model.claude-small"));
  screen.refresh(main);
  EXPECT_FALSE(screen.find("kivo.llm-provider.remove-model.claude-small"));
  ASSERT_TRUE(screen.find("kivo.llm-provider.remove-model.claude-large"));

  Node* key = screen.fieldWithPrompt("API Key");
  ASSERT_TRUE(key);
  EXPECT_TRUE(std::get<TextFieldSpec>(key->payload).secure);
  screen.graph.setText(key->id, "sk-card-secret");
  screen.refresh(main);
  EXPECT_TRUE(showsText(screen.graph.root(), "The API key is stored in the system keyring only."));
  ASSERT_TRUE(saveEnabled(screen));
  screen.refresh(main);

  EXPECT_TRUE(store->containsConfiguration(model->providerID()));
  EXPECT_EQ(storedKey(model->providerID()), "sk-card-secret");
  EXPECT_TRUE(showsText(screen.graph.root(), "Added"));
  EXPECT_TRUE(titled(screen.graph.root(), "Use This Provider"));
  EXPECT_FALSE(titled(screen.graph.root(), "Add Provider"));
  // The masking must hold for the whole tree, so the dump of every node is searched for the key's
  // text after the save.
  EXPECT_EQ(screen.graph.dump().find("sk-card-secret"), std::string::npos);
}

TEST_F(ProposalCardViewTest, ARefusedEndpointShowsWhyAndOffersSavingAgain) {
  auto model = card("http://192.168.1.20/v1");
  // The model is added through the view model before the screen exists, so the button is enabled
  // at once and the endpoint is the only thing left to refuse.
  model->setPendingModelID("m");
  model->addPendingModel();
  Screen screen(AnyView(LLMProviderProposalCard{model}), {520, 900});
  screen.refresh(main);
  // The press itself succeeds; the refusal comes from the save and shows up as the failed phase.
  ASSERT_TRUE(saveEnabled(screen));
  screen.refresh(main);
  ASSERT_EQ(model->phase().kind, LLMProviderProposalViewModel::Phase::Kind::failed);
  // The expected text is taken from the phase, so the test checks that the reason reaches the card
  // without fixing its wording.
  EXPECT_TRUE(showsText(screen.graph.root(), model->phase().message));
  EXPECT_FALSE(store->containsConfiguration(model->providerID()));
  EXPECT_TRUE(titled(screen.graph.root(), "Add Provider")) << "the user can correct the endpoint and save again";
}
