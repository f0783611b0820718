// The ACP settings page and its setup sheet as node trees: the server the running program has beside
// it (run to see that it answers), the copy button's 1.5 s confirmation, the guide cards, the
// sheet's step navigation, and the pictures chosen for each step.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginACP/ACPGuideIllustrations.hpp"
#include "PluginACP/ACPSettingsView.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_acp {
namespace {

using namespace ui_core;
using ui_core::testing::GraphHarness;
using ui_core::testing::showsText;
using ui_core::testing::textsBelow;

// Accepts every write and keeps them all in order, so a test can check how often something was
// copied as well as what.
class RecordingClipboard final : public Clipboard {
 public:
  bool writeText(const std::string& text) override {
    writes.push_back(text);
    return true;
  }
  std::optional<std::string> readText() const override {
    return writes.empty() ? std::nullopt : std::optional(writes.back());
  }
  std::vector<std::string> writes;
};

// Searches depth first, a parent before its children, and returns the first match. The result
// points into `root`, which the caller must keep alive; null means no match.
const AccessibilityElement* findElement(const AccessibilityElement& root, const std::function<bool(const AccessibilityElement&)>& match) {
  if (match(root)) return &root;
  for (const auto& child : root.children)
    if (const auto* found = findElement(child, match)) return found;
  return nullptr;
}

// The pressable element whose label is `label`, as it is now.
std::optional<AccessibilityElement> button(GraphHarness& harness, const std::string& label) {
  // The tree is local to this call, so the element is returned as a copy. Its node id is what
  // later calls to activate need.
  const auto tree = harness.graph.accessibilityTree();
  const auto* found = findElement(tree, [&](const AccessibilityElement& e) { return e.canPress && e.label == label; });
  return found ? std::optional(*found) : std::nullopt;
}

// Looks the button up afresh, activates it and refreshes, so the caller can check the new tree
// directly. A failed ASSERT leaves only this helper; the calling test records the failure and goes
// on.
void press(GraphHarness& harness, const std::string& label) {
  const auto element = button(harness, label);
  ASSERT_TRUE(element) << label << "\n" << harness.graph.accessibilityTree().dump();
  ASSERT_TRUE(harness.graph.activate(element->node)) << label;
  harness.refresh();
}

TEST(ACPSetupGuides, TheServerLiesBesideTheRunningProgramAndTheEditorEntryQuotesItsPath) {
  // With no server found anywhere, the answer is still the place beside the program, as the last
  // case of the search test below shows.
  EXPECT_EQ(acpExecutablePath("/opt/kivo/bin/kivo-preview"), "/opt/kivo/bin/kivo-acp");
  // A program of the build tree has no server beside it: the build tree's is named.
  ASSERT_FALSE(std::filesystem::exists(currentExecutablePath().parent_path() / "kivo-acp"));
  // weakly_canonical removes links and dot segments from the build's path, so both sides are
  // compared in resolved form.
  EXPECT_EQ(std::filesystem::path(acpExecutablePath(currentExecutablePath())),
            std::filesystem::weakly_canonical(KIVO_ACP_EXECUTABLE));

  // Compared character by character, since the line breaks and indentation are part of what the
  // user pastes.
  EXPECT_EQ(zedAgentServersSnippet("/Applications/Kivo.app/Contents/MacOS/kivo-acp"),
            "{\n"
            "  \"agent_servers\": {\n"
            "    \"Kivo\": {\n"
            "      \"type\": \"custom\",\n"
            "      \"command\": \"/Applications/Kivo.app/Contents/MacOS/kivo-acp\",\n"
            "      \"args\": [],\n"
            "      \"env\": {}\n"
            "    }\n"
            "  }\n"
            "}");
  // Quotes, backslashes and line breaks in a folder name stay inside the command's string.
  for (const std::string& path : {std::string("/home/a \"b\"/kivo-acp"), std::string("/tmp/x\\\", \"args\": [\"-e\"], \"y\": \"/kivo-acp"),
                                 std::string("/tmp/line\nbreak/kivo-acp"), std::string("/srv/\xe6\x97\xa5\xe6\x9c\xac/kivo-acp")}) {
    SCOPED_TRACE(path);
    // Reading the snippet back shows that the escaping is right. The second path has a backslash
    // just before a quote: escaping the quote alone would give two backslashes and a bare quote,
    // which ends the string early.
    const auto entry = platform::json::parse(zedAgentServersSnippet(path));
    const auto& kivo = entry.at("agent_servers").at("Kivo");
    // The four members are type, command, args and env; a path that broke out of its string would
    // change this count or the args.
    EXPECT_EQ(kivo.size(), 4u);
    EXPECT_EQ(kivo.at("command").get<std::string>(), path);
    EXPECT_TRUE(kivo.at("args").empty());
  }
}

// A folder tree of programs: `executable` marks a file executable.
void makeFile(const std::filesystem::path& path, bool executable) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n";
  // Sets the mode outright, 0700 or 0600, so the umask of the test run has no influence.
  std::filesystem::permissions(path, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read |
                                                                                          std::filesystem::perms::owner_write);
}

