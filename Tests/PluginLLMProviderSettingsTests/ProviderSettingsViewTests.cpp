// The provider settings page, detail, editor and download views as node trees over the real
// manager, store and key chain: the scopes, search and selection; adding a provider through the
// editor sheet (the file written, refusals shown, the key saved to the key chain); the key
// section's states; the download rows' buttons reaching the downloader.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "ProviderPageFixture.hpp"
#include "KivoUICore/GraphInternal.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewScreen.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"
#include "PluginLLMProviderSettings/ProviderDetailViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsAccessibility.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsPageViewModel.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsViews.hpp"

using namespace kivo::plugin_llm_provider_settings;
using namespace kivo::ui_core;
using namespace scripted_llm;
using kivo::kit_llm::LLMModelDownloadStatus;
using kivo::ui_core::testing::Screen;
using kivo::ui_core::testing::showsText;
using kivo::ui_core::testing::titled;
using A = ProviderSettingsAccessibility;

namespace {

std::string id(std::string_view identifier) { return std::string(identifier); }

// The control a screen reader names `label` (an icon button goes by its tooltip); 0 when none is.
NodeID labelled(const AccessibilityElement& element, const std::string& label) {
  if (element.label == label) return element.node;
  for (const auto& child : element.children)
    if (const NodeID found = labelled(child, label)) return found;
  return 0;
}

class ProviderSettingsViewTest : public provider_page_test::ProviderPageTest {
 protected:
  std::string fileText() const {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace

TEST_F(ProviderSettingsViewTest, ThePageListsItsScopeSearchesAndShowsTheSelectedProvider) {
  Screen page(AnyView(ProviderSettingsPage{scope}), {1100, 760});
  page.refresh(main);
  const auto& root = page.graph.root();
  EXPECT_TRUE(page.find(id(A::addProvider)));
  EXPECT_TRUE(page.find(A::provider("acme")));
  EXPECT_TRUE(page.find(A::provider("zeta")));
  EXPECT_FALSE(page.find(A::provider("local-1")));
  EXPECT_TRUE(showsText(root, "2 个云端供应商"));
  // The first provider is selected on appearing; its model count heads the page.
  EXPECT_TRUE(showsText(root, "2 个模型"));
  EXPECT_TRUE(showsText(root, "gateway"));
  EXPECT_TRUE(showsText(root, "zeta")) << "a provider without a description shows its id";

  // Assistive technologies find each control by its identifier, on the element that holds the
  // named, pressable button.
  const auto tree = page.graph.accessibilityTree();
  std::function<const AccessibilityElement*(const AccessibilityElement&, const std::function<bool(const AccessibilityElement&)>&)> find =
      [&](const AccessibilityElement& at, const std::function<bool(const AccessibilityElement&)>& match) -> const AccessibilityElement* {
    if (match(at)) return &at;
    for (const auto& child : at.children)
      if (const auto* found = find(child, match)) return found;
    return nullptr;
  };
  auto button = [&](const std::string& identifier) -> std::string {
    const auto* holder = find(tree, [&](const AccessibilityElement& e) { return e.identifier == identifier; });
    if (!holder) return "<none>";
    const auto* pressable = find(*holder, [](const AccessibilityElement& e) { return e.canPress; });
    return pressable ? pressable->label : "<not pressable>";
  };
  EXPECT_EQ(button(id(A::addProvider)), "添加供应商");
  EXPECT_EQ(button(A::provider("acme")), "Acme, gateway");
  EXPECT_NE(button(id(A::scopeSwitcher)), "<none>");

  ASSERT_TRUE(page.press(A::provider("zeta")));
  page.refresh(main);
  EXPECT_EQ(scope->cloudViewModel()->selectedProviderID(), "zeta");
  EXPECT_TRUE(showsText(page.graph.root(), "1 个模型"));

  page.type(id(A::search), "nothing like it");
  page.refresh(main);
  EXPECT_TRUE(showsText(page.graph.root(), "未找到供应商"));
  EXPECT_FALSE(page.find(A::provider("acme")));
  page.type(id(A::search), "");
  page.refresh(main);
  EXPECT_TRUE(page.find(A::provider("acme")));

  // The local scope: no add button, its own providers, the download view for a downloader.
  scope->setScope(ProviderSettingsScope::local);
  page.refresh(main);
  EXPECT_FALSE(page.find(id(A::addProvider)));
  EXPECT_TRUE(page.find(A::provider("local-1")));
  EXPECT_FALSE(page.find(A::provider("acme")));
  EXPECT_TRUE(showsText(page.graph.root(), "模型下载"));
  EXPECT_FALSE(showsText(page.graph.root(), "API 密钥"));
}

TEST_F(ProviderSettingsViewTest, TheAddSheetSavesTheProviderToItsFileOrShowsTheStoresRefusal) {
  Screen page(AnyView(ProviderSettingsPage{scope}), {1100, 760});
  page.refresh(main);
  ASSERT_TRUE(page.press(id(A::addProvider)));
  page.refresh(main);
  const auto sheet = page.sheet();
  ASSERT_TRUE(sheet);
  Screen editor(sheet->content, {560, 620});
  editor.refresh(main);
  EXPECT_TRUE(showsText(editor.graph.root(), "添加云端供应商"));
  EXPECT_TRUE(showsText(editor.graph.root(), "OpenAI 兼容"));

  // Only a visible name enables saving.
  editor.type(id(A::customProviderName), " \n ");
  editor.refresh(main);
  EXPECT_FALSE(editor.press(id(A::customProviderSave)));
  editor.type(id(A::customProviderName), "Mirror");
  editor.refresh(main);
  // Every field has a name a screen reader says, the text areas without a prompt included.
  std::function<void(const kivo::ui_core::AccessibilityElement&)> named = [&](const kivo::ui_core::AccessibilityElement& e) {
    if (e.role == kivo::ui_core::AccessibilityRole::textField || e.role == kivo::ui_core::AccessibilityRole::secureTextField) {
      EXPECT_FALSE(e.label.empty()) << editor.graph.accessibilityTree().dump();
    }
    for (const auto& child : e.children) named(child);
  };
  named(editor.graph.accessibilityTree());

  struct Refusal {
    const char* endpoint;
    const char* models;
    const char* message;
  };
  for (const Refusal& r : {Refusal{"", "", "请输入有效的 HTTP/HTTPS API 地址。"},
                           Refusal{"https://api.mirror.example/v1", "", "请至少添加一个模型。"}}) {
    SCOPED_TRACE(r.message);
    editor.type(id(A::customProviderBaseURL), r.endpoint);
    editor.type(id(A::customProviderModels), r.models);
    editor.refresh(main);
    ASSERT_TRUE(editor.press(id(A::customProviderSave)));
    editor.refresh(main);
    ASSERT_TRUE(editor.find(id(A::customProviderError)));
    EXPECT_TRUE(showsText(*editor.find(id(A::customProviderError)), r.message));
    EXPECT_TRUE(page.sheet()) << "a refusal keeps the sheet open";
  }
  EXPECT_FALSE(std::filesystem::exists(file));

  editor.type(id(A::customProviderModels), "mirror-large\nmirror-small");
  editor.refresh(main);
  ASSERT_TRUE(editor.press(id(A::customProviderSave)));
  page.refresh(main);
  EXPECT_FALSE(page.sheet()) << "a saved provider closes the sheet";
  ASSERT_EQ(store->configurations().size(), 1u);
  const auto saved = store->configurations().front();
  EXPECT_NE(fileText().find("api.mirror.example"), std::string::npos);
  EXPECT_TRUE(page.find(A::provider(saved.id))) << "the list follows the store";

  // Its key goes to the key chain through the detail's key section, and not into the file.
  scope->cloudViewModel()->setSelectedProviderID(saved.id);
  page.refresh(main);
  Node* keyField = page.fieldWithPrompt("输入 API Key");
  ASSERT_TRUE(keyField);
  EXPECT_TRUE(std::get<TextFieldSpec>(keyField->payload).secure);
  page.graph.setText(keyField->id, "sk-mirror-secret");
  page.refresh(main);
  Node* save = titled(page.graph.root(), "保存");
  ASSERT_TRUE(save);
  ASSERT_TRUE(page.graph.activate(save->id));
  page.refresh(main);
  EXPECT_EQ(storedKey(saved.id), "sk-mirror-secret");
  EXPECT_EQ(fileText().find("sk-mirror-secret"), std::string::npos);
  EXPECT_EQ(page.graph.dump().find("sk-mirror-secret"), std::string::npos);
}

TEST_F(ProviderSettingsViewTest, TheKeySectionOffersWhatTheKeyStateAllows) {
  struct Case {
    const char* name;
    std::string saved;
    std::string typed;
    bool saveEnabled;
    bool copyAndReveal;
    bool savedMark;
    bool unreadable = false;
  };
  for (const Case& c : {Case{"nothing", "", "", false, false, false},
                        Case{"typed, nothing saved", "", "sk-typed", true, true, false},
                        Case{"spaces only", "", "   ", false, false, false},
                        Case{"a saved key, nothing typed", "sk-saved", "", false, false, true},
                        Case{"a new key typed over the saved one", "sk-saved", "sk-saved2", true, true, false},
                        Case{"a keychain that did not answer", "sk-saved", "", false, false, false, true},
                        Case{"typed while it did not answer", "sk-saved", "sk-typed", true, true, false, true}}) {
    SCOPED_TRACE(c.name);
    cloud->key = c.saved;
    cloud->refusesReads = c.unreadable;
    auto detail = ProviderDetailViewModel::make(capability, "acme", nullptr);
    main.runUntilIdle();
    detail->setAPIKey(c.typed);
    Screen view(AnyView(ProviderDetailView{detail}), {800, 700});
    view.refresh(main);
    const auto& root = view.graph.root();
    Node* save = titled(root, "保存");
    ASSERT_TRUE(save);
    EXPECT_EQ(view.graph.activate(save->id), c.saveEnabled);
    EXPECT_EQ(view.find(id(A::copyAPIKey)) != nullptr, c.copyAndReveal);
    EXPECT_EQ(labelled(view.graph.accessibilityTree(), "显示 API Key") != 0, c.copyAndReveal);
    EXPECT_EQ(showsText(root, "已保存"), c.savedMark);
    const char* status = c.unreadable ? "无法读取 API Key" : c.saved.empty() ? "尚未保存 API Key" : "已保存 API Key";
    EXPECT_TRUE(showsText(root, status));
    EXPECT_EQ(showsText(root, "无法从密钥环读取 API Key：密钥环没有应答或拒绝了读取。保存一个新的 Key 时会再试一次。"), c.unreadable);
    const bool saved = !c.saved.empty() && !c.unreadable;
    EXPECT_EQ(titled(root, "删除") != nullptr, saved) << "delete comes with a saved key";
    main.runUntilIdle();  // a save the activation above started
  }
  cloud->refusesReads = false;
}

// A stored key is never read into the pane: the field stays empty under a prompt that says the
// stored key is kept, there is nothing to reveal or copy, and nothing the pane shows, tells a screen
// reader or copies holds the key. Reveal and copy act on a key typed here.
TEST_F(ProviderSettingsViewTest, AStoredKeyNeverReachesTheFieldRevealOrCopy) {
  const std::string secret = "sk-stored-secret";
  cloud->key = secret;
  auto detail = ProviderDetailViewModel::make(capability, "acme", nullptr);
  main.runUntilIdle();
  Screen view(AnyView(ProviderDetailView{detail}), {800, 700});
  view.refresh(main);
  auto& board = kivo::platform::pasteboard::Pasteboard::general();
  board.clearContents();
  const auto copied = [&] { return board.string(kivo::platform::pasteboard::Pasteboard::stringType).value_or(""); };
  const auto shown = [&] { return view.graph.dump() + view.graph.accessibilityTree().dump(); };
  for (const char* label : {"显示 API Key", "复制 API Key"}) {
    SCOPED_TRACE(label);
    if (const NodeID button = labelled(view.graph.accessibilityTree(), label)) {
      ADD_FAILURE() << "offered for the stored key";
      view.graph.activate(button);
      view.refresh(main);
    }
    EXPECT_EQ(detail->apiKey(), "") << "the field's text";
    EXPECT_EQ(shown().find(secret), std::string::npos);
    EXPECT_NE(copied(), secret);
  }
  Node* field = view.fieldWithPrompt("留空以保留已保存的 Key");
  ASSERT_TRUE(field);
  EXPECT_TRUE(showsText(view.graph.root(), "已保存"));
  EXPECT_TRUE(showsText(view.graph.root(), "已保存 API Key"));

  view.graph.setText(field->id, " sk-typed ");
  view.refresh(main);
  ASSERT_TRUE(view.press(id(A::copyAPIKey)));
  EXPECT_EQ(copied(), "sk-typed") << "the typed key, trimmed";
  const NodeID reveal = labelled(view.graph.accessibilityTree(), "显示 API Key");
  ASSERT_NE(reveal, 0u);
  ASSERT_TRUE(view.graph.activate(reveal));
  view.refresh(main);
  EXPECT_NE(view.graph.accessibilityTree().dump().find("sk-typed"), std::string::npos) << "revealed";
  EXPECT_EQ(shown().find(secret), std::string::npos);
}

TEST_F(ProviderSettingsViewTest, TheDetailShowsWhatTheProviderIs) {
  const auto entry = kivo::plugin_llm_manager::UserDefinedCloudProviderConfiguration::make(
      "user-" + user_provider_test::freshSlug(), "Mine", "", "https://api.mine.example/v1",
      kivo::kit_llm::LLMProviderAPIFormat::openAI, "m", {{"m", "Mine Large", 1048576, true, true}}, std::nullopt);
  store->save(entry);
  struct Case {
    std::string provider;
    bool keySection;
    bool editAndRemove;
    bool downloads;
  };
  for (const Case& c : {Case{"acme", true, false, false}, Case{entry.id, true, true, false}, Case{"local-1", false, false, true}}) {
    SCOPED_TRACE(c.provider);
    auto detail = ProviderDetailViewModel::make(capability, c.provider, c.downloads ? downloads : nullptr);
    Screen view(AnyView(ProviderDetailView{detail}), {800, 900});
    view.refresh(main);
    const auto& root = view.graph.root();
    EXPECT_EQ(showsText(root, "API 密钥"), c.keySection);
    EXPECT_EQ(view.find(id(A::editProvider)) != nullptr, c.editAndRemove);
    EXPECT_EQ(showsText(root, "模型下载"), c.downloads);
    EXPECT_TRUE(showsText(root, c.provider)) << "the id is always shown";
  }
  auto mine = ProviderDetailViewModel::make(capability, entry.id, nullptr);
  Screen view(AnyView(ProviderDetailView{mine}), {800, 900});
  view.refresh(main);
  EXPECT_TRUE(showsText(view.graph.root(), "上下文 1.0M"));
  EXPECT_TRUE(showsText(view.graph.root(), "视觉"));

  // Removal asks first, then goes.
  ASSERT_TRUE(view.graph.activate(titled(view.graph.root(), "删除")->id));
  view.refresh(main);
  const auto confirm = view.sheet();
  ASSERT_TRUE(confirm);
  Screen dialog(confirm->content, {360, 200});
  dialog.refresh(main);
  EXPECT_TRUE(store->containsConfiguration(entry.id)) << "nothing removed before the confirmation";
  ASSERT_TRUE(dialog.graph.activate(titled(dialog.graph.root(), "删除")->id));
  EXPECT_FALSE(store->containsConfiguration(entry.id));
}

TEST_F(ProviderSettingsViewTest, DownloadRowsOfferTheButtonsOfTheirStateAndReachTheDownloader) {
  auto detail = ProviderDetailViewModel::make(capability, "local-1", downloads);
  Screen view(AnyView(ProviderDetailView{detail}), {800, 1100});
  view.refresh(main);
  local->calls.clear();
  EXPECT_TRUE(titled(view.graph.root(), "下载")) << "q4 is not downloaded";
  EXPECT_TRUE(titled(view.graph.root(), "删除")) << "q8 is downloaded";

  auto state = stateOf(LLMModelDownloadStatus::downloading(), "q4");
  state.downloadedModelIDs = {"q8"};
  state.progress.fractionCompleted = 0.425;
  state.progress.speedBytesPerSecond = 2048;
  downloads->apply(state);
  view.refresh(main);
  EXPECT_TRUE(showsText(view.graph.root(), "42%"));
  EXPECT_FALSE(titled(view.graph.root(), "下载"));
  struct Press {
    const char* symbol;
    const char* call;
  };
  for (const Press& p : {Press{"pause.fill", "pause"}, Press{"xmark", "cancel"}}) {
    const Node* button = nullptr;
    kivo::ui_core::testing::collectNodes(view.graph.root(), [&](const Node& node) {
      if (button || !std::holds_alternative<ButtonSpec>(node.payload)) return;
      kivo::ui_core::testing::collectNodes(node, [&](const Node& inner) {
        if (const auto* symbol = std::get_if<SymbolSpec>(&inner.payload); symbol && symbol->name == p.symbol) button = &node;
      });
    });
    ASSERT_TRUE(button) << p.symbol;
    local->calls.clear();
    ASSERT_TRUE(view.graph.activate(button->id));
    main.runUntilIdle();
    ASSERT_FALSE(local->calls.empty()) << p.symbol;
    EXPECT_EQ(local->calls.front(), p.call);
  }

  // Deleting asks first.
  ASSERT_TRUE(view.graph.activate(titled(view.graph.root(), "删除")->id));
  view.refresh(main);
  const auto confirm = view.sheet();
  ASSERT_TRUE(confirm);
  EXPECT_EQ(std::count(local->calls.begin(), local->calls.end(), "delete q8"), 0);
  Screen dialog(confirm->content, {360, 200});
  dialog.refresh(main);
  ASSERT_TRUE(dialog.graph.activate(titled(dialog.graph.root(), "删除")->id));
  EXPECT_EQ(std::count(local->calls.begin(), local->calls.end(), "delete q8"), 1);
}
