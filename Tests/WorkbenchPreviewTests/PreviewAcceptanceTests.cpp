// The preview window on the agent server's kernel, driven as a user drives it, on a private X
// server and a private session bus whose Secret Service is a keyring of its own, with aimock on
// 127.0.0.1 as the model vendor: a question of the model answered by a click in the chat column,
// a plugin switched in the plugin manager that keeps its state across restarts, a provider added
// in the settings window's sheet that serves the prompts of the agent server, and an MCP server
// added there whose tools the next model request offers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "../KivoACPTests/ACPClientProcess.hpp"
#include "../KivoUIQtTests/PrivateDisplay.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "PreviewWindow.hpp"
#include "ProviderActivityBar/ActivityBarProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessageSender/MessageSendingProviding.hpp"
#include "PluginLLMProviderSettings/LLMProviderSettingsPlugin.hpp"
#include "PluginLLMProviderSettings/ProviderSettingsAccessibility.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "Support/TestEnvironment.hpp"
#include "TerminalPlugin/TerminalPlugin.hpp"

namespace kivo::workbench_preview {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ui_core::AccessibilityElement;
using ui_core::AccessibilityRole;
using namespace testing;

// The Secret Service on the private session bus: a gnome-keyring unlocked with a password of the
// tests, its keyrings below the test process's private home.
class PrivateSecretService final : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "no private session bus";
    // The keyring is the tests' own, so the keys go under the names a user's run gives them (not
    // the per-process names of a test run), where kivo-acp started on the same data root looks.
    ::setenv("KIVO_TEST_RUN", "0", 1);
    const auto unlocked = test::runProcess(
        "/bin/sh", {.arguments = {"-c", "printf %s \"$KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1"},
                    .environment = {{"KEYRING_PASSWORD", "preview-acceptance"}}});
    ASSERT_EQ(unlocked.exitStatus, 0) << unlocked.standardError;
    const auto owned = test::runProcess("/usr/bin/gdbus", {.arguments = {"wait", "--session", "--timeout", "20", "org.freedesktop.secrets"}});
    ASSERT_EQ(owned.exitStatus, 0) << owned.standardError;
    // The default keyring is there once the alias names a collection.
    for (int attempt = 0; attempt < 200; ++attempt) {
      const auto alias = test::runProcess("/usr/bin/gdbus", {.arguments = {"call", "--session", "--dest", "org.freedesktop.secrets",
                                                                           "--object-path", "/org/freedesktop/secrets", "--method",
                                                                           "org.freedesktop.Secret.Service.ReadAlias", "default"}});
      if (alias.standardOutput.find("/collection/") != std::string::npos) return;
    }
    FAIL() << "the keyring has no default collection";
  }
};

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new ui_qt::testing::PrivateDisplay);
[[maybe_unused]] auto* const secrets = ::testing::AddGlobalTestEnvironment(new PrivateSecretService);

constexpr const char* apiKeyService = "com.vorlane.kivo.apikey";

// Stores `key` for `account` as a user stores it with secret-tool.
void storeKey(const std::string& account, const std::string& key) {
  const auto stored = test::runProcess("/usr/bin/secret-tool", {.arguments = {"store", "--label=Kivo API key", "service", apiKeyService,
                                                                              "account", account, "flavour", "data-protection"},
                                                                .standardInput = key});
  ASSERT_EQ(stored.exitStatus, 0) << stored.standardError;
}

const fs::path peers = fs::path(KIVO_TEST_SOURCE_DIR) / "e2e" / "node_modules";

// aimock on 127.0.0.1 through loopback-vendor.mjs: answers requests with `key`, makes the tool
// calls `turns` lists for a prompt, and tells which requests it received.
class LoopbackVendor {
 public:
  LoopbackVendor(const std::string& key, json turns)
      : process_(test::nodeExecutable(),
                 {(fs::path(KIVO_TEST_SOURCE_DIR) / "WorkbenchPreviewTests" / "loopback-vendor.mjs").string(),
                  json{{"key", key}, {"turns", std::move(turns)}}.dump()},
                 {}) {
    url_ = process_.readLine().value_or("");
  }
  const std::string& url() const { return url_; }
  // Every request so far: {path, status, body}.
  json requests() {
    process_.send("requests");
    const auto line = process_.readLine();
    return line ? json::parse(*line) : json::array();
  }
  // The requests whose messages hold `text`.
  json requestsMentioning(const std::string& text) {
    json found = json::array();
    for (auto& request : requests())
      if (request["body"].value("messages", json::array()).dump().find(text) != std::string::npos) found.push_back(request);
    return found;
  }

