// The tool manager's settings page and its list and detail columns as node trees, over the real
// tool-call history store in a temporary folder: the page's title, selection text and unavailable
// states per mode, the log's loading, empty and list states with paging from the last row, a
// failed call's error text and the record detail's rows, the statistics' figures, the tool list
// and detail; and the page reached through the settings window after the plugin's boot, keeping
// its model while the window is evaluated again.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoUI/Content/AppListRow.hpp"
#include "KivoUI/Content/AppMetadataCard.hpp"
#include "KivoUI/Settings/AppSettingsSidebar.hpp"
#include "KivoUICoreTests/ViewScreen.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginToolManager/PluginToolManager.hpp"
#include "PluginToolManager/ToolCallLogListView.hpp"
#include "PluginToolManager/ToolCallRecordDetailView.hpp"
#include "PluginToolManager/ToolCallStatsViews.hpp"
#include "PluginToolManager/ToolManagerSettingsView.hpp"
#include "PluginToolManager/ToolManagerText.hpp"
#include "PluginToolManager/ToolManagerToolViews.hpp"
#include "PluginToolManager/ToolManagerViewModel.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ToolManagerTestSupport.hpp"

namespace {

using namespace plugin_tool_manager_test;
using kivo::kit_agent_tool::LanguagePreference;
using kivo::kit_agent_tool::ToolExecutionCapability;
using kivo::platform::foundation::Date;
using kivo::platform::json::Json;
using kivo::plugin_tool_manager::ToolManagerCapabilityAdapter;
using kivo::plugin_tool_manager::ToolManagerSettingsView;
using kivo::plugin_tool_manager::ToolManagerViewModel;
using kivo::plugin_tool_manager::ToolStatEntry;
using kivo::provider_tool_manager::ToolCallRecordStore;
using kivo::ui_core::AnyView;
using kivo::ui_core::Node;
using kivo::ui_core::testing::countSymbolsNamed;
using kivo::ui_core::testing::countViewsOf;
using kivo::ui_core::testing::Screen;
using kivo::ui_core::testing::showsText;
using kivo::ui_core::testing::textsBelow;
using kivo::ui_core::testing::titled;
namespace pages = kivo::plugin_tool_manager;

// A tool with the description, schema and capability the pages show.
class PageTool final : public kivo::kit_agent_tool::SuperAgentTool {
 public:
  PageTool(std::string name, ToolExecutionCapability capability, Json schema)
      : name_(std::move(name)), capability_(capability), schema_(std::move(schema)) {}
  std::string name() const override { return name_; }
  // Contains the tool's name, so a text found on the page shows which tool's description it is.
  std::string description(LanguagePreference) const override { return "Reads " + name_ + " from the workspace."; }
  Json inputSchema(LanguagePreference) const override { return schema_; }
  CommandRiskLevel riskLevel(const ToolArgumentDictionary&) const override { return CommandRiskLevel::low; }
  bool requiresApproval(const ToolArgumentDictionary&) const override { return false; }
  ToolExecutionCapability executionCapability() const override { return capability_; }
  std::string displaySummary(const ToolArgumentDictionary&) const override { return name_; }

 private:
  std::string name_;
  ToolExecutionCapability capability_;
  Json schema_;
};

// The real adapter whose first page waits, while `holding`, until the test releases it.
struct GatedHistory final : kivo::plugin_tool_manager::ToolManagerCapability {
  // Tool groups, availability and the record count pass straight through to the real adapter;
  // fetching records is the one call that can be held up.
  explicit GatedHistory(std::shared_ptr<ToolManagerCapabilityAdapter> real) : real(std::move(real)) {}
  std::shared_ptr<ToolManagerCapabilityAdapter> real;
  bool holding = true;
  // Room for one waiting fetch, so a test starts a single load before it releases the gate.
  std::optional<kivo::platform::async::Continuation<void>> held;

  ToolManagerViewModel::ToolGroups toolGroups() const override { return real->toolGroups(); }
  bool isRecordStoreAvailable() const override { return real->isRecordStoreAvailable(); }
  Task<std::vector<kivo::provider_tool_manager::ToolCallRecord>> fetchRecords(std::int64_t limit, std::optional<Date> before,
                                                                            std::optional<std::string> beforeID) override {
    if (holding)
      co_await kivo::platform::async::withContinuation<void>([this](kivo::platform::async::Continuation<void> c) { held = c; });
    // The store is queried after the wait, so the page reflects what is stored at the release, not
    // at the request.
    co_return co_await real->fetchRecords(limit, before, beforeID);
  }
  Task<std::int64_t> fetchRecordCount() override { return real->fetchRecordCount(); }
  void release() {
    // Cleared before the waiting fetch goes on, so that later fetches pass without stopping. The
    // continuation is moved out of its slot before it is resumed, so a second release finds
    // nothing and cannot resume it twice.
    holding = false;
    if (auto c = std::exchange(held, std::nullopt)) c->resume();
  }
};

const Node* byIdentifier(Screen& screen, const std::string& identifier) { return screen.find(identifier); }

struct ToolManagerPagesTest : ToolManagerFixture {
  // Attached for every test here. A test that wants the pages without a store gives its adapter a
  // null one instead; the manager keeps this one.
  std::shared_ptr<ToolCallRecordStore> store = attachStore();

