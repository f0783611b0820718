/*
 * Drives FinderSync and its text helpers over real temporary folders, with one recording object
 * serving as all six desktop services. A fixture test presets answers and failures in that object,
 * calls menu or perform, then checks what was recorded and what is on disk. Alerts are answered
 * before present returns, so results can be checked right after the call. Records add up within a
 * test, so expected counts include earlier steps unless the test clears them. The plain TEST cases
 * check the functions that build alert texts, copied paths and shortened titles without a fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "KivoFinder/FinderRequests.hpp"
#include "KivoFinder/FinderSync.hpp"
#include "KivoFinder/HiddenFiles.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kivo_finder {
namespace {

namespace fs = std::filesystem;
using Type = RClickActionType;

// Records what the actions ask of the desktop; the Trash fails for names listed in `failing`, a
// program listed in `launchFailures` does not start, and each alert is answered with the next of
// `answers` (dismissed once they run out).
struct RecordingDesktop final : Launcher, Trash, Clipboard, URLOpener, AlertPresenter, FolderViews {
  // Holds failed attempts too, so its size tells how many launches were tried.
  std::vector<LaunchRequest> launches;
  // Keyed by the request's program, such as "code", not by its desktop entry.
  std::map<std::string, LaunchFailure> launchFailures;
  // One entry per notification, holding the items reported together.
  std::vector<std::vector<fs::path>> hiddenChanges;
  // Successful moves only; a failing item is left out.
  std::vector<fs::path> trashed;
  // Keyed by file name without the folder.
  std::map<std::string, FileError> failing;
  std::vector<std::string> clipboard;
  std::vector<std::string> urls;
  bool opens = true;
  std::vector<Alert> alerts;
  // Button indices, used up from the front; an alert that finds none left is dismissed.
  std::vector<std::size_t> answers;

  std::optional<LaunchFailure> launch(const LaunchRequest& request) override {
    launches.push_back(request);
    if (auto found = launchFailures.find(request.program); found != launchFailures.end()) return found->second;
    return std::nullopt;
  }
  void hiddenChanged(std::span<const fs::path> items) override { hiddenChanges.emplace_back(items.begin(), items.end()); }
  std::optional<FileError> moveToTrash(const fs::path& item) override {
    if (auto found = failing.find(item.filename().string()); found != failing.end()) return found->second;
    trashed.push_back(item);
    return std::nullopt;
  }
  void setText(const std::string& text) override { clipboard.push_back(text); }
  std::optional<std::string> open(const std::string& url) override {
    urls.push_back(url);
    if (opens) return std::nullopt;
    return "No application is registered as handling this file";
  }
  // Calls the completion before returning. The answer is taken off the list first, so an alert
  // raised from within the completion gets the next answer and not the same one.
  void present(Alert alert, std::function<void(std::size_t)> completion) override {
    alerts.push_back(std::move(alert));
    std::size_t answer = dismissed;
    if (!answers.empty()) {
      answer = answers.front();
      answers.erase(answers.begin());
    }
    completion(answer);
  }
};

struct FinderSyncFixture : ::testing::Test {
  // The order of these members matters: make reads both folder and desktop, so they have to be
  // initialised before finderSync.
  fs::path folder = test::makeTempDirectory("finder");
  std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
  std::shared_ptr<FinderSync> finderSync = make(folder / "RClickConfig.json");

  // The same recording object fills each service slot, so a second FinderSync made in a test
  // reports to the same lists. An empty config means no configuration file.
  std::shared_ptr<FinderSync> make(std::optional<fs::path> config, std::string scheme = "kivo") {
    return std::make_shared<FinderSync>(
        FinderServices{desktop, desktop, desktop, desktop, desktop, desktop}, std::move(config), std::move(scheme));
  }
  fs::path makeFolder(const std::string& name) {
    fs::create_directories(folder / name);
    return folder / name;
  }
  fs::path makeFile(const std::string& name, const std::string& content = "") {
    std::ofstream(folder / name) << content;
    return folder / name;
  }
  // The fixture's FinderSync already exists when a test calls this, so the tests rely on menu
  // picking up the file afterwards. The stream closes at the end of the statement, which puts the
  // content on disk before the next call.
  void writeConfig(const std::string& json) { std::ofstream(folder / "RClickConfig.json") << json; }
  // A selection and target without templates, for actions that need none; tests of template
  // entries use the snapshot a menu returns.
  static MenuSnapshot snapshot(std::vector<fs::path> selected, std::optional<fs::path> target) {
    return MenuSnapshot{.selectedURLs = std::move(selected), .targetURL = std::move(target), .templates = {}};
  }
};

// Top-level titles only; submenus are checked separately.
std::vector<std::string> titles(const std::vector<FinderMenuItem>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) result.push_back(item.title);
  return result;
}

// Yields an empty string for a file that cannot be opened.
std::string readAll(const fs::path& file) {
  std::ifstream input(file);
  return std::string(std::istreambuf_iterator<char>(input), {});
}

TEST_F(FinderSyncFixture, BuiltInMenuOffersOpenInKivoOnlyWithAFolderSelected) {
  const auto file = makeFile("a.txt");
  const auto sub = makeFolder("sub");
  const auto link = folder / "link-to-sub";
  fs::create_directory_symlink(sub, link);
  // No configuration file has been written here, so these are the built-in items in their built-in
  // order.
  const std::vector<std::string> withoutKivo = {"在 VS Code 中打开", "在终端中打开", "复制路径", "新建文件"};
  const std::vector<std::string> withKivo = {"在 VS Code 中打开", "在终端中打开", "在 Kivo 中打开", "复制路径",
                                             "新建文件"};
  struct Case {
    std::vector<fs::path> selection;
    std::vector<std::string> titles;
  };
  // A path that does not exist counts as no folder, while a link to a folder counts as one. A file
  // next to a folder does not take the Kivo item away.
  for (const auto& c : std::vector<Case>{{{}, withoutKivo},
                                         {{file}, withoutKivo},
                                         {{folder / "missing"}, withoutKivo},
                                         {{sub}, withKivo},
                                         {{file, sub}, withKivo},
                                         {{link}, withKivo}}) {
    const auto menu = finderSync->menu(MenuRequest{.selectedURLs = c.selection, .targetedURL = folder});
    EXPECT_EQ(menu.title, "Kivo");
    EXPECT_EQ(titles(menu.items), c.titles) << c.selection.size();
  }

  const auto menu = finderSync->menu(MenuRequest{.selectedURLs = {}, .targetedURL = folder});
  const auto& newFile = menu.items.back();
  // The item does nothing itself and just opens its submenu, whose entries carry a tag that
  // indexes the snapshot's templates: tag 1 is the Markdown entry, and templates[1] has the
  // extension "md".
  EXPECT_EQ(newFile.action, std::nullopt);
  EXPECT_EQ(newFile.submenuTitle, "New File");
  EXPECT_EQ(titles(newFile.submenu), (std::vector<std::string>{"文本文档 (.txt)", "Markdown (.md)"}));
  EXPECT_EQ(newFile.submenu[1].tag, std::optional<std::size_t>(1));
  ASSERT_TRUE(menu.snapshot->templates);
  ASSERT_EQ(menu.snapshot->templates->size(), 2u);
  EXPECT_EQ((*menu.snapshot->templates)[1].extensionName, "md");
}

TEST_F(FinderSyncFixture, TheBackgroundMenuLeavesOutWhatActsOnTheSelectionAlone) {
  std::string items;
  // Walks the action types by their numeric values 0 to 9, so this test depends on the
  // enumeration's order and on its having ten consecutive values. A reordered enumeration changes
  // the titles expected below.
  for (int index = 0; index < 10; ++index) {
    if (index) items += ',';
    items += R"({"id":"","type":")" + std::string(toString(static_cast<Type>(index))) + R"(","isEnabled":true})";
  }
  writeConfig(R"({"items":[)" + items + "]}");
  const auto withFolder = finderSync->menu(MenuRequest{.selectedURLs = {makeFolder("sub")}, .targetedURL = folder});
  EXPECT_EQ(titles(withFolder.items),
            (std::vector<std::string>{"新建文件", "复制路径", "在终端中打开", "在 VS Code 中打开", "在 Kivo 中打开",
                                      "删除文件", "隐藏文件", "取消隐藏文件", "显示隐藏文件", "不显示隐藏文件"}));
  // The same configuration with nothing selected: opening in Kivo, deleting, hiding and unhiding
  // drop out, which leaves six of the ten items.
  const auto background = finderSync->menu(MenuRequest{.selectedURLs = {}, .targetedURL = folder});
  EXPECT_EQ(titles(background.items),
            (std::vector<std::string>{"新建文件", "复制路径", "在终端中打开", "在 VS Code 中打开", "显示隐藏文件",
                                      "不显示隐藏文件"}));
}

TEST_F(FinderSyncFixture, MenuFollowsTheConfigurationAndBindsEachMenuToItsOwnSelection) {
  // Three items in an order unlike the built-in one, one with an empty custom title, and three
  // templates of which the middle one is disabled.
  writeConfig(R"({"items":[{"id":"c","type":"copyPath","isEnabled":true,"customTitle":"Copy"},)"
              R"({"id":"n","type":"newFile","isEnabled":true,"customTitle":"From template"},)"
              R"({"id":"d","type":"deleteFile","isEnabled":true,"customTitle":""}],)"
              R"("fileTemplates":[{"id":"1","name":"One","extensionName":"a","content":"","isEnabled":true},)"
              R"({"id":"2","name":"Off","extensionName":"b","content":"","isEnabled":false},)"
              R"({"id":"3","name":"Three","extensionName":"c","content":"3","isEnabled":true}]})");
  const auto first = finderSync->menu(MenuRequest{.selectedURLs = {makeFile("x")}, .targetedURL = folder});
  // The enabled built-ins of the missing types follow (open in Kivo not, with only a file selected).
  ASSERT_EQ(titles(first.items),
            (std::vector<std::string>{"Copy", "From template", "", "在 VS Code 中打开", "在终端中打开"}));
  EXPECT_EQ(first.items[0].iconName, "edit-copy");
  EXPECT_EQ(first.items[0].action, Type::copyPath);
  EXPECT_EQ(titles(first.items[1].submenu), (std::vector<std::string>{"One (.a)", "Three (.c)"}));
  // Tags count the enabled templates alone: "Three" is third in the configuration but has tag 1,
  // because "Off" is skipped.
  EXPECT_EQ(first.items[1].submenu[1].tag, std::optional<std::size_t>(1));

  // A later menu does not change what an earlier menu's items act on.
  const auto other = makeFolder("other");
  // Built before the first menu's actions run, so an implementation keeping just the latest
  // selection would copy y and create the file in the other folder.
  const auto second = finderSync->menu(MenuRequest{.selectedURLs = {makeFile("y")}, .targetedURL = other});
  finderSync->perform(Type::copyPath, *first.snapshot);
  // Tag 1 resolves against the first menu's own templates and gives Three.c with the content "3".
  finderSync->perform(Type::newFile, *first.snapshot, 1);
  EXPECT_EQ(desktop->clipboard, std::vector<std::string>{(folder / "x").string()});
  EXPECT_EQ(readAll(folder / "Three.c"), "3");
  EXPECT_FALSE(fs::exists(other / "Three.c"));
  finderSync->perform(Type::newFile, *second.snapshot, 2);  // outside the submenu: nothing
  EXPECT_TRUE(fs::is_empty(other));
}

TEST_F(FinderSyncFixture, NewFileTakesTheFirstFreeNameAndNeverReplacesAnything) {
  // The name is trimmed and its slash becomes an underscore, and the extension's leading dot is
  // not doubled, which gives 新建_文件.txt.
  const auto make = [&] { finderSync->createNewFile(" 新建/文件 ", ".txt", "hello", folder); };
  // The two calls take the plain name and the suffix 1. With 2 and 3 then occupied by a folder and
  // a dangling link, the third call ends at 4.
  make();
  make();
  fs::create_directory(folder / "新建_文件 2.txt");                              // a folder counts as taken
  fs::create_symlink(folder / "nowhere" / "target", folder / "新建_文件 3.txt");  // so does a dangling link
  make();
  EXPECT_EQ(readAll(folder / "新建_文件.txt"), "hello");
  EXPECT_EQ(readAll(folder / "新建_文件 1.txt"), "hello");
  EXPECT_EQ(readAll(folder / "新建_文件 4.txt"), "hello");
  EXPECT_TRUE(fs::is_symlink(folder / "新建_文件 3.txt"));
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  EXPECT_TRUE(desktop->alerts.empty());

  // The built-in template's name in a folder that is gone, and a name longer than a file name may
  // be: each failure is logged and its alert's advice fits it.
  test::LogCapture log(test::LogCapture::category("finder"));
  // An empty name and an empty extension fall back to 新建文件 and txt, as the alert's text shows.
  finderSync->createNewFile("", "", "", folder / "gone");
  // Three hundred bytes, over the 255 that common file systems allow for one name.
  finderSync->createNewFile(std::string(300, 'n'), "txt", "", folder);
  ASSERT_EQ(desktop->alerts.size(), 2u);
  EXPECT_EQ(desktop->alerts[0].message, "无法新建文件");
  EXPECT_EQ(desktop->alerts[0].informative, "无法在「" + (folder / "gone").string() +
                                                "」中创建「新建文件.txt」。\n\n原因：No such file or directory"
                                                "\n\n该文件夹已不存在，可能已被移动或删除。");
  EXPECT_EQ(desktop->alerts[0].buttons, std::vector<std::string>{"好"});
  EXPECT_TRUE(desktop->alerts[1].informative.ends_with(
      "原因：File name too long\n\n文件名超出了文件系统允许的长度：请把模板的名称改短。"))
      << desktop->alerts[1].informative;
  // The two failures log identical lines because the path and the error are both redacted.
  EXPECT_EQ(log.texts(), std::vector<std::string>(2, FinderSync::t() + "新建文件失败: <private>，错误: <private>"));
  finderSync->createNewFile("x", "txt", "", std::nullopt);  // no folder: nothing
  EXPECT_EQ(desktop->alerts.size(), 2u);
}

TEST(FinderFailureAlertTest, TheAdviceFollowsTheError) {
  const fs::path file = "/f/new.txt";
  struct Case {
    std::errc error;
    std::string folderAdvice;  // of the new-file alert; empty: none
    std::string itemAdvice;    // of the summaries
  };
  for (const auto& c : std::vector<Case>{
           {std::errc::permission_denied, "请检查你对该文件夹是否有写入权限。",
            "请检查你对这些项目所在的文件夹是否有写入权限。"},
           {std::errc::operation_not_permitted, "请检查你对该文件夹是否有写入权限。",
            "请检查你对这些项目所在的文件夹是否有写入权限。"},
           {std::errc::read_only_file_system, "该文件夹所在的文件系统是只读的，无法在其中新建文件。",
            "这些项目所在的文件系统是只读的。"},
           {std::errc::no_space_on_device, "磁盘空间不足：请先腾出一些空间再试。",
            "磁盘空间不足：请先腾出一些空间再试。"},
           {std::errc::filename_too_long, "文件名超出了文件系统允许的长度：请把模板的名称改短。",
            "名称超出了文件系统允许的长度。"},
           {std::errc::no_such_file_or_directory, "该文件夹已不存在，可能已被移动或删除。",
            "已不存在的项目可能已被移动、改名或删除。"},
           {std::errc::io_error, "", ""},
       }) {
    const auto error = std::make_error_code(c.error);
    const std::string reason = "\n\n原因：" + error.message();
    // Comparing the end of the text also proves the absence of advice: for io_error the reason
    // itself has to be the last thing shown.
    const std::string newFile = createFileFailure(file, error).informative;
    EXPECT_TRUE(newFile.ends_with(c.folderAdvice.empty() ? reason : reason + "\n\n" + c.folderAdvice)) << newFile;
    // The system's errno as GIO's errors carry it (system category) and as mapped (generic) alike.
    const std::vector<ItemFailure> failures = {
        {"/f/a", FileError{error.message(), error}},
        {"/f/b", FileError{"x", std::error_code(static_cast<int>(c.error), std::system_category())}}};
    // Both failures have the same cause, one in each category. The advice has to follow the fixed
    // sentence directly, so it appears once, and the code has to be recognised in either category.
    EXPECT_TRUE(trashFailureSummary(failures, 2).informative.ends_with("失败的项目仍留在原处。" + c.itemAdvice));
    EXPECT_TRUE(hiddenFailureSummary(failures, 2, true).informative.ends_with("失败的项目保持原样。" + c.itemAdvice));
  }
  // Each cause among the failures is advised once, in a fixed order.
  const auto missing = std::make_error_code(std::errc::no_such_file_or_directory);
  const auto denied = std::make_error_code(std::errc::permission_denied);
  // The missing item comes first and appears twice, yet the expected text advises on permissions
  // first and on missing items once. The last failure has no error code and adds no advice.
  const std::vector<ItemFailure> mixed = {
      {"/f/a", {"gone", missing}}, {"/f/b", {"denied", denied}}, {"/f/c", {"gone", missing}}, {"/f/d", {"odd", {}}}};
  EXPECT_TRUE(trashFailureSummary(mixed, 4).informative.ends_with(
      "失败的项目仍留在原处。请检查你对这些项目所在的文件夹是否有写入权限。已不存在的项目可能已被移动、改名或删除。"));
}

TEST_F(FinderSyncFixture, CopyAndLaunchActionsResolveTheirItems) {
  const auto file = makeFile("a b.txt");
  const auto sub = makeFolder("sub");
  // The folder is given with a trailing slash: the copied text drops it, while the terminal's
  // working directory keeps it.
  const auto withItems = snapshot({file, sub / ""}, folder);
  const auto nothing = snapshot({}, folder);

  // Selected items are copied one per line. With none selected the target folder is copied, and
  // without a target the clipboard is left alone, so three calls leave two entries.
  finderSync->perform(Type::copyPath, withItems);
  finderSync->perform(Type::copyPath, nothing);
  finderSync->perform(Type::copyPath, snapshot({}, std::nullopt));
  EXPECT_EQ(desktop->clipboard,
            (std::vector<std::string>{file.string() + "\n" + sub.string(), folder.string()}));

  // The terminal opens in the selected folder and ignores the file beside it. With just a file
  // selected it opens in the target folder.
  finderSync->perform(Type::openInTerminal, withItems);
  finderSync->perform(Type::openInTerminal, snapshot({file}, folder));
  finderSync->perform(Type::openInVSCode, withItems);
  finderSync->perform(Type::openInVSCode, snapshot({}, std::nullopt));
  // Four calls give three launches, as VS Code is not started without items and target. The "--"
  // ahead of the paths ends the options, so a path beginning with a dash is not taken for one.
  const std::vector<LaunchRequest> expected = {
      {.program = "x-terminal-emulator", .workingDirectory = sub / ""},
      {.program = "x-terminal-emulator", .workingDirectory = folder},
      {.desktopID = "code.desktop",
       .program = "code",
       .arguments = {"--", file.string(), sub.string()},
       .files = {file, sub / ""},
       .workingDirectory = folder},
  };
  EXPECT_EQ(desktop->launches, expected);
}

TEST(FinderCopyPathTest, NamesWithControlCharactersAreQuotedAsLsShowsThem) {
  struct Case {
    std::vector<fs::path> items;
    std::string copied;
  };
  // Quoting applies per item and only when a control character is present, so a space alone
  // changes nothing. A newline becomes $'\n' between quoted parts, which keeps one line per item;
  // bytes without a short escape are written in octal, 0x7F as \177. Letters outside ASCII stay as
  // they are.
  for (const auto& c : std::vector<Case>{
           {{"/f/a b", "/f/c/"}, "/f/a b\n/f/c"},
           {{"/f/a\nb", "/f/c"}, "'/f/a'$'\\n''b'\n/f/c"},  // two files, two lines
           {{"/f/it's\r\n"}, "'/f/it'\\''s'$'\\r\\n'"},
           {{"/f/\x01\x7F"}, "'/f/'$'\\001\\177'"},
           {{"/f/naïve\tx"}, "'/f/naïve'$'\\t''x'"},
       }) {
    EXPECT_EQ(copiedPaths(c.items), c.copied);
  }
}

TEST_F(FinderSyncFixture, DesktopApplicationRequestsAreStrictlyEncodedURLs) {
  // Stays literal: letters, digits and the four marks ~ . _ and -. The slash becomes %2F, the plus
  // %2B, and é the two bytes %C3%A9.
  EXPECT_EQ(percentEncodedQueryValue("/a b/c+d&e=f/é~._-"), "%2Fa%20b%2Fc%2Bd%26e%3Df%2F%C3%A9~._-");
  const auto first = makeFolder("a b+c&d");
  const auto second = makeFolder("second");
  test::LogCapture log(test::LogCapture::category("finder"));

  // Skips the file and takes the first folder only, with its "/./" ending removed; the second
  // folder gets no request.
  finderSync->perform(Type::openInKivo, snapshot({makeFile("f"), first / "." / "", second}, std::nullopt));
  finderSync->perform(Type::openInKivo, snapshot({folder / "f"}, folder));  // only files: nothing
  finderSync->perform(Type::showHiddenFiles, snapshot({}, std::nullopt));
  finderSync->perform(Type::hideHiddenFiles, snapshot({}, std::nullopt));
  // Four calls, three URLs: the selection without a folder sends nothing.
  EXPECT_EQ(desktop->urls, (std::vector<std::string>{
                               "kivo://finder/open-project?path=" + percentEncodedQueryValue(first.string()),
                               "kivo://finder/show-hidden?value=true",
                               "kivo://finder/show-hidden?value=false",
                           }));
  EXPECT_NE(desktop->urls[0].find("a%20b%2Bc%26d"), std::string::npos);
  EXPECT_TRUE(log.texts().empty());

  desktop->opens = false;
  finderSync->perform(Type::openInKivo, snapshot({first}, std::nullopt));
  finderSync->perform(Type::showHiddenFiles, snapshot({}, std::nullopt));
  // A URL scheme has to begin with a letter, so no address can be formed and open is not reached.
  // That case logs a different message from a refused request.
  auto noScheme = make(std::nullopt, "1nvalid");
  noScheme->perform(Type::openInKivo, snapshot({first}, std::nullopt));
  noScheme->perform(Type::hideHiddenFiles, snapshot({}, std::nullopt));
  const std::string prefix = FinderSync::t();
  EXPECT_EQ(log.texts(), (std::vector<std::string>{prefix + "无法请求 Kivo 主应用打开项目",
                                                   prefix + "无法请求 Kivo 主应用更新文件管理器隐藏文件显示设置",
                                                   prefix + "无法生成「在 Kivo 中打开」请求",
                                                   prefix + "无法生成文件管理器隐藏文件显示请求"}));
  // Three accepted requests and two refused ones, which are recorded before they fail. The two
  // calls with the unusable scheme add none.
  EXPECT_EQ(desktop->urls.size(), 5u);
}

TEST_F(FinderSyncFixture, TrashAsksFirstAndSummarisesFailures) {
  std::vector<fs::path> items;
  for (int index = 0; index < 10; ++index) items.push_back(makeFile("item" + std::to_string(index)));

  // Index 1 is the second button of the confirmation.
  desktop->answers = {1};  // Cancel
  finderSync->perform(Type::deleteFile, snapshot({items[0]}, folder));
  // Closing the question without choosing a button counts as a refusal, like Cancel.
  desktop->answers = {AlertPresenter::dismissed};
  finderSync->perform(Type::deleteFile, snapshot({items[0], items[1], items[2]}, folder));
  finderSync->perform(Type::deleteFile, snapshot({}, folder));  // nothing selected: not even asked
  ASSERT_EQ(desktop->alerts.size(), 2u);
  // One item is asked about by name, several by their number.
  EXPECT_EQ(desktop->alerts[0], (Alert{"Confirm Move to Trash", "Move \"item0\" to Trash?", {"Move to Trash", "Cancel"}}));
  EXPECT_EQ(desktop->alerts[1].informative, "Move 3 items to Trash?");
  EXPECT_TRUE(desktop->trashed.empty());

  test::LogCapture log(test::LogCapture::category("finder"));
  desktop->alerts.clear();
  const FileError denied{"Operation not permitted", std::make_error_code(std::errc::operation_not_permitted)};
  desktop->failing = {{"item1", denied}, {"item4", denied}, {"item7", denied}};
  // Confirms the question. The summary that follows finds no answer left and is dismissed.
  desktop->answers = {0};
  finderSync->perform(Type::deleteFile, snapshot(items, folder));
  // A failure does not stop the rest: item1 fails, item2 is still moved, and seven of the ten
  // arrive. The two alerts are the question and the summary.
  EXPECT_EQ(desktop->trashed.size(), 7u);
  ASSERT_EQ(desktop->alerts.size(), 2u);
  EXPECT_EQ(desktop->alerts[1].message, "部分项目未能移至回收站");
  EXPECT_EQ(desktop->alerts[1].informative,
            "共 10 项，3 项失败。\n• item1：Operation not permitted\n• item4：Operation not permitted\n"
            "• item7：Operation not permitted\n\n失败的项目仍留在原处。请检查你对这些项目所在的文件夹是否有写入权限。");
  // Paths and errors are private in the log.
  ASSERT_EQ(log.texts().size(), 3u);
  EXPECT_EQ(log.texts()[0], FinderSync::t() + "移至回收站失败: <private>，错误: <private>");
}

TEST(FinderTrashSummaryTest, ListsFiveFailuresByName) {
  const auto failures = [](std::size_t count) {
    std::vector<ItemFailure> result;
    for (std::size_t index = 0; index < count; ++index)
      result.emplace_back("/f/n" + std::to_string(index), FileError{"e", {}});
    return result;
  };
  // With nothing moved, the title says the move failed instead of saying it failed in part. Of
  // seven failures n0 to n4 are listed, and the remaining two are given as a number.
  const auto all = trashFailureSummary(failures(7), 7);
  EXPECT_EQ(all.message, "无法移至回收站");
  EXPECT_EQ(all.informative.rfind("共 7 项，7 项失败。\n• n0：e\n", 0), 0u);
  EXPECT_NE(all.informative.find("• n4：e\n…以及另外 2 项\n\n"), std::string::npos);
  EXPECT_EQ(all.informative.find("n5"), std::string::npos);
  // Exactly five failures fit the list, so no line about further items may follow, although nine
  // items were handled.
  const auto five = trashFailureSummary(failures(5), 9);
  EXPECT_NE(five.informative.find("• n4：e\n\n失败的项目"), std::string::npos);
  EXPECT_EQ(five.informative.find("以及另外"), std::string::npos);
}

TEST_F(FinderSyncFixture, HideAndUnhideEditTheFoldersHiddenList) {
  const auto a = makeFile("a");
  const auto b = makeFile("b");
  const auto sub = makeFolder("sub");
  const auto inner = sub / "inner";
  std::ofstream(inner) << "";
  std::ofstream(folder / ".hidden") << "kept\nb\n";
  // A mode unlike the 0644 a new list gets, so the check below shows that rewriting the list keeps
  // the mode it had.
  fs::permissions(folder / ".hidden", fs::perms(0640));

  // Six items, two additions to this list: b is in it already, the missing file and the name with
  // a line break are refused, and inner goes to the list of its own folder. The slash after sub is
  // not written.
  finderSync->perform(Type::hideFile,
                      snapshot({a, b, folder / "missing" / "x", folder / "line\nbreak", inner, sub / ""}, folder));
  EXPECT_EQ(readAll(folder / ".hidden"), "kept\nb\na\nsub\n");
  EXPECT_EQ(fs::status(folder / ".hidden").permissions(), fs::perms(0640));
  EXPECT_EQ(readAll(sub / ".hidden"), "inner\n");
  EXPECT_EQ(fs::status(sub / ".hidden").permissions(), fs::perms(0644));
  EXPECT_FALSE(fs::exists(folder / "missing"));

  // Removes b and sub and leaves the other lines in order. The dotted name has no line to remove,
  // so it does not affect the file.
  finderSync->perform(Type::unhideFile, snapshot({b, sub, folder / ".dotted"}, folder));
  EXPECT_EQ(readAll(folder / ".hidden"), "kept\na\n");
  EXPECT_TRUE(fs::exists(a) && fs::exists(b) && fs::exists(sub));  // nothing renamed
  finderSync->perform(Type::unhideFile, snapshot({}, folder));        // nothing selected: nothing
  EXPECT_EQ(readAll(folder / ".hidden"), "kept\na\n");
}

TEST_F(FinderSyncFixture, ActionsThatCannotRunSayWhyInAnAlert) {
  const auto sub = makeFolder("sub");
  const auto other = makeFolder("other");
  test::LogCapture log(test::LogCapture::category("finder"));
  // Keyed by program name; notFound selects the text that tells the user what to install, and the
  // empty reason is not needed for it.
  desktop->launchFailures = {{"code", LaunchFailure{.notFound = true, .reason = {}}},
                             {"x-terminal-emulator", LaunchFailure{.notFound = true, .reason = {}}}};
  finderSync->perform(Type::openInVSCode, snapshot({sub}, folder));
  finderSync->perform(Type::openInTerminal, snapshot({sub, other}, folder));
  ASSERT_EQ(desktop->alerts.size(), 2u);
  // Names both places searched, the desktop entry and PATH. The terminal's text further down
  // mentions PATH alone, since its request carries no desktop entry.
  EXPECT_EQ(desktop->alerts[0],
            (Alert{"无法在 VS Code 中打开",
                   "找不到程序「code」：没有桌面项「code.desktop」，PATH 中也没有「code」。\n\n"
                   "请安装它，或把它所在的文件夹加进 PATH。",
                   {"好"}}));
  EXPECT_EQ(desktop->alerts[1].message, "无法在终端中打开");
  EXPECT_EQ(desktop->alerts[1].informative.rfind("找不到程序「x-terminal-emulator」：PATH 中没有它。", 0), 0u);
  EXPECT_EQ(desktop->launches.size(), 2u);  // the second folder would fail alike: not tried, no second alert
  EXPECT_EQ(log.texts(), (std::vector<std::string>{FinderSync::t() + "启动 code 失败: 找不到程序",
                                                   FinderSync::t() + "启动 x-terminal-emulator 失败: 找不到程序"}));

  // A program that is there but does not start: the reason.
  desktop->launchFailures = {
      {"x-terminal-emulator", LaunchFailure{.notFound = false, .reason = "Failed to change to directory"}}};
  // The target folder does not exist. The program was found this time, so the alert gives the
  // reason for the failed start instead of advice on installing it.
  finderSync->perform(Type::openInTerminal, snapshot({}, folder / "gone"));
  ASSERT_EQ(desktop->alerts.size(), 3u);
  EXPECT_EQ(desktop->alerts[2].informative, "「x-terminal-emulator」没能启动。\n\n原因：Failed to change to directory");

  // Requests the desktop application cannot be handed.
  desktop->opens = false;
  finderSync->perform(Type::openInKivo, snapshot({sub}, folder));
  finderSync->perform(Type::showHiddenFiles, snapshot({}, folder));
  finderSync->perform(Type::hideHiddenFiles, snapshot({}, folder));
  // This second FinderSync shares the recording desktop, so its alert joins the same list and
  // becomes the seventh: three from the launches, three refused requests and this one.
  make(std::nullopt, "1nvalid")->perform(Type::openInKivo, snapshot({sub}, folder));
  ASSERT_EQ(desktop->alerts.size(), 7u);
  const std::vector<std::string> messages = {desktop->alerts[3].message, desktop->alerts[4].message,
                                             desktop->alerts[5].message, desktop->alerts[6].message};
  EXPECT_EQ(messages, (std::vector<std::string>{"无法在 Kivo 中打开", "无法显示隐藏文件", "无法不显示隐藏文件",
                                                "无法在 Kivo 中打开"}));
  EXPECT_NE(desktop->alerts[3].informative.find("原因：No application is registered as handling this file"),
            std::string::npos);
  EXPECT_NE(desktop->alerts[6].informative.find("原因：请求的地址无法生成"), std::string::npos);

  // Everything in place: nothing is shown.
  desktop->launchFailures.clear();
  desktop->opens = true;
  desktop->alerts.clear();
  finderSync->perform(Type::openInVSCode, snapshot({sub}, folder));
  finderSync->perform(Type::openInTerminal, snapshot({sub, other}, folder));
  finderSync->perform(Type::openInKivo, snapshot({sub}, folder));
  EXPECT_TRUE(desktop->alerts.empty());
}

TEST_F(FinderSyncFixture, HidingThatFailsSaysWhyAndChangedItemsAreReportedToTheViews) {
  const auto a = makeFile("a");
  const auto blocked = makeFolder("blocked");
  std::ofstream(blocked / "x") << "";
  fs::create_directory(blocked / ".hidden");  // a list that can be neither read nor written

  // One item succeeds and two fail for different reasons. The expected text lists the line-break
  // name ahead of x although x was selected first, so failures need not follow the selection's
  // order.
  finderSync->perform(Type::hideFile, snapshot({a, blocked / "x", folder / "line\nbreak"}, folder));
  // One notification holding just the item whose state changed.
  EXPECT_EQ(desktop->hiddenChanges, (std::vector<std::vector<fs::path>>{{a}}));
  ASSERT_EQ(desktop->alerts.size(), 1u);
  EXPECT_EQ(desktop->alerts[0].message, "部分项目未能隐藏");
  EXPECT_EQ(desktop->alerts[0].informative.rfind("共 3 项，2 项失败。\n• line\nbreak：名称中有换行符，无法写进「.hidden」\n• x：", 0),
            0u)
      << desktop->alerts[0].informative;
  // Ends with the fixed sentence: neither failure here has a cause that brings advice.
  EXPECT_TRUE(desktop->alerts[0].informative.ends_with("\n\n失败的项目保持原样。"));

  // Both items fail, so the title says unhiding failed and not that part of it did.
  finderSync->perform(Type::unhideFile, snapshot({blocked / "x", folder / ".dotted"}, folder));
  ASSERT_EQ(desktop->alerts.size(), 2u);
  EXPECT_EQ(desktop->alerts[1].message, "无法取消隐藏");
  EXPECT_NE(desktop->alerts[1].informative.find("• .dotted：名称以「.」开头的项目总是隐藏的"), std::string::npos);

  // Unhiding what is not hidden changes nothing and is no failure: no alert, nothing reported.
  finderSync->perform(Type::unhideFile, snapshot({a}, folder));
  finderSync->perform(Type::unhideFile, snapshot({a}, folder));
  EXPECT_EQ(desktop->alerts.size(), 2u);
  // The first entry comes from hiding a, the second from the first of the two unhide calls. The
  // repeated call finds no line for a and adds nothing.
  EXPECT_EQ(desktop->hiddenChanges, (std::vector<std::vector<fs::path>>{{a}, {a}}));
}

TEST_F(FinderSyncFixture, HidingIsRefusedForAnItemThatIsGoneOrAListThatIsNoPlainFile) {
  const auto a = makeFile("a");
  // Hiding works by name, so a line for a missing item would take effect on whatever is created
  // under that name later.
  finderSync->perform(Type::hideFile, snapshot({folder / "gone"}, folder));
  EXPECT_FALSE(fs::exists(folder / ".hidden"));  // a file made later under the name is not hidden
  ASSERT_EQ(desktop->alerts.size(), 1u);
  EXPECT_EQ(
      desktop->alerts[0],
      (Alert{"无法隐藏",
             "共 1 项，1 项失败。\n• gone：已不存在\n\n失败的项目保持原样。已不存在的项目可能已被移动、改名或删除。",
             {"好"}}));
  // A dangling link is an entry of its folder: it can be hidden.
  fs::create_symlink(folder / "nowhere", folder / "dangling");
  // The check for existence therefore concerns the link itself and not what it points to.
  finderSync->perform(Type::hideFile, snapshot({folder / "dangling"}, folder));
  EXPECT_EQ(readAll(folder / ".hidden"), "dangling\n");
  EXPECT_EQ(desktop->alerts.size(), 1u);

  // A FIFO in the list's place: refused without waiting for a writer, for hiding and unhiding alike.
  fs::remove(folder / ".hidden");
  ASSERT_EQ(::mkfifo((folder / ".hidden").c_str(), 0644), 0);
  finderSync->perform(Type::hideFile, snapshot({a}, folder));
  finderSync->perform(Type::unhideFile, snapshot({a}, folder));
  // The earlier alert for the missing item plus one for each refused call on the FIFO.
  ASSERT_EQ(desktop->alerts.size(), 3u);
  EXPECT_NE(desktop->alerts[1].informative.find("• a：文件夹里的「.hidden」不是普通文件，无法读写"), std::string::npos);
  EXPECT_EQ(desktop->alerts[2].message, "无法取消隐藏");
  // The FIFO is still there, so it was not replaced by a regular file either.
  EXPECT_TRUE(fs::is_fifo(folder / ".hidden"));

  // A list over the limit is neither read nor rewritten.
  fs::remove(folder / ".hidden");
  // One byte over the limit, the smallest size that has to be refused.
  const std::string large(maximumHiddenListSize + 1, '\n');
  std::ofstream(folder / ".hidden") << large;
  finderSync->perform(Type::hideFile, snapshot({a}, folder));
  ASSERT_EQ(desktop->alerts.size(), 4u);
  EXPECT_NE(desktop->alerts[3].informative.find("• a：文件夹里的「.hidden」有 " + std::to_string(large.size()) +
                                                " 字节，超过上限 " + std::to_string(maximumHiddenListSize) + " 字节"),
            std::string::npos)
      << desktop->alerts[3].informative;
  EXPECT_EQ(fs::file_size(folder / ".hidden"), large.size());
  // Across the whole test the dangling link is the single change reported; refused calls notify
  // nobody.
  EXPECT_TRUE(desktop->hiddenChanges == (std::vector<std::vector<fs::path>>{{folder / "dangling"}}));
}

TEST(FinderTitleTest, LongTextsAreCutInTheMiddle) {
  // Forty characters, the longest of these digit strings that is shown whole; one more forces a
  // cut.
  const std::string digits = "0123456789012345678901234567890123456789";  // 40
  // Several code points joined into one visible character, which a cut must not split.
  const std::string family = "👨‍👩‍👧";
  struct Case {
    std::string text;
    std::string shown;
  };
  // A cut text keeps 20 characters, the ellipsis and the last 19, together 40. For the 41
  // characters of digits plus X the tail starts at index 22, since 41 - 22 = 19. In the mixed case
  // 19 letters and the family emoji make up the first 20.
  for (const auto& c : std::vector<Case>{
           {"copy_file_path", "copy_file_path"},
           {digits, digits},
           {digits + "X", digits.substr(0, 20) + "…" + (digits + "X").substr(22)},
           {std::string(19, 'a') + family + std::string(30, 'b'), std::string(19, 'a') + family + "…" + std::string(19, 'b')},
           {"文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档文档",
            "文档文档文档文档文档文档文档文档文档文档…档文档文档文档文档文档文档文档文档文档"},
       }) {
    EXPECT_EQ(middleTruncated(c.text), c.shown) << c.text;
    // Measures in graphemes, not bytes, so texts in Chinese and with emoji meet the same limit as
    // ASCII.
    EXPECT_LE(platform::unicode::graphemeCount(middleTruncated(c.text)), maximumShownLength);
  }
}

TEST_F(FinderSyncFixture, LongTemplateNamesAndTitlesAreCutInMenusAndAlerts) {
  const std::string longName = "Quarterly report for the board of directors, final draft, second revision";
  // Uses the long name twice, as a template name and as a custom title, since the two reach the
  // menu by different routes.
  writeConfig(R"({"items":[{"id":"n","type":"newFile","isEnabled":true},)"
              R"({"id":"c","type":"copyPath","isEnabled":true,"customTitle":")" + longName + R"("}],)"
              R"("fileTemplates":[{"id":"1","name":")" + longName + R"(","extensionName":"md","content":"","isEnabled":true}]})");
  const auto menu = finderSync->menu(MenuRequest{.selectedURLs = {}, .targetedURL = folder});
  ASSERT_GE(menu.items.size(), 2u);
  ASSERT_EQ(menu.items[0].submenu.size(), 1u);
  // The extension is added before the cut and counts towards the limit: "cond revision (.md)" is
  // exactly the 19 characters kept at the end.
  EXPECT_EQ(menu.items[0].submenu[0].title, "Quarterly report for…cond revision (.md)");
  EXPECT_EQ(menu.items[1].title, "Quarterly report for…ft, second revision");
  EXPECT_EQ(menu.snapshot->templates->at(0).name, longName);  // the file still gets the whole name

  finderSync->perform(Type::newFile, *menu.snapshot, 0);
  EXPECT_TRUE(fs::exists(folder / (longName + ".md")));
  finderSync->createNewFile(longName, "md", "", folder / "gone");
  ASSERT_EQ(desktop->alerts.size(), 1u);
  // The alert shortens the complete file name in the same way, so its extension stays visible.
  EXPECT_NE(desktop->alerts[0].informative.find("中创建「Quarterly report for… second revision.md」"), std::string::npos)
      << desktop->alerts[0].informative;
}

}  // namespace
}  // namespace kivo::kivo_finder