 private:
  test::ACPClientProcess process_;
  std::string url_;
};

// The text of the last tool message of a request body ("" without one).
std::string lastToolResult(const json& body) {
  std::string result;
  for (const auto& message : body.value("messages", json::array()))
    if (message.value("role", "") == "tool") result = message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
  return result;
}

// One line per request: its status, model, tool names and the roles of its messages.
std::string requestSummary(const json& requests) {
  std::string text;
  for (const auto& request : requests) {
    const auto& body = request["body"];
    text += std::to_string(request.value("status", 0)) + " " + body.value("model", "") + " tools:";
    for (const auto& tool : body.value("tools", json::array())) text += " " + tool["function"].value("name", "");
    text += " messages:";
    for (const auto& message : body.value("messages", json::array())) text += " " + message.value("role", "");
    text += "\n";
  }
  return text;
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A fresh data root whose vendor hosts are `hosts` (the unasked model list on a closed port) and
// whose user defaults hold `defaults` (plist dictionary entries).
fs::path dataRoot(const json& hosts, const std::string& defaults = "") {
  const fs::path root = PreviewWorkbench::makeFreshDataRoot();
  const fs::path config = root / "config" / "com.vorlane.Kivo";
  json allHosts = {{"goatplan", "http://127.0.0.1:9"}};
  allHosts.update(hosts);
  writeFile(config / "provider-hosts.json", allHosts.dump());
  if (!defaults.empty())
    writeFile(config / "com.vorlane.Kivo.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n" + defaults + "</dict></plist>\n");
  return root;
}

bool peersInstalled() { return fs::exists(peers / "@copilotkit" / "aimock"); }
#define REQUIRE_PEERS()                                                                         \
  if (!peersInstalled()) {                                                                      \
    GTEST_SKIP() << "Tests/e2e/node_modules is missing (run scripts/setup)";                    \
  }

// The window of the settings pages the kernel's plugins registered, as the desktop application
// opens it, beside the preview window and on its kernel.
struct SettingsWindow {
  explicit SettingsWindow(OpenWindow& open)
      : registry(open.workbench->kernel()->resolveProvider<provider_setting_view::SettingViewProviding>()) {
    if (!registry) return;
    // Without motion, so that a control is where the tree says while the page changes.
    ui_core::EnvironmentValues environment;
    environment.motionPreference.disableAnimations = true;
    window = std::make_unique<ui_qt::ViewWindow>(registry->makeSettingView(), environment);
    window->setTitle("Settings");
    window->resize(1180, 720);
    window->show();
    EXPECT_TRUE(serveUntil([&] { return window->isExposed(); }));
    settle(*window);
  }
  // Clicks the sidebar row of the page `entryID`; true once the page is the one shown.
  bool openPage(const std::string& entryID) {
    std::string title;
    for (const auto& entry : registry->entries())
      if (entry.id == entryID) title = entry.title;
    if (title.empty()) return false;
    const auto tree = window->graph().accessibilityTree();
    const auto* row = findElement(tree, [&](const AccessibilityElement& e) { return e.canPress && e.label == title; });
    if (!row) return false;
    click(*window, *row);
    return registry->selectedEntryID() == entryID;
  }
  AccessibilityElement tree() const { return window->graph().accessibilityTree(); }
  // The sheet the page has open, or none.
  ui_qt::ViewWindow* openSheet() const {
    for (auto* shown : window->popups().windows())
      if (auto* sheet = dynamic_cast<ui_qt::ViewWindow*>(shown); sheet && sheet->modality() == Qt::WindowModal) return sheet;
    return nullptr;
  }

  std::shared_ptr<provider_setting_view::SettingViewProviding> registry;
  std::unique_ptr<ui_qt::ViewWindow> window;
};


// The key of the runs whose vendor stands in for OpenAI: one for them all, as the process keeps a
// key once it has read it.
constexpr const char* openAIKey = "sk-preview-openai";

// A preview window whose model is OpenAI's gpt-4o, served by a loopback vendor scripted with
// `turns`; no window when the vendor did not start.
struct OpenAIRun {
  explicit OpenAIRun(json turns) : vendor(openAIKey, std::move(turns)) {
    if (vendor.url().empty()) return;
    storeKey("Halverd_ApiKey_OpenAI", openAIKey);
    open.emplace(dataRoot({{"openai", vendor.url()}}));
    if (open->window)
      open->workbench->kernel()->resolveProvider<provider_llm_manager::LLMManaging>()->select(
          "openai", std::string("gpt-4o"), provider_llm_manager::ModelSelectionReason::userSelected);
  }
  LoopbackVendor vendor;
  std::optional<OpenWindow> open;
};

// Sends `prompt` as the chat column's input sends it, into a new selected conversation; `done`
// once the send has returned.
void sendPrompt(const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel, std::string prompt, bool& done) {
  platform::async::spawn([](std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                            std::shared_ptr<provider_message_sender::MessageSendingProviding> sender, std::string text,
                            bool& finished) -> platform::async::Task<void> {
    const auto id = co_await conversations->createConversationAndWait(std::nullopt, std::optional<std::string>(), std::nullopt, std::nullopt);
    conversations->selectConversation(id);
    co_await sender->sendMessage(text, id);
    finished = true;
  }(kernel->resolveProvider<provider_conversation::ConversationManaging>(),
    kernel->resolveProvider<provider_message_sender::MessageSendingProviding>(), std::move(prompt), done));
}

TEST(PreviewAcceptance, AQuestionOfTheModelShowsInTheChatColumnAndTheClickedOptionReachesTheModel) {
  REQUIRE_PEERS();
  OpenAIRun run(json({{"Pick the build",
                       {{{"name", "ask_user"},
                         {"arguments",
                          {{"question", "Which configuration?"}, {"mode", "choice"}, {"options", {"Debug", "Release"}}}}}}}}));
  ASSERT_TRUE(run.open && run.open->window) << "the vendor or the window did not start";
  auto& vendor = run.vendor;
  auto& open = *run.open;
  const auto& kernel = open.workbench->kernel();

  bool suspended = false;
  sendPrompt(kernel, "Pick the build", suspended);

  const AccessibilityElement* release = nullptr;
  AccessibilityElement tree;
  ASSERT_TRUE(serveUntil([&] {
    open.settle();
    tree = open.tree();
    const auto* column = withIdentifier(tree, "preview.assistant");
    release = column ? withIdentifier(*column, "kivo.ask-user.option.1") : nullptr;
    // Clicked once it has come in and stands where it is drawn, and once the send has returned
    // with its turn waiting for the answer.
    return release && release->frame.width > 0 && !open.window->graph().isAnimating() && suspended;
  }, 60000)) << "no question in the chat column, or the send did not return (" << suspended << ")\n"
             << requestSummary(vendor.requests()) << tree.dump();
  const auto* question = withIdentifier(tree, "kivo.ask-user.question");
  ASSERT_TRUE(question);
  EXPECT_EQ(question->label, "Which configuration?");
  EXPECT_NE(release->label.find("Release"), std::string::npos) << release->label;
  EXPECT_TRUE(vendor.requestsMentioning("\"role\":\"tool\"").empty()) << "a tool result went out before the answer";

  click(*open.window, *release);
  json answered;
  ASSERT_TRUE(serveUntil([&] {
    open.settle();
    for (const auto& request : vendor.requests())
      if (lastToolResult(request["body"]) == "Release") answered = request;
    return !answered.is_null() && !withIdentifier(open.tree(), "kivo.ask-user.card");
  }, 60000)) << "the answer did not reach the vendor, or the question stayed\n" << requestSummary(vendor.requests()) << open.tree().dump();
  EXPECT_EQ(answered["status"], 200);
  EXPECT_EQ(answered["path"], "/v1/chat/completions");
}

// The switch of the plugin manager's page for `pluginID`, or none.
const AccessibilityElement* pluginSwitch(const AccessibilityElement& tree, const std::string& pluginID) {
  const auto* control = withIdentifier(tree, "plugins.switch." + pluginID);
  return control ? findElement(*control, [](const AccessibilityElement& e) { return e.role == AccessibilityRole::toggle; }) : nullptr;
}

TEST(PreviewAcceptance, APluginSwitchedInThePluginManagerKeepsItsStateAcrossRestarts) {
  const fs::path root = PreviewWorkbench::makeFreshDataRoot();
  const std::string terminal = terminal_plugin::TerminalPlugin::pluginID;
  // Each run: the page shows the stored state and the plugin runs only when it is on; a click then
  // switches it to `next` (none: no click).
  struct Run {
    bool shown;
    std::optional<bool> next;
  };
  for (const Run run : {Run{false, true}, Run{true, false}, Run{false, std::nullopt}}) {
    SCOPED_TRACE(::testing::Message() << "shown " << run.shown);
    OpenWindow open(root);
    ASSERT_TRUE(open.window);
    SettingsWindow settings(open);
    ASSERT_TRUE(settings.window);
    ASSERT_TRUE(settings.openPage("plugin-manager")) << settings.tree().dump();
    const auto& kernel = open.workbench->kernel();
    // A running terminal plugin has its entry in the window's activity bar.
    const auto bar = kernel->resolveProvider<provider_activity_bar::ActivityBarProviding>();
    ASSERT_TRUE(bar);
    const auto entryShown = [&] {
      const auto items = bar->items();
      return std::any_of(items.begin(), items.end(), [](const auto& item) { return item.id == terminal_plugin::TerminalPlugin::entryID; });
    };
    const auto running = [&] { return kernel->isPluginEnabled(terminal) && entryShown(); };
    auto tree = settings.tree();
    const auto* toggle = pluginSwitch(tree, terminal);
    ASSERT_TRUE(toggle) << tree.dump();
    EXPECT_EQ(toggle->value, run.shown ? "on" : "off");
    EXPECT_EQ(running(), run.shown);
    if (!run.next) continue;
    click(*settings.window, *toggle);
    ASSERT_TRUE(serveUntil([&] {
      settle(*settings.window);
      tree = settings.tree();
      const auto* now = pluginSwitch(tree, terminal);
      return running() == *run.next && now && now->value == (*run.next ? "on" : "off");
    })) << "the switch did not take: enabled " << kernel->isPluginEnabled(terminal) << ", entry " << entryShown() << "\n"
         << settings.tree().dump();
  }
}

const std::string providersPage =
    std::string(plugin_llm_provider_settings::LLMProviderSettingsPlugin::pluginID) + plugin_llm_provider_settings::LLMProviderSettingsPlugin::entryIDSuffix;

// Clicks the page's control `identifier` and waits for the sheet it opens: the one popup window,
// shown while the pointer is over the window that it blocks.
ui_qt::ViewWindow* openSheet(SettingsWindow& settings, const std::string& identifier) {
  settle(*settings.window);
  const auto tree = settings.tree();
  const auto* add = withIdentifier(tree, identifier);
  EXPECT_TRUE(add) << tree.dump();
  if (!add) return nullptr;
  click(*settings.window, *add);
  ui_qt::ViewWindow* sheet = nullptr;
  EXPECT_TRUE(serveUntil([&] {
    settle(*settings.window);
    sheet = settings.openSheet();
    return sheet && sheet->isExposed();
  })) << "no sheet opened";
  EXPECT_EQ(settings.window->popups().windows().size(), 1u);
  if (sheet) settle(*sheet);
  return sheet;
}

// Types each text into the sheet's field `prefix` + name, as a user types after a click into it.
void fillFields(ui_qt::ViewWindow& sheet, const std::string& prefix, const std::vector<std::pair<std::string, std::string>>& fields) {
  for (const auto& [field, typed] : fields) {
    const auto tree = sheet.graph().accessibilityTree();
    const auto* group = withIdentifier(tree, prefix + field);
    const auto* control = group ? findElement(*group, [](const AccessibilityElement& e) { return e.role == AccessibilityRole::textField; }) : nullptr;
    ASSERT_TRUE(control) << field << "\n" << tree.dump();
    click(sheet, *control);
    typeInto(sheet, typed);
    settle(sheet);
  }
}

// Clicks the control `identifier` of the sheet and waits until the settings window has no popup left.
bool clickClosing(SettingsWindow& settings, ui_qt::ViewWindow& sheet, const std::string& identifier) {
  const auto* control = withIdentifier(sheet.graph().accessibilityTree(), identifier);
  EXPECT_TRUE(control) << sheet.graph().accessibilityTree().dump();
  if (!control) return false;
  click(sheet, *control);
  return serveUntil([&] {
    settle(*settings.window);
    return settings.window->popups().windows().empty();
  });
}

// The first file named `name` below `root`, or none.
std::optional<fs::path> findFile(const fs::path& root, const std::string& name) {
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename() == name) return entry.path();
  return std::nullopt;
}