TEST(ACPSetupGuides, TheServerIsTheOneBesideTheProgramElseTheBuildTreesElseTheFirstOnPath) {
  // mkdtemp replaces the six X in place, which is why `pattern` is a writable string and is read
  // again only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-acp-locate-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern;
  makeFile(root / "installed/kivo-desktop", true);
  makeFile(root / "installed/kivo-acp", true);
  makeFile(root / "bare/kivo-desktop", true);
  makeFile(root / "unrunnable/kivo-desktop", true);
  // The file is there but may not be executed, so a search that only asked for existence would
  // wrongly stop here.
  makeFile(root / "unrunnable/kivo-acp", false);
  makeFile(root / "build/Sources/Hosts/kivo-desktop/kivo-desktop", true);
  makeFile(root / "build/Sources/Hosts/kivo-acp/kivo-acp", true);
  makeFile(root / "first/kivo-acp", true);
  makeFile(root / "second/kivo-acp", true);
  std::filesystem::create_directories(root / "empty");
  const auto build = root / "build";
  const auto buildProgram = build / "Sources/Hosts/kivo-acp/kivo-acp";
  // Five entries: a folder without a server, a relative folder, an empty entry, then two folders
  // that both hold one. The search has to pass over the first three and take `first`, not
  // `second`.
  const std::string path = (root / "empty").string() + ":relative/dir::" + (root / "first").string() + ":" + (root / "second").string();
  struct Case {
    const char* name;
    std::filesystem::path executable, buildRoot;
    std::string searchPath;
    std::filesystem::path expected;
  };
  // The cases follow the order of preference: beside the program, then the build tree, then PATH,
  // then the place beside the program even though nothing is there. The path
  // build/../bare/kivo-desktop begins with the build root's text but resolves to
  // bare/kivo-desktop, so comparing prefixes without resolving the dots would take it for a
  // program of the build tree.
  const std::vector<Case> cases{
      {"installed side by side", root / "installed/kivo-desktop", build, path, root / "installed/kivo-acp"},
      {"a program of the build tree", build / "Sources/Hosts/kivo-desktop/kivo-desktop", build, path, buildProgram},
      {"elsewhere: the first on PATH", root / "bare/kivo-desktop", build, path, root / "first/kivo-acp"},
      {"beside it but not runnable", root / "unrunnable/kivo-desktop", build, path, root / "first/kivo-acp"},
      {"a path that only passes through the build tree", build / "../bare/kivo-desktop", build, path, root / "first/kivo-acp"},
      {"no build tree known", build / "Sources/Hosts/kivo-desktop/kivo-desktop", "", (root / "second").string(), root / "second/kivo-acp"},
      {"nowhere: where an installation puts it", root / "bare/kivo-desktop", build, "relative:" + (root / "empty").string(),
       root / "bare/kivo-acp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(locateACPExecutable(c.executable, c.buildRoot, buildProgram, c.searchPath), c.expected);
  }
  std::filesystem::remove_all(root);
}

TEST(ACPSetupGuides, ZedSaysCtrlAndXcodeKeepsItsMacStepsAndSaysSo) {
  const auto guides = acpAppGuides("/opt/kivo/kivo-acp");
  // An ASSERT, because the checks below index both guides.
  ASSERT_EQ(guides.size(), 2u);
  EXPECT_EQ(guides[0].id, "xcode");
  EXPECT_EQ(guides[1].id, "zed");
  for (const auto& guide : guides) EXPECT_EQ(guide.steps.size(), 4u) << guide.id;

  EXPECT_EQ(guides[1].steps[0].bodyKey, "Open the command palette (Ctrl+Shift+P), search for and run \"agent: open settings\".");
  EXPECT_FALSE(guides[1].platformNoteKey);
  // Only the third step, index 2, carries code to copy.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(guides[1].steps[i].code.has_value(), i == 2) << i;
  EXPECT_EQ(guides[1].steps[2].code, zedAgentServersSnippet("/opt/kivo/kivo-acp"));

  ASSERT_TRUE(guides[0].platformNoteKey);
  EXPECT_EQ(guides[0].steps[0].bodyKey, "In Xcode, choose Xcode > Settings, then select Intelligence.");
  for (const auto& step : guides[0].steps) EXPECT_FALSE(step.code);
  // Each page gets new step ids.
  EXPECT_NE(acpAppGuides("/x")[1].steps[0].id, acpAppGuides("/x")[1].steps[0].id);
}

// The copy button's clipboard is shared by all pages, so it is set for each test and cleared
// afterwards; otherwise a later test would write into this test's recorder.
struct PageFixture : ::testing::Test {
  void SetUp() override { kivo_ui::CopyMessageButton::setClipboard(clipboard); }
  void TearDown() override { kivo_ui::CopyMessageButton::setClipboard(nullptr); }

  std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
  std::shared_ptr<std::filesystem::path> program = std::make_shared<std::filesystem::path>("/opt/kivo/bin/kivo-preview");
  // The closure shares ownership of `program`, so a test can move the installation by assigning to
  // it. `program` must stay declared above `page`, whose initializer copies it.
  ACPSettingsView page{[program = program] { return *program; }};
};

TEST_F(PageFixture, ShowsThePathAboveTheXcodeAndZedCardsAndFollowsAMovedInstallation) {
  GraphHarness harness(AnyView(page), {900, 900});
  harness.refresh();
  const auto texts = textsBelow(harness.graph.root());
  // Gives the position of the first text equal to `text`, or texts.size() when there is none.
  const auto at = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  ASSERT_TRUE(showsText(harness.graph.root(), "/opt/kivo/bin/kivo-acp"));
  EXPECT_LT(at("ACP executable path"), at("Xcode"));
  EXPECT_LT(at("Xcode"), at("Zed"));
  EXPECT_TRUE(showsText(harness.graph.root(), "Connect Kivo to external editors"));
  EXPECT_TRUE(showsText(harness.graph.root(), "Xcode 27 or later (Xcode 26.6 has early ACP support)."));
  EXPECT_TRUE(showsText(harness.graph.root(), "Recent Zed release"));

  // The path section, then the Xcode card, then the Zed card.
  const Rect path = harness.frame("acp.path");
  const Rect xcode = harness.frame("acp.guide.xcode");
  const Rect zed = harness.frame("acp.guide.zed");
  // Strictly less, so the sections neither overlap nor touch.
  EXPECT_LT(path.maxY(), xcode.minY());
  EXPECT_LT(xcode.maxY(), zed.minY());

  *program = "/usr/local/kivo/kivo-preview";
  // Setting the root again makes the page ask for the program's path anew; changing `program` by
  // itself does not touch what is already drawn.
  harness.graph.setRoot(AnyView(page));
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "/usr/local/kivo/kivo-acp"));
  // The copied text must follow the move too, not only the text shown.
  press(harness, "Copy ACP path");
  EXPECT_EQ(clipboard->writes, std::vector<std::string>{"/usr/local/kivo/kivo-acp"});
}