  // The smallest successful call: the time, in seconds, decides its place in the log, newest
  // first. Completion, duration, turn, call ID and display name stay empty, and tests fill in what
  // they need.
  ToolCallRecordStore::Entry entry(std::string tool, double createdAt) const {
    ToolCallRecordStore::Entry e{};
    e.toolName = std::move(tool);
    e.conversationID = conversation;
    e.createdAt = Date::fromTimeIntervalSinceReferenceDate(createdAt);
    e.startedAt = e.createdAt;
    e.riskLevel = "low";
    return e;
  }
  // Waits until the record is stored, so a load on the next line already sees it.
  void seed(ToolCallRecordStore::Entry e) { run(store->enqueue(std::move(e))); }

  std::shared_ptr<ToolManagerViewModel> makeModel(bool withStore = true) {
    return std::make_shared<ToolManagerViewModel>(
        std::make_shared<ToolManagerCapabilityAdapter>(manager, withStore ? store : nullptr));
  }
  // Presses the segment of the mode switch with that title.
  static void pick(Screen& screen, const std::string& segment) {
    // A failed ASSERT in here leaves this helper and not the test, which goes on with the mode
    // unchanged.
    const Node* node = titled(screen.graph.root(), segment);
    ASSERT_TRUE(node) << segment;
    ASSERT_TRUE(screen.graph.activate(node->id)) << segment;
  }
};

TEST(ToolManagerPageText, FormatsAndCutsAsThePagesShowThem) {
  struct NameCase {
    const char* id;
    const char* shown;
  };
  // The longest known prefix is cut: taking a shorter one first would leave "plugin.tool-manager"
  // of the first ID. An ID with no known prefix stays whole, and one that is nothing but a prefix
  // ends up empty.
  for (const auto& c : {NameCase{"com.vorlane.kivo.plugin.tool-manager", "tool-manager"}, NameCase{"com.vorlane.kivo.mcp", "mcp"},
                        NameCase{"com.vorlane.other", "other"}, NameCase{"org.example.tools", "org.example.tools"},
                        NameCase{"com.vorlane.kivo.plugin.", ""}}) {
    EXPECT_EQ(pages::shortPluginName(c.id), c.shown) << c.id;
  }
  EXPECT_STREQ(pages::executionCapabilityLabel(ToolExecutionCapability::parallelReadOnly), "Parallel (read-only)");
  EXPECT_STREQ(pages::executionCapabilityLabel(ToolExecutionCapability::serialSideEffect), "Serial");
  EXPECT_STREQ(pages::executionCapabilityLabel(ToolExecutionCapability::interactive), "Interactive");

  struct RateCase {
    std::int64_t errors, total;
    const char* shown;
  };
  // One error in three calls is 33.3%, and two in three, 66.66…, round up to 66.7%. A tool with no
  // calls gives 0.0% instead of a division by zero.
  for (const auto& c : {RateCase{1, 3, "33.3%"}, RateCase{0, 5, "0.0%"}, RateCase{0, 0, "0.0%"}, RateCase{2, 3, "66.7%"}}) {
    EXPECT_EQ(pages::errorRateText(ToolStatEntry{"t", c.errors, c.total, 0}), c.shown) << c.errors << "/" << c.total;
  }
  EXPECT_EQ(pages::durationText(1.5), "1.500 s");
  EXPECT_EQ(pages::durationText(0), "0.000 s");
  EXPECT_EQ(pages::tool_manager_text::decimalFilled("avg %.2fs", 12.5, 2), "avg 12.50s");
  EXPECT_EQ(pages::tool_manager_text::counted("%lld calls", 1234567), "1234567 calls") << "no grouping";

  // Whole characters: an emoji with a skin-tone modifier is one of them.
  const std::string thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // U+1F44D U+1F3FD
  // The emoji is two code points and eight bytes but counts as one character, so a limit of 2
  // keeps nine bytes. A cut by code points would keep the hand and lose its skin tone.
  EXPECT_EQ(pages::cutPayload("a" + thumbs + "b", 2).shown, "a" + thumbs);
  EXPECT_TRUE(pages::cutPayload("a" + thumbs + "b", 2).truncated);
  // A negative limit counts as zero instead of wrapping round to a huge length.
  EXPECT_EQ(pages::cutPayload("abc", -4).shown, "");
  const std::string exact(20000, 'x');
  // A text exactly as long as the limit is whole; one character more makes it cut.
  EXPECT_FALSE(pages::cutPayload(exact, 20000).truncated);
  const auto longer = pages::cutPayload(exact + "y", 20000);
  EXPECT_TRUE(longer.truncated);
  EXPECT_EQ(longer.shown.size(), 20000u);

  // Every object's keys sorted, nested ones too; a number JSON cannot hold falls back to the
  // plain description instead of failing.
  const Json schema = Json::parse(R"({"type":"object","properties":{"z":{"type":"string"},"a":{"type":"integer","description":"路径"}}})");
  const std::string text = pages::inputSchemaText(schema);
  // The input has "z" first, so finding "a" ahead of it shows that the keys were sorted and not
  // just copied.
  EXPECT_LT(text.find("\"a\""), text.find("\"z\""));
  // The same check one level down, inside the object for "a", where the input has "type" before
  // "description".
  EXPECT_LT(text.find("\"description\""), text.find("\"type\": \"integer\""));
  EXPECT_NE(text.find("\n  "), std::string::npos) << "pretty-printed";
  EXPECT_NE(text.find("路径"), std::string::npos);
  Json odd = {{"maximum", std::numeric_limits<double>::quiet_NaN()}, {"type", "number"}};
  EXPECT_NE(pages::inputSchemaText(odd).find("\"type\""), std::string::npos);
}

TEST_F(ToolManagerPagesTest, TheTitleFollowsTheModeAndTheStoreLessModesAreUnavailable) {
  manager->registerTool(std::make_shared<PageTool>("read_notes", ToolExecutionCapability::parallelReadOnly, Json{{"type", "object"}}),
                        "com.vorlane.kivo.plugin.notes");
  const auto tools = manager->toolsByPlugin();
  std::int64_t total = 0;
  for (const auto& [plugin, list] : tools) total += static_cast<std::int64_t>(list.size());
  // With no tools at all, the "0 tools" shown before the load and the count shown after it could
  // not be told apart.
  ASSERT_GT(total, 0);

  // The fixture's manager does have a store; the null one handed to the adapter is what makes the
  // page treat the history as unavailable.
  auto model = makeModel(false);
  Screen page(AnyView(ToolManagerSettingsView{model}), {1100, 700});
  // Before the page's task runs, the fresh model shows no tools.
  EXPECT_TRUE(showsText(page.graph.root(), "0 tools"));
  EXPECT_EQ(countSymbolsNamed(page.graph.root(), "wrench.and.screwdriver") > 0, true);
  // Runs the page's own task, which loads the tools and picks the first, and then draws the
  // result.
  page.refresh(mainActor);
  EXPECT_TRUE(showsText(page.graph.root(), std::to_string(total) + " tools"));
  const std::string first = tools.front().second.front()->name();
  EXPECT_TRUE(showsText(page.graph.root(), "Current: " + first)) << "the first tool is selected by the load";
  EXPECT_TRUE(byIdentifier(page, "kivo.tool-manager.tools"));
  EXPECT_TRUE(showsText(page.graph.root(), "notes")) << "the group heading is the short plugin name";

  struct Case {
    const char* segment;
    const char* title;
    const char* description;
  };
  for (const auto& c : {Case{"Execution Log", "Execution Log unavailable",
                             "Kivo storage is not configured, so tool call records cannot be persisted."},
                        Case{"Usage Statistics", "Usage Statistics unavailable", "Kivo storage is not configured."}}) {
    pick(page, c.segment);
    page.refresh(mainActor);
    // The segment's title and the mode are separate things, so this ties each title to the mode it
    // has to switch to.
    EXPECT_EQ(model->selectedMode(), std::string_view(c.segment) == "Execution Log" ? ToolManagerViewModel::Mode::executionLog
                                                                                      : ToolManagerViewModel::Mode::toolStats);
    EXPECT_TRUE(showsText(page.graph.root(), c.title)) << c.segment;
    EXPECT_TRUE(showsText(page.graph.root(), c.description)) << c.segment;
    EXPECT_FALSE(byIdentifier(page, "kivo.tool-manager.log")) << "no list column";
    EXPECT_FALSE(byIdentifier(page, "kivo.tool-manager.stats"));
  }
  // The loop ended in the statistics mode, whose title still gives a count, here of nothing.
  EXPECT_TRUE(showsText(page.graph.root(), "0 total calls"));
  pick(page, "Tools");
  page.refresh(mainActor);
  EXPECT_TRUE(byIdentifier(page, "kivo.tool-manager.tools")) << "the tools mode still works";
}

TEST_F(ToolManagerPagesTest, TheLogShowsLoadingThenEmptyAndPagesFromItsLastRow) {
  auto gate = std::make_shared<GatedHistory>(std::make_shared<ToolManagerCapabilityAdapter>(manager, store));
  auto model = std::make_shared<ToolManagerViewModel>(gate);
  Screen list(AnyView(pages::ToolCallLogListView{model}), {300, 600});
  // Started as a task and not awaited, so the list can be examined while the gate holds the load
  // in the middle.
  auto loading = kivo::platform::async::spawn(model->reloadLog());
  list.refresh(mainActor);
  // Proves that the fetch has reached the gate, so the loading state below belongs to a load under
  // way and not to one that has yet to begin.
  ASSERT_TRUE(gate->held);
  EXPECT_TRUE(showsText(list.graph.root(), "Loading..."));
  EXPECT_TRUE(list.find("kivo.tool-manager.log.loading"));
  gate->release();
  list.refresh(mainActor);
  EXPECT_TRUE(loading.isFinished());
  EXPECT_TRUE(showsText(list.graph.root(), "No tool calls recorded"));
  EXPECT_TRUE(showsText(list.graph.root(), "Tool executions will appear here once recorded."));

  // Exactly one page: all rows, and the spinner below them until the next page comes back empty.
  for (int index = 0; index < 50; ++index) seed(entry("read_file", index));
  run(model->reloadLog());
  ASSERT_EQ(model->records().size(), 50u);
  // A page holds 50 rows. A full one cannot tell whether another follows, so the model assumes
  // that there is more until an empty page says otherwise.
  EXPECT_TRUE(model->hasMoreLog());
  Screen tall(AnyView(pages::ToolCallLogListView{model}), {300, 200});
  tall.refresh(mainActor);
  EXPECT_TRUE(model->hasMoreLog()) << "the last row is out of view: no next page asked for";
  // At 200 points high the view has room for a few of the 50 rows. Building them all would also
  // make the last one appear and ask for the next page at once.
  int rowsBuilt = countViewsOf(tall.graph.root(), typeid(kivo::kivo_ui::AppListRow));
  EXPECT_GT(rowsBuilt, 0);
  EXPECT_LT(rowsBuilt, 20) << "only the rows in view are built";

  // High enough for all 50 rows, so this time the last one is in view.
  Screen whole(AnyView(pages::ToolCallLogListView{model}), {300, 6000});
  // Updated and laid out by hand, because refresh would also run the main actor: the next page
  // would come back empty and the spinner would be gone before it could be seen.
  whole.graph.update();
  whole.graph.layout(whole.size);
  EXPECT_TRUE(whole.find("kivo.tool-manager.log.more")) << "the spinner shows while more may exist";
  whole.refresh(mainActor);
  EXPECT_FALSE(model->hasMoreLog()) << "the last row's appearance asked for the next page, which was empty";
  EXPECT_EQ(model->records().size(), 50u);
  EXPECT_FALSE(whole.find("kivo.tool-manager.log.more"));

  // A reload with rows present keeps them on screen rather than the loading state.
  auto again = kivo::platform::async::spawn(model->reloadLog());
  // Again the main actor is not run, so the list is seen before the reload has had its turn to
  // finish.
  whole.graph.update();
  whole.graph.layout(whole.size);
  EXPECT_FALSE(showsText(whole.graph.root(), "Loading..."));
  EXPECT_GT(countViewsOf(whole.graph.root(), typeid(kivo::kivo_ui::AppListRow)), 40);
  whole.refresh(mainActor);
  EXPECT_TRUE(again.isFinished());
}

TEST_F(ToolManagerPagesTest, RecordsOfEachStatusAndAFailedCallsErrorTextInListAndDetail) {
  // The times 10, 20 and 5 put the records in the order failed, this one, bare, which is why this
  // one is found at index 1 later on.
  auto ok = entry("read_file", 10);
  ok.toolDisplayName = "Read File";
  ok.argumentsJSON = R"({"path":"文档/说明.md"})";
  ok.resultContent = "第一行\nsecond line";
  ok.toolCallID = "call-ok";
  ok.turnID = turn;
  ok.completedAt = Date::fromTimeIntervalSinceReferenceDate(11.5);
  ok.duration = 1.5;
  ok.resultJSON = R"({"content":"第一行"})";
  seed(ok);
  auto failed = entry("run_command", 20);
  failed.resultIsError = true;
  failed.resultContent = "Command failed: exit status 127 (bash: nosuch: command not found)";
  failed.riskLevel = "";
  seed(failed);
  auto bare = entry("glob", 5);
  seed(bare);

  auto model = makeModel();
  Screen page(AnyView(ToolManagerSettingsView{model}), {1100, 800});
  page.refresh(mainActor);
  pick(page, "Execution Log");
  page.refresh(mainActor);
  ASSERT_EQ(model->records().size(), 3u);
  const auto& root = page.graph.root();
  EXPECT_TRUE(showsText(root, "3 records loaded"));
  EXPECT_TRUE(showsText(root, "Read File")) << "the display name is the title";
  EXPECT_TRUE(showsText(root, "run_command")) << "the tool name stands in for an empty display name";
  EXPECT_TRUE(showsText(root, "glob")) << "the tool name stands in for an empty result as the preview";
  EXPECT_TRUE(showsText(root, failed.resultContent)) << "the failure's text is the preview";
  // Symbols are counted inside the list column, since the detail column beside it shows a status
  // of its own.
  const Node* listColumn = page.find("kivo.tool-manager.log");
  ASSERT_TRUE(listColumn);
  EXPECT_EQ(countSymbolsNamed(*listColumn, "exclamationmark.triangle"), 1);
  // The successful call and the bare one: a record counts as a success unless its result is marked
  // as an error.
  EXPECT_EQ(countSymbolsNamed(*listColumn, "checkmark.circle"), 2);
  // The newest record is selected by the load: the failed call.
  EXPECT_TRUE(showsText(root, "Current: run_command"));
  EXPECT_TRUE(showsText(root, "Failed"));
  EXPECT_EQ(countSymbolsNamed(root, "xmark"), 1);
  EXPECT_TRUE(showsText(root, "—")) << "an empty risk level";
  EXPECT_TRUE(showsText(root, "{}")) << "empty arguments";
  EXPECT_FALSE(page.find("kivo.tool-manager.record.result-json"));
  // Without completion, duration, turn and call id: six rows and five dividers between them.
  const Node* details = page.find("kivo.tool-manager.record.details");
  ASSERT_TRUE(details);
  // The four rows for completion, duration, turn and call ID are left out rather than shown empty,
  // and a divider stands between rows but not after the last: six rows, five dividers.
  EXPECT_EQ(countViewsOf(*details, typeid(kivo::kivo_ui::AppMetadataRow)), 6);
  EXPECT_EQ(countViewsOf(*details, typeid(kivo::kivo_ui::AppSettingsDivider)), 5);
  std::string conversationText = conversation.uuidString();
  // The page shows UUIDs in capitals. The cast to unsigned char is needed because toupper is
  // undefined for negative values.
  for (char& c : conversationText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(showsText(root, conversationText));

  // Copied, so that the ID stays good whatever the model does with its records during the press
  // and the refresh.
  const std::string okID = model->records()[1].id;
  ASSERT_TRUE(page.press("kivo.tool-manager.log.row." + okID));
  page.refresh(mainActor);
  EXPECT_EQ(model->selectedRecordID(), okID);
  // Looked up again, because the refresh may have replaced the nodes of the detail that was shown
  // before.
  const Node* detail = page.find("kivo.tool-manager.record.details");
  ASSERT_TRUE(detail);
  // The six rows of the bare record plus completion, duration, turn and call ID.
  EXPECT_EQ(countViewsOf(*detail, typeid(kivo::kivo_ui::AppMetadataRow)), 10);
  EXPECT_EQ(countViewsOf(*detail, typeid(kivo::kivo_ui::AppSettingsDivider)), 9);
  EXPECT_TRUE(showsText(root, "Current: Read File"));
  EXPECT_TRUE(showsText(root, "Success"));
  EXPECT_TRUE(showsText(root, "1.500 s"));
  EXPECT_TRUE(showsText(root, "call-ok"));
  EXPECT_TRUE(showsText(root, ok.argumentsJSON)) << "arguments as stored";
  EXPECT_TRUE(showsText(root, ok.resultContent));
  EXPECT_TRUE(page.find("kivo.tool-manager.record.result-json"));
  // Arguments and result are both far too short to be cut, so the note about cutting must be
  // absent.
  EXPECT_FALSE(showsText(root, "Output truncated"));
}

TEST_F(ToolManagerPagesTest, ALongResultShowsMoreInStepsThatSurviveAnotherSelection) {
  auto big = entry("read_file", 2);
  big.resultContent = std::string(9000, 'r');
  // Nine characters before the run of letters and two after it give the 11 on top of 100000.
  big.argumentsJSON = "{\"text\":\"" + std::string(100000, 'a') + "\"}";  // 100011 characters
  seed(big);
  auto other = entry("ls", 1);
  other.argumentsJSON = std::string(30000, 'b');
  seed(other);
  auto model = makeModel();
  run(model->reloadLog());
  Screen detail(AnyView(pages::ToolCallRecordDetailView{model}), {700, 900});
  detail.refresh(mainActor);
  // Finds the node anew each time, since a press redraws the section, and measures the first text
  // in it. The texts here are plain ASCII, so the byte count is also the character count.
  auto shownArguments = [&] {
    const Node* node = detail.find("kivo.tool-manager.record.arguments.text");
    EXPECT_TRUE(node);
    const auto texts = node ? textsBelow(*node) : std::vector<std::string>{};
    return texts.empty() ? std::size_t(0) : texts.front().size();
  };
  // The first limit. Each press adds 50000, so the steps are 20000, 70000 and 120000, and the last
  // is more than the 100011 characters there are: the whole text shows and the button goes away.
  EXPECT_EQ(shownArguments(), 20000u);
  EXPECT_TRUE(showsText(detail.graph.root(), "Output truncated"));
  ASSERT_TRUE(detail.press("kivo.tool-manager.record.arguments.more"));
  detail.refresh(mainActor);
  EXPECT_EQ(shownArguments(), 70000u);
  ASSERT_TRUE(detail.press("kivo.tool-manager.record.arguments.more"));
  detail.refresh(mainActor);
  EXPECT_EQ(shownArguments(), 100011u);
  EXPECT_FALSE(detail.find("kivo.tool-manager.record.arguments.more"));

  // The raised limit belongs to the section's place, not to the record.
  model->setSelectedRecordID(model->records()[1].id);
  detail.refresh(mainActor);
  // These 30000 characters are more than the first limit of 20000, so they show in full because
  // the raised limit is still in force.
  EXPECT_EQ(shownArguments(), 30000u);
  EXPECT_FALSE(showsText(detail.graph.root(), "Output truncated"));
}

TEST_F(ToolManagerPagesTest, StatisticsRowsAndDetailShowTheComputedFigures) {
  // Three calls of one tool, of 1 second, 2 seconds and no duration, with one error among them,
  // and a single call of another.
  auto a = entry("read_file", 1);
  a.duration = 1;
  seed(a);
  auto b = entry("read_file", 2);
  b.duration = 2;
  b.resultIsError = true;
  seed(b);
  seed(entry("read_file", 3));
  seed(entry("glob", 4));
  auto model = makeModel();
  Screen page(AnyView(ToolManagerSettingsView{model}), {1100, 700});
  page.refresh(mainActor);
  pick(page, "Usage Statistics");
  page.refresh(mainActor);
  const auto& root = page.graph.root();
  EXPECT_TRUE(showsText(root, "4 total calls"));
  // Rows are found by tool name, so each figure is checked against its own tool and not just
  // somewhere on the page.
  const Node* readRow = page.find("kivo.tool-manager.stats.row.read_file");
  ASSERT_TRUE(readRow);
  EXPECT_TRUE(showsText(*readRow, "1 errors"));
  EXPECT_TRUE(showsText(*readRow, "3 calls"));
  const Node* globRow = page.find("kivo.tool-manager.stats.row.glob");
  ASSERT_TRUE(globRow);
  EXPECT_TRUE(showsText(*globRow, "0 errors"));
  // Most calls first, and that one selected.
  EXPECT_TRUE(showsText(root, "Current: read_file"));
  const Node* detail = page.find("kivo.tool-manager.stats.detail");
  ASSERT_TRUE(detail);
  // The call without a duration counts as zero: (1 + 2 + 0) / 3 is 1.00 s, where leaving it out
  // would give 1.50 s. One error in three calls gives the 33.3%.
  for (const char* text : {"3 calls", "1 errors", "33.3%", "avg 1.00s", "Total Calls", "Errors", "Error Rate", "Average Duration"})
    EXPECT_TRUE(showsText(*detail, text)) << text;

  ASSERT_TRUE(page.press("kivo.tool-manager.stats.row.glob"));
  page.refresh(mainActor);
  ASSERT_TRUE(page.press("kivo.tool-manager.stats.row.glob"));  // pressing it again keeps it
  page.refresh(mainActor);
  EXPECT_EQ(model->selectedStatToolName(), "glob");
  detail = page.find("kivo.tool-manager.stats.detail");
  ASSERT_TRUE(detail);
  EXPECT_TRUE(showsText(*detail, "0.0%"));
  // The only call of this tool has no duration, so its average is zero rather than missing.
  EXPECT_TRUE(showsText(*detail, "avg 0.00s"));
}

TEST_F(ToolManagerPagesTest, EmptyStatisticsAndToolsShowTheirPlaceholders) {
  auto model = makeModel();
  // List and detail stand side by side without the settings page around them, and the test starts
  // no load, so the model stays as it was made.
  Screen stats(AnyView(kivo::ui_core::HStack({AnyView(pages::ToolCallStatsListView{model}), AnyView(pages::ToolCallStatDetailView{model})})),
               {900, 600});
  stats.refresh(mainActor);
  EXPECT_TRUE(showsText(stats.graph.root(), "No statistics yet"));
  EXPECT_TRUE(showsText(stats.graph.root(), "Select a statistic"));

  // A manager made on the spot has no tools, whatever the fixture's own has been given.
  auto none = std::make_shared<ToolManagerViewModel>(std::make_shared<ToolManagerCapabilityAdapter>(ToolManager::make(), nullptr));
  Screen tools(AnyView(kivo::ui_core::HStack({AnyView(pages::ToolManagerToolListView{none}), AnyView(pages::ToolManagerToolDetailView{none})})),
               {900, 600});
  tools.refresh(mainActor);
  EXPECT_TRUE(showsText(tools.graph.root(), "No Tools Registered"));
  EXPECT_TRUE(showsText(tools.graph.root(), "Select a tool"));
}

TEST_F(ToolManagerPagesTest, TheToolDetailShowsPluginCapabilityAndSortedSchema) {
  const Json schema = Json::parse(R"({"type":"object","required":["path"],"properties":{"path":{"type":"string"}}})");
  manager->registerTool(std::make_shared<PageTool>("read_notes", ToolExecutionCapability::parallelReadOnly, schema),
                        "com.vorlane.kivo.plugin.notes");
  addTool("ls_fake");  // registered under "test"
  auto model = makeModel();
  run(model->reloadTools());
  // Set after the load, because the load makes a selection of its own.
  model->setSelectedToolName("read_notes");
  Screen tools(AnyView(kivo::ui_core::HStack({AnyView(pages::ToolManagerToolListView{model}), AnyView(pages::ToolManagerToolDetailView{model})})),
               {1000, 800});
  tools.refresh(mainActor);
  const auto& root = tools.graph.root();
  EXPECT_TRUE(showsText(root, "notes"));
  EXPECT_TRUE(showsText(root, "test")) << "an id without a known prefix stays whole";
  const Node* detail = tools.find("kivo.tool-manager.tool.detail");
  ASSERT_TRUE(detail);
  EXPECT_TRUE(showsText(*detail, "Reads read_notes from the workspace."));
  EXPECT_TRUE(showsText(*detail, "com.vorlane.kivo.plugin.notes"));
  // The id under the name and in the "Plugin" row; the row's keeps both ends when cut.
  std::vector<const kivo::ui_core::TextSpec*> ids;
  // Collects the matching texts in tree order, so the one under the name comes first and the row's
  // second. The pointers lead into the tree and hold until it is next refreshed.
  kivo::ui_core::testing::collectNodes(*detail, [&](const Node& node) {
    if (const auto* text = node.payloadAs<kivo::ui_core::TextSpec>(); text && text->text == "com.vorlane.kivo.plugin.notes")
      ids.push_back(text);
  });
  ASSERT_EQ(ids.size(), 2u);
  // One line, cut in the middle: a long ID keeps its beginning and the plugin's own name at its
  // end.
  EXPECT_EQ(ids[1]->lineLimit, 1);
  EXPECT_EQ(ids[1]->truncationMode, kivo::ui_core::TruncationMode::middle);
  EXPECT_TRUE(showsText(*detail, "Parallel (read-only)"));
  EXPECT_TRUE(showsText(*detail, pages::inputSchemaText(schema)));
  // The row is named by plugin ID and tool name together, which keeps tools of the same name in
  // two plugins apart.
  const Node* row = tools.find("kivo.tool-manager.tools.row.com.vorlane.kivo.plugin.notes.read_notes");
  ASSERT_TRUE(row);
  const auto tree = tools.graph.accessibilityTree();
  // Returns the first match, depth first, as a pointer into the tree, so the tree above has to
  // stay in a variable for as long as the element is used.
  std::function<const kivo::ui_core::AccessibilityElement*(const kivo::ui_core::AccessibilityElement&)> search =
      [&](const kivo::ui_core::AccessibilityElement& at) -> const kivo::ui_core::AccessibilityElement* {
    if (at.identifier == "kivo.tool-manager.tools.row.com.vorlane.kivo.plugin.notes.read_notes") return &at;
    for (const auto& child : at.children)
      if (const auto* found = search(child)) return found;
    return nullptr;
  };
  const auto* element = search(tree);
  ASSERT_TRUE(element);
  // The selection must reach the accessibility tree too, not just the way the row is drawn.
  EXPECT_TRUE(element->isSelected);
}

TEST(ToolManagerSettingsEntry, TheBootRegistersThePageWhichKeepsItsModelWhileTheWindowIsEvaluatedAgain) {
  ScopedMainActor mainActor;
  auto kernel = std::make_shared<kivo::kernel_core::KernelCoreContainer>();
  kernel->registerProvider<kivo::provider_storage::StorageProviding>(
      std::make_shared<kivo::provider_storage::DefaultStorageProvider>(kivo::test::makeTempDirectory("tool-manager-entry")));
  auto settings = std::make_shared<kivo::provider_setting_view::DefaultSettingViewProviding>();
  kernel->registerProvider<kivo::provider_setting_view::SettingViewProviding>(settings);
  auto plugin = std::make_shared<kivo::plugin_tool_manager::PluginToolManager>();
  plugin->onBoot(*kernel);

  const auto entries = settings->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, "com.vorlane.kivo.plugin.tool-manager.tools");
  EXPECT_EQ(entries[0].title, "Tools");
  EXPECT_EQ(entries[0].systemImage, "wrench.and.screwdriver");
  EXPECT_EQ(entries[0].order, 6);
  // The page stands by itself in the sidebar, outside any group.
  EXPECT_FALSE(entries[0].group);

  Screen window(settings->makeSettingView(), {1200, 760});
  window.refresh(mainActor);  // the window selects its first page
  ASSERT_TRUE(window.find("kivo.tool-manager.page"));
  const auto& groups = plugin->service()->toolsByPlugin();
  // The load selects the first tool by itself, so a second one is needed to tell a kept selection
  // from a fresh start.
  ASSERT_GE(groups.front().second.size(), 2u);
  const std::string second = groups.front().second[1]->name();
  ASSERT_TRUE(window.press("kivo.tool-manager.tools.row." + std::string(kivo::plugin_tool_manager::PluginToolManager::pluginID) + "." + second));
  window.refresh(mainActor);
  EXPECT_TRUE(showsText(window.graph.root(), "Current: " + second));
  // Another page joining makes the window build its pages again; the selection stays.
  settings->registerEntries({kivo::provider_setting_view::SettingEntryItem("other", "Other", "gear", 99, std::nullopt, [] { return AnyView(); })});
  // If each build of the pages made a new model, its load would select the first tool again, and
  // the second would no longer be the current one.
  window.refresh(mainActor);
  EXPECT_TRUE(showsText(window.graph.root(), "Other"));
  EXPECT_TRUE(showsText(window.graph.root(), "Current: " + second));

  // Without the settings service there is no page, and the boot goes on.
  auto bare = std::make_shared<kivo::kernel_core::KernelCoreContainer>();
  auto again = std::make_shared<kivo::plugin_tool_manager::PluginToolManager>();
  // This kernel has no storage either, so the boot has to manage without both.
  again->onBoot(*bare);
  EXPECT_TRUE(again->service());
  // Each plugin is shut down with the kernel it was booted with.
  plugin->onShutdown(*kernel);
  again->onShutdown(*bare);
}

}  // namespace