TEST(PreviewAcceptance, AProviderAddedInTheSettingsWindowServesThePromptsOfTheAgentServer) {
  REQUIRE_PEERS();
  const std::string key = "sk-preview-user-provider";
  LoopbackVendor vendor(key, json::object());
  ASSERT_FALSE(vendor.url().empty()) << "the vendor did not start";
  const fs::path root = dataRoot(json::object());
  std::string providerID;
  {
    OpenWindow open(root);
    ASSERT_TRUE(open.window);
    SettingsWindow settings(open);
    ASSERT_TRUE(settings.window);
    ASSERT_TRUE(settings.openPage(providersPage)) << settings.tree().dump();
    // The sheet opens, closes without a change, and opens again.
    auto* sheet = openSheet(settings, "kivo.provider-settings.add-provider");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(clickClosing(settings, *sheet, "kivo.provider-settings.custom-provider.cancel")) << "the sheet stayed open";
    EXPECT_FALSE(findFile(root, "user-cloud-providers.json"));
    sheet = openSheet(settings, "kivo.provider-settings.add-provider");
    ASSERT_TRUE(sheet);
    // A click on the models' editor reaches the field under the outline drawn over it.
    fillFields(*sheet, "kivo.provider-settings.custom-provider.",
               {{"name", "Loopback Gateway"}, {"base-url", vendor.url() + "/v1"}, {"models", "gw-model"}});
    ASSERT_TRUE(clickClosing(settings, *sheet, "kivo.provider-settings.custom-provider.save"))
        << "the sheet stayed open\n" << sheet->graph().accessibilityTree().dump();
    const auto stored = findFile(root, "user-cloud-providers.json");
    ASSERT_TRUE(stored) << "no providers file below " << root;
    const json providers = json::parse(std::ifstream(*stored));
    ASSERT_EQ(providers.size(), 1u) << providers.dump();
    EXPECT_EQ(providers[0].value("displayName", ""), "Loopback Gateway");
    EXPECT_EQ(providers[0].value("baseURL", ""), vendor.url() + "/v1");
    EXPECT_EQ(providers[0].value("defaultModel", ""), "gw-model") << providers.dump();
    providerID = providers[0].value("id", "");

    // The new provider's page, found through the list's search, takes its key.
    auto tree = settings.tree();
    const auto* searchGroup = withIdentifier(tree, "kivo.provider-settings.search");
    const auto* search = searchGroup ? findElement(*searchGroup, [](const AccessibilityElement& e) { return e.role == AccessibilityRole::textField; }) : nullptr;
    ASSERT_TRUE(search) << tree.dump();
    click(*settings.window, *search);
    typeInto(*settings.window, "Loopback");
    settle(*settings.window);
    tree = settings.tree();
    const auto* row = withIdentifier(tree, plugin_llm_provider_settings::ProviderSettingsAccessibility::provider(providerID));
    ASSERT_TRUE(row) << tree.dump();
    click(*settings.window, *row);
    tree = settings.tree();
    const auto* keyField = findElement(tree, [](const AccessibilityElement& e) { return e.role == AccessibilityRole::secureTextField; });
    ASSERT_TRUE(keyField) << tree.dump();
    click(*settings.window, *keyField);
    typeInto(*settings.window, key);
    settle(*settings.window);
    tree = settings.tree();
    const auto* saveKey = pressable(tree, "保存");
    ASSERT_TRUE(saveKey) << tree.dump();
    click(*settings.window, *saveKey);
    ASSERT_TRUE(serveUntil([&] {
      settle(*settings.window);
      return findElement(settings.tree(), [](const AccessibilityElement& e) { return e.label == "已保存 API Key"; }) != nullptr;
    })) << "the key was not saved\n" << settings.tree().dump();
    const auto secret = test::runProcess("/usr/bin/secret-tool", {.arguments = {"lookup", "service", apiKeyService, "account",
                                                                                "com.vorlane.kivo.user-defined-llm." + providerID}});
    EXPECT_EQ(secret.standardOutput, key) << "the key is not the provider's in the Secret Service";
  }

  // The agent server on the same data root, its model the added provider's.
  writeFile(root / "config" / "com.vorlane.Kivo" / "com.vorlane.Kivo.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
            "<key>com.vorlane.kivo.llmProviderManager.selectedModelID</key><string>kivo-model-v1:" + providerID + ":gw-model</string>\n"
            "</dict></plist>\n");
  test::ACPClientProcess server(test::kivoACPExecutable(), {},
                                {{"XDG_DATA_HOME", (root / "data").string()},
                                 {"XDG_CONFIG_HOME", (root / "config").string()},
                                 {"XDG_CACHE_HOME", (root / "cache").string()},
                                 {"KIVO_TEST_RUN", "0"}});
  const auto answer = [&](int id) {
    for (;;) {
      const auto line = server.readLine();
      if (!line) return json();
      auto message = json::parse(*line, nullptr, false);
      if (!message.contains("method") && message.value("id", -1) == id) return message;
    }
  };
  server.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{}}})");
  ASSERT_TRUE(answer(1).contains("result")) << server.standardError();
  server.send(json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "session/new"}, {"params", {{"cwd", root.string()}}}}.dump());
  const auto created = answer(2);
  ASSERT_TRUE(created.contains("result")) << created.dump() << server.standardError();
  server.send(json{{"jsonrpc", "2.0"},
                   {"id", 3},
                   {"method", "session/prompt"},
                   {"params", {{"sessionId", created["result"]["sessionId"]}, {"prompt", {{{"type", "text"}, {"text", "Hello gateway"}}}}}}}
                  .dump());
  const auto prompted = answer(3);
  EXPECT_EQ(prompted["result"].value("stopReason", ""), "end_turn") << prompted.dump();
  const auto requests = vendor.requestsMentioning("Hello gateway");
  ASSERT_FALSE(requests.empty()) << requestSummary(vendor.requests()) << server.standardError();
  // Each to the provider's model, and answered: the vendor answers only the stored key.
  for (const auto& request : requests) {
    EXPECT_EQ(request["status"], 200) << requestSummary(requests);
    EXPECT_EQ(request["path"], "/v1/chat/completions");
    EXPECT_EQ(request["body"].value("model", ""), "gw-model");
  }
  EXPECT_EQ(server.closeInputAndWait(), 0);
}