TEST_F(PageFixture, CopyConfirmsForOneAndAHalfSecondsAndIgnoresPressesMeanwhile) {
  GraphHarness harness(AnyView(page), {900, 900});
  harness.refresh();
  press(harness, "Copy ACP path");
  EXPECT_EQ(clipboard->writes, std::vector<std::string>{"/opt/kivo/bin/kivo-acp"});
  const auto copied = button(harness, "Copied");
  ASSERT_TRUE(copied);
  EXPECT_FALSE(copied->isEnabled);
  EXPECT_FALSE(button(harness, "Copy ACP path"));
  // Activated directly, since press() asserts that the activation succeeds and this button is
  // disabled. The write count at the end shows that nothing was copied.
  harness.graph.activate(copied->node);

  // Time moves only when the test advances it: 1400 ms is still inside the confirmation, and the
  // next 100 ms reach exactly 1500 ms.
  harness.main.advance(std::chrono::milliseconds(1400));
  harness.refresh();
  EXPECT_TRUE(button(harness, "Copied")) << "still confirming before 1.5 s";
  harness.main.advance(std::chrono::milliseconds(100));
  harness.refresh();
  EXPECT_TRUE(button(harness, "Copy ACP path"));
  EXPECT_EQ(clipboard->writes.size(), 1u) << "the disabled button copies nothing";
}