namespace {

// A list drawn first with its placeholder and then with rows (the first load) lays the rows out
// across the column, not at the width of the rows it had built before.
TEST_F(ToolManagerPagesTest, RowsThatReplaceThePlaceholderSpanTheColumn) {
  auto model = makeModel();
  // The fixed width of 300 gives the rows a known column to fill.
  Screen stats(AnyView(pages::ToolCallStatsListView{model}).frame(300.0, std::nullopt), {300, 600});
  Screen tools(AnyView(pages::ToolManagerToolListView{model}).frame(300.0, std::nullopt), {300, 600});
  stats.refresh(mainActor);
  tools.refresh(mainActor);
  // The placeholder has to be drawn once before any row exists; a list that started out with rows
  // would not go through the change this test is about.
  ASSERT_TRUE(showsText(stats.graph.root(), "No statistics yet"));
  ASSERT_TRUE(showsText(tools.graph.root(), "No Tools Registered"));

  seed(entry("read_file", 1));
  addTool("ls_fake");
  run(model->reloadStats());
  run(model->reloadTools());
  stats.refresh(mainActor);
  tools.refresh(mainActor);
  for (auto* screen : {&stats, &tools}) {
    const Node* row = nullptr;
    // Keeps the first list row it meets; the later ones do not overwrite it.
    kivo::ui_core::testing::collectNodes(screen->graph.root(), [&](const Node& node) {
      if (!row && node.viewType && *node.viewType == typeid(kivo::kivo_ui::AppListRow)) row = &node;
    });
    ASSERT_TRUE(row);
    // The padding takes 16 of the 300 points. A row laid out at the width of its own short text
    // would be much narrower.
    EXPECT_DOUBLE_EQ(row->frame().width, 284) << "the column less the stack's padding";
  }
}

}  // namespace