TEST(PreviewAcceptance, AnMCPServerAddedInTheSettingsWindowOffersItsToolsToTheNextModelRequest) {
  REQUIRE_PEERS();
  OpenAIRun run(json::object());
  ASSERT_TRUE(run.open && run.open->window) << "the vendor or the window did not start";
  auto& vendor = run.vendor;
  auto& open = *run.open;
  const auto& kernel = open.workbench->kernel();
  SettingsWindow settings(open);
  ASSERT_TRUE(settings.window);
  std::string page;
  for (const auto& entry : settings.registry->entries())
    if (entry.id.rfind("com.vorlane.kivo.plugin.mcp", 0) == 0) page = entry.id;
  ASSERT_TRUE(settings.openPage(page)) << settings.tree().dump();
  auto* sheet = openSheet(settings, "mcp.addServer");
  ASSERT_TRUE(sheet);
  const std::string fixture = (fs::path(KIVO_TEST_SOURCE_DIR) / "e2e" / "fixtures" / "mcp-fixture-server.mjs").string();
  fillFields(*sheet, "mcp.sheet.", {{"name", "Fixture"}, {"command", test::nodeExecutable().string()}, {"arguments", fixture + " serve"}});
  ASSERT_TRUE(clickClosing(settings, *sheet, "mcp.sheet.save")) << "the sheet stayed open\n" << sheet->graph().accessibilityTree().dump();
  ASSERT_TRUE(serveUntil([&] {
    settle(*settings.window);
    return findElement(settings.tree(), [](const AccessibilityElement& e) { return e.label.find("4 tools") != std::string::npos; }) != nullptr;
  })) << "the server did not connect\n" << settings.tree().dump();

  bool sent = false;
  sendPrompt(kernel, "Which tools are there?", sent);
  ASSERT_TRUE(serveUntil([&] { return sent; }, 60000)) << requestSummary(vendor.requests());
  const auto requests = vendor.requestsMentioning("Which tools are there?");
  ASSERT_FALSE(requests.empty()) << requestSummary(vendor.requests());
  // The agent's request (beside it the title's, of the small model and without tools).
  const auto agent = std::find_if(requests.begin(), requests.end(), [](const json& r) { return r["body"].value("model", "") == "gpt-4o"; });
  ASSERT_NE(agent, requests.end()) << requestSummary(requests);
  std::vector<std::string> names;
  for (const auto& tool : (*agent)["body"].value("tools", json::array())) names.push_back(tool["function"].value("name", ""));
  for (const std::string tool : {"echo", "fail", "slow", "exit"})
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& name) { return name.find(tool) != std::string::npos; }))
        << tool << " is not offered\n" << requestSummary(requests);
}

}  // namespace
}  // namespace kivo::workbench_preview