// Runs `program` with a fresh data root, writes `request` as one line to it and returns the first
// line it answers (empty when none comes within 60 s); the program is ended afterwards.
std::string firstAnswer(const std::string& program, const std::string& request) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kivo-acp-answer-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return {};
  const std::filesystem::path root = pattern;
  int input[2], output[2];
  // Close-on-exec matters here: dup2 gives the child descriptors 0 and 1 without the flag, while
  // the four original ends close at exec. The program therefore keeps no spare write end of its
  // own input and can see it end.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return {};
  // Gives the program its own data, config and cache folders, so it neither reads nor changes
  // those of the user running the tests.
  for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}})
    std::filesystem::create_directories(root / folder);
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (const int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
    std::filesystem::remove_all(root);
    return {};
  }
  // The child takes the pipes as its standard input and output and keeps the test's standard
  // error. If exec fails it leaves with 127 through _exit, which skips the exit handlers and
  // stream flushing of the copied test process.
  if (pid == 0) {
    ::dup2(input[0], 0);
    ::dup2(output[1], 1);
    // Set after the fork, so the environment of the test process stays as it was.
    for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}})
      ::setenv(variable, (root / folder).c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  // The line feed completes the request for a program that reads line by line.
  const std::string line = request + "\n";
  (void)!::write(input[1], line.data(), line.size());
  // The parent has closed its copy of the output's write end, so a child that ends early gives end
  // of file here and the loop stops with what it has read, possibly nothing.
  std::string answer;
  char c = 0;
  // The 60000 ms limit applies to each poll, and there is one poll per byte, so it starts again
  // with every byte that arrives.
  pollfd readable{output[0], POLLIN, 0};
  while (::poll(&readable, 1, 60000) == 1 && ::read(output[0], &c, 1) == 1 && c != '\n') answer += c;
  ::close(input[1]);
  kivo::test::signalProcess(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(output[0]);
  // Removed only after waitpid, when the program can no longer write into the folder.
  std::filesystem::remove_all(root);
  return answer;
}

// Goes the whole way a user would: presses the real button, takes the text from the clipboard and
// starts the program it names. The page is made without a path closure, so it looks for the server
// of the running test program.
TEST(ACPSettingsPage, TheCopiedPathIsAServerThatAnswersInitialize) {
  const auto clipboard = std::make_shared<RecordingClipboard>();
  kivo_ui::CopyMessageButton::setClipboard(clipboard);
  GraphHarness harness(AnyView(ACPSettingsView()), {900, 900});
  harness.refresh();
  press(harness, "Copy ACP path");
  // Cleared before the assertions, which may leave the test early and would otherwise leave the
  // recorder set for later tests.
  kivo_ui::CopyMessageButton::setClipboard(nullptr);
  ASSERT_EQ(clipboard->writes.size(), 1u);
  const std::string copied = clipboard->writes.front();
  EXPECT_TRUE(showsText(harness.graph.root(), copied)) << "the page shows what it copies";
  // Checked apart from the answer, so a missing or unrunnable file is not mistaken for a server
  // that stays silent.
  ASSERT_EQ(::access(copied.c_str(), X_OK), 0) << copied;
  const std::string line = firstAnswer(
      copied, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{}}})");
  // An empty or broken line gives no value instead of throwing, and the assertion then prints the
  // path and the line received.
  const auto answer = platform::json::tryParse(line);
  ASSERT_TRUE(answer && answer->is_object()) << copied << ": " << line;
  // The reply must carry the request's id, 1, and a result; an error reply has no protocolVersion
  // and fails the next check.
  EXPECT_EQ((*answer)["id"], 1);
  EXPECT_TRUE((*answer)["result"].contains("protocolVersion")) << line;
}

TEST(ACPSettingsPage, ACopyTheClipboardRefusesIsNotConfirmed) {
  // Reports failure from writeText, which the button has to heed: it must go on offering the copy
  // and must not say "Copied".
  struct Refusing final : Clipboard {
    bool writeText(const std::string&) override { return false; }
    std::optional<std::string> readText() const override { return std::nullopt; }
  };
  kivo_ui::CopyMessageButton::setClipboard(std::make_shared<Refusing>());
  GraphHarness harness(AnyView(ACPSettingsView([] { return std::filesystem::path("/opt/kivo/bin/kivo-desktop"); })), {900, 900});
  harness.refresh();
  press(harness, "Copy ACP path");
  kivo_ui::CopyMessageButton::setClipboard(nullptr);
  EXPECT_FALSE(button(harness, "Copied"));
  EXPECT_TRUE(button(harness, "Copy ACP path"));
}

TEST_F(PageFixture, LeavingThePageDuringTheConfirmationLeavesANewPageReadyToCopy) {
  {
    // The harness goes away at the end of this block, 500 ms into the confirmation, with 1000 ms
    // of it still to run.
    GraphHarness harness(AnyView(page), {900, 900});
    harness.refresh();
    press(harness, "Copy ACP path");
    harness.main.advance(std::chrono::milliseconds(500));
  }
  GraphHarness again(AnyView(page), {900, 900});
  again.refresh();
  // Goes well beyond the 1500 ms of a confirmation, so anything left over from the first page
  // would have shown by now.
  again.main.advance(std::chrono::seconds(2));
  again.refresh();
  EXPECT_TRUE(button(again, "Copy ACP path"));
}

TEST_F(PageFixture, ShowSetupStepsPresentsTheGuidesSheetUntilItIsDismissed) {
  GraphHarness harness(AnyView(page), {900, 900});
  harness.refresh();
  EXPECT_TRUE(harness.graph.presentedSurfaces().empty());
  // `opens` holds pointers into this tree, so it must live to the end of the test. The node ids in
  // it are used again after the sheet has opened and closed, which needs the page's buttons to
  // keep their nodes across refreshes.
  const auto tree = harness.graph.accessibilityTree();
  std::vector<const AccessibilityElement*> opens;
  std::function<void(const AccessibilityElement&)> collect = [&](const AccessibilityElement& e) {
    if (e.canPress && e.label.starts_with("Show setup steps for ")) opens.push_back(&e);
    for (const auto& child : e.children) collect(child);
  };
  collect(tree);
  // The buttons come in card order: index 0 is Xcode, index 1 is Zed.
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[1]->label, "Show setup steps for Zed") << "each button says whose steps it shows";
  ASSERT_TRUE(harness.graph.activate(opens[1]->node));
  harness.refresh();

  auto surfaces = harness.graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].kind, PresentedSurface::Kind::sheet);
  const auto* sheet = surfaces[0].content.as<ACPGuideSetupSheetView>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->guide.id, "zed");
  // The sheet's snippet must name the same server path as the page, here the one beside
  // /opt/kivo/bin/kivo-preview.
  EXPECT_EQ(sheet->guide.steps[2].code, zedAgentServersSnippet("/opt/kivo/bin/kivo-acp"));

  // Calls the closure the page gave the sheet, as its Done buttons do. `sheet` points into
  // `surfaces`, so it must not be used once `surfaces` is assigned again below.
  sheet->dismiss();
  harness.refresh();
  EXPECT_TRUE(harness.graph.presentedSurfaces().empty());

  // Closed by the system instead.
  ASSERT_TRUE(harness.graph.activate(opens[0]->node));
  harness.refresh();
  surfaces = harness.graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].content.as<ACPGuideSetupSheetView>()->guide.id, "xcode");
  // This is the surface's own dismiss, not the sheet's. Both ways have to clear the page's state,
  // or the sheet would be presented again at the next refresh.
  surfaces[0].dismiss();
  harness.refresh();
  EXPECT_TRUE(harness.graph.presentedSurfaces().empty());
}

// The colours of the progress dots, in order.
std::vector<Color> dotColors(GraphHarness& harness) {
  // Takes filled shapes only, in tree order. std::get expects each fill to be a plain colour and
  // throws for any other kind.
  std::vector<Color> colors;
  ui_core::testing::collectNodes(harness.find("acp.sheet.dots"), [&](const Node& node) {
    if (const auto* shape = node.payloadAs<ShapeSpec>(); shape && shape->fill)
      colors.push_back(std::get<Color>(*shape->fill));
  });
  return colors;
}

TEST(ACPGuideSetupSheet, WalksForwardAndBackWithinTheStepsAndClosesFromEitherDone) {
  const auto guides = acpAppGuides("/opt/kivo/kivo-acp");
  int dismissed = 0;
  // The window, 700 by 700, is larger than the sheet, so the 540 by 480 checked below is the
  // sheet's own size and not the space offered to it.
  GraphHarness harness(AnyView(ACPGuideSetupSheetView{guides[1], [&] { ++dismissed; }}).accessibilityIdentifier("sheet"), {700, 700});
  harness.refresh();
  EXPECT_EQ(harness.frame("sheet").width, 540);
  EXPECT_EQ(harness.frame("sheet").height, 480);

  const auto theme = kivo_ui::KivoTheme().wrappedValue();
  // Only the current step's dot has the primary colour; the four dots stand for the four steps.
  EXPECT_EQ(dotColors(harness), (std::vector<Color>{theme->primary(), theme->divider(), theme->divider(), theme->divider()}));
  EXPECT_TRUE(showsText(harness.graph.root(), "Step 1 / 4"));
  EXPECT_TRUE(showsText(harness.graph.root(), "Open agent settings"));
  EXPECT_TRUE(showsText(harness.graph.root(), "agent: open settings")) << "the command-palette picture";
  EXPECT_EQ(harness.graph.findByIdentifier("acp.sheet.code"), nullptr);
  ASSERT_TRUE(button(harness, "Previous"));
  // On the first step Previous stays in place but disabled, whereas Next disappears on the last
  // step.
  EXPECT_FALSE(button(harness, "Previous")->isEnabled);

  press(harness, "Next");
  press(harness, "Next");
  EXPECT_TRUE(showsText(harness.graph.root(), "Step 3 / 4"));
  EXPECT_EQ(dotColors(harness)[2], theme->primary());
  ASSERT_NE(harness.graph.findByIdentifier("acp.sheet.code"), nullptr);
  EXPECT_TRUE(showsText(harness.graph.root(), zedAgentServersSnippet("/opt/kivo/kivo-acp")));
  // The settings once, in the box to copy from, all of it above the footer; not again in a picture.
  EXPECT_FALSE(showsText(harness.graph.root(), "settings.json — Zed")) << "the settings file's picture";
  // The box must end at least 14 points above the Previous button, so the whole snippet fits
  // without running into the footer.
  EXPECT_LE(harness.frame("acp.sheet.code").maxY(), harness.frame("acp.sheet.previous").minY() - 14);
  EXPECT_TRUE(button(harness, "Previous")->isEnabled);

  press(harness, "Next");
  EXPECT_TRUE(showsText(harness.graph.root(), "Step 4 / 4"));
  EXPECT_FALSE(button(harness, "Next")) << "the last step offers Done instead";
  press(harness, "Previous");
  EXPECT_TRUE(showsText(harness.graph.root(), "Step 3 / 4"));
  press(harness, "Next");

  // Two "Done" buttons now: the header's and the footer's; both close.
  const auto tree = harness.graph.accessibilityTree();
  // Holds node ids and not element pointers, so pressing the first button cannot leave the second
  // entry dangling.
  std::vector<std::uint64_t> dones;
  std::function<void(const AccessibilityElement&)> collect = [&](const AccessibilityElement& e) {
    if (e.canPress && e.label == "Done") dones.push_back(e.node);
    for (const auto& child : e.children) collect(child);
  };
  collect(tree);
  ASSERT_EQ(dones.size(), 2u);
  // The closure only counts and does not remove the sheet, so the second button is still there to
  // press.
  for (const auto node : dones) harness.graph.activate(node);
  EXPECT_EQ(dismissed, 2);
}

TEST(ACPGuideIllustration, PicksOnePicturePerStepOfAKnownGuideAndNothingElse) {
  struct Case {
    const char* app;
    int step;
    const char* title;  // the window title; none for no picture
  };
  // Steps count from 0, so 4 and -1 lie just outside the range, and "Zed" shows that the app id is
  // matched with its case. Titles alone do not tell all pictures apart: Xcode's steps 0 and 1
  // share one, and the outline test below separates them.
  for (const Case& c : {Case{"xcode", 0, "Xcode Settings"}, Case{"xcode", 1, "Xcode Settings"}, Case{"xcode", 2, "Add an ACP Agent"},
                        Case{"xcode", 3, "MyProject \u2014 Xcode"}, Case{"xcode", 4, nullptr}, Case{"zed", 0, "main.swift \u2014 Zed"}, Case{"zed", 1, "Agent Settings \u2014 Zed"},
                        Case{"zed", 2, "settings.json \u2014 Zed"}, Case{"zed", 3, "main.swift \u2014 Zed"}, Case{"zed", 4, nullptr},
                        Case{"zed", -1, nullptr}, Case{"Zed", 0, nullptr}, Case{"vim", 0, nullptr}}) {
    SCOPED_TRACE(std::string(c.app) + " " + std::to_string(c.step));
    GraphHarness harness(AnyView(ACPGuideIllustration{c.app, c.step}), {400, 300});
    harness.refresh();
    const auto texts = textsBelow(harness.graph.root());
    if (c.title) {
      EXPECT_TRUE(showsText(harness.graph.root(), c.title));
    } else {
      // For an unknown app or step no text at all is drawn, not even an empty window's title.
      EXPECT_TRUE(texts.empty());
    }
  }
}

TEST(ACPGuideIllustration, TheZedSettingsFileIndentsTenPointsALevel) {
  GraphHarness harness(AnyView(ACPGuideIllustration{"zed", 2}), {400, 300});
  harness.refresh();
  std::vector<double> lefts;
  ui_core::testing::collectNodes(harness.graph.root(), [&](const Node& node) {
    // The window title is not a line of the file, so it is left out; every other text counts as
    // one line.
    if (const auto* text = node.payloadAs<TextSpec>(); text && text->text != "settings.json \u2014 Zed")
      lefts.push_back(node.frame().minX());
  });
  ASSERT_EQ(lefts.size(), 10u);
  const double base = lefts[0];
  // Ten points per nesting level: the outer brace at 0, agent_servers at 10, the Kivo entry at 20
  // and its four members at 30, then the closing braces back out through 20 and 10 to 0.
  const double indents[] = {0, 10, 20, 30, 30, 30, 30, 20, 10, 0};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_NEAR(lefts[i] - base, indents[i], 0.01) << "line " << i + 1;
}

TEST(ACPGuideIllustration, OnlyTheSecondXcodeStepMarksTheAddAgentRow) {
  for (const int step : {0, 1}) {
    GraphHarness harness(AnyView(ACPGuideIllustration{"xcode", step}), {500, 300});
    harness.refresh();
    int outlines = 0;
    ui_core::testing::collectNodes(harness.find("xcode.addAgent"), [&](const Node& node) {
      // A stroke 1.2 wide is what tells the marking outline from other shapes in the row.
      if (const auto* shape = node.payloadAs<ShapeSpec>(); shape && shape->stroke && shape->stroke->style.lineWidth == 1.2) ++outlines;
    });
    // The step doubles as the expected count: no outline at step 0, one at step 1.
    EXPECT_EQ(outlines, step) << step;
  }
}

TEST(XcodeRealSidebar, SelectsOnlyTheRowTitledExactlyIntelligence) {
  // Two titles differ only in the case of their first letter and share an icon, so a match that
  // ignored case would select two rows.
  GraphHarness harness(AnyView(XcodeRealSidebar{{{"General", "gearshape"}, {"intelligence", "sparkles"}, {"Intelligence", "sparkles"}}}),
                       {200, 200});
  harness.refresh();
  std::vector<std::string> selected;
  std::function<void(const AccessibilityElement&)> collect = [&](const AccessibilityElement& e) {
    if (e.isSelected) selected.push_back(e.label);
    for (const auto& child : e.children) collect(child);
  };
  collect(harness.graph.accessibilityTree());
  // Does not end the test when it fails, hence the check for an empty list before the first entry
  // is read.
  EXPECT_EQ(selected.size(), 1u);
  if (!selected.empty()) {
    EXPECT_NE(selected[0].find("Intelligence"), std::string::npos) << selected[0];
  }
}

TEST(XcodeRealFormField, ALongValueLosesItsMiddleAndKeepsBothEnds) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  // The limit counts characters, including the ellipsis. With 11, ten remain and split into five
  // and five; with 4, three remain and the front gets the extra one, giving "ab" and "f". A limit
  // of 1 leaves just the ellipsis and 0 leaves nothing. The Japanese text has six characters of
  // three bytes each, so cutting by bytes would split one.
  for (const Case& c : {Case{"kivo-acp", 8, "kivo-acp"}, Case{"/Applications/Kivo.app/kivo-acp", 11, "/Appl\u2026o-acp"},
                        Case{"abcdef", 4, "ab\u2026f"}, Case{"abcdef", 1, "\u2026"}, Case{"abcdef", 0, ""},
                        Case{"\u65e5\u672c\u8a9e\u306e\u30d1\u30b9", 4, "\u65e5\u672c\u2026\u30b9"}})
    EXPECT_EQ(middleElided(c.text, c.max), c.expected) << c.text << " " << c.max;

  // At 200 points the path does not fit, so the field itself has to choose how much of it to keep.
  GraphHarness harness(AnyView(XcodeRealFormField{"Executable", "/Applications/Kivo.app/Contents/MacOS/kivo-acp", false}).frame(200.0, std::nullopt),
                       {200, 40});
  harness.refresh();
  const auto texts = textsBelow(harness.graph.root());
  // The first text is the field's label, the second its value.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[1].starts_with("/App")) << texts[1];
  EXPECT_TRUE(texts[1].ends_with("kivo-acp")) << texts[1];
  EXPECT_NE(texts[1].find("\u2026"), std::string::npos) << texts[1];
}

}  // namespace
}  // namespace kivo::plugin_acp
