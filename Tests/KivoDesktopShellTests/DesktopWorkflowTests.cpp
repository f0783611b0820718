// The kivo-desktop program as a user goes through it, driven by a screen reader's presses on the
// tests' private display and bus: the settings pages and every provider with a keyring that never
// answers, while the main thread is watched for waits; a folder opened as a project from a later
// launch; paths that are no folder; a stored key that the Providers page keeps to itself.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <fstream>
#include <functional>
#include <utility>

#include "DesktopProgramSupport.hpp"

namespace kivo::kivo_desktop {
namespace {

using namespace program_testing;

// The provider buttons of the Providers page in a tree atspi-tree.py printed: the push buttons
// after its search field, up to the first line that is neither one nor a panel.
QStringList providerButtons(const QString& tree) {
  QStringList buttons;
  bool in = false;
  for (const QString& line : settingsWindowPart(tree).split('\n')) {
    if (!in) {
      in = line.startsWith("reads|搜索供应商|");
      continue;
    }
    if (line.startsWith("push button|")) buttons << line.mid(QStringLiteral("push button|").size());
    else if (line != "panel|") break;
  }
  return buttons;
}

// Reads the tree until `done` holds for it (or the guard runs out); the tree last read.
QString readUntil(const std::function<bool(const QString&)>& done, int limitMs = 30000) {
  QString tree;
  QElapsedTimer timer;
  timer.start();
  do tree = readAccessibilityTree("Kivo");
  while (!done(tree) && timer.elapsed() < limitMs);
  return tree;
}

// Selects each provider of the page's shown scope but the first, which is selected already (a press
// that changes nothing tells the reader nothing); a provider's pane is there once its name heads it.
void selectEachProvider(const QStringList& providers) {
  for (const QString& provider : providers.mid(1)) {
    SCOPED_TRACE(provider.toStdString());
    ASSERT_FALSE(pressAsAScreenReader(provider, {provider}).isEmpty());
    const QString heading = "label|" + provider.section(", ", 0, 0) + "\n";
    const QString shown = readUntil([&](const QString& tree) { return settingsWindowPart(tree).contains(heading); }, 20000);
    EXPECT_TRUE(settingsWindowPart(shown).contains(heading)) << settingsWindowPart(shown).toStdString();
  }
}

// Starts kivo-desktop in `program` with `environment` and opens its settings window as a screen
// reader does; whether the settings window then said it is ready.
bool openTheSettingsWindow(QProcess& program, const QProcessEnvironment& environment) {
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  if (!program.waitForStarted()) return false;
  const QString tree = waitForAccessibleText("Kivo main window ready");
  EXPECT_TRUE(tree.contains("Kivo main window ready")) << tree.toStdString();
  return tree.contains("Kivo main window ready") && pressTheSettingsButton(tree);
}

// The keyring's name is taken by a process that never answers. The key of a provider is asked for
// off the main thread: its pane says it is reading, then that the key could not be read, and the
// main thread waits for nothing while every page is shown and every provider selected.
TEST(DesktopWorkflow, WithAKeyringThatNeverAnswersEverySettingsPageAndEveryProviderShowWithoutTheMainThreadWaiting) {
  const fs::path root = freshDataRoot();
  QProcess silent;
  ASSERT_TRUE(startSilentServices(silent, {"org.freedesktop.secrets"}));
  QProcess program;
  QProcessEnvironment environment = programEnvironment(privateRuntimeFolder(root));
  watchTheMainThread(environment);
  ASSERT_TRUE(openTheSettingsWindow(program, environment));
  QString shown = waitForAccessibleText("Kivo settings window ready");
  const QStringList pages = settingsPages(shown);
  ASSERT_TRUE(pages.contains("Providers")) << shown.toStdString();
  // What the launch waited for is not the walk's.
  QString log;
  waitForLogLine(program, "Watching the main thread", log);
  ASSERT_TRUE(log.contains("Watching the main thread")) << log.toStdString();
  const qsizetype walkStart = log.size();

  for (qsizetype i = 1; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].toStdString());
    const QString last = settingsWindowPart(shown);
    ASSERT_FALSE(pressAsAScreenReader(pages[i], {pages[i]}).isEmpty());
    shown = readUntil([&](const QString& tree) { return settingsWindowPart(tree) != last; }, 20000);
    if (pages[i] != "Providers") continue;
    // The first provider's pane: its key is being read, then cannot be read.
    shown = readUntil([](const QString& tree) { return tree.contains("label|正在读取密钥环…") || tree.contains("label|无法读取 API Key"); });
    ASSERT_TRUE(shown.contains("label|正在读取密钥环…") || shown.contains("label|无法读取 API Key")) << settingsWindowPart(shown).toStdString();
    shown = readUntil([](const QString& tree) { return tree.contains("label|无法读取 API Key"); });
    ASSERT_TRUE(shown.contains("label|无法读取 API Key")) << settingsWindowPart(shown).toStdString();
    const QStringList cloud = providerButtons(shown);
    ASSERT_GE(cloud.size(), 2) << settingsWindowPart(shown).toStdString();
    selectEachProvider(cloud);
    // The last one's key is read once the one asked before it is done: no more is asked meanwhile.
    shown = readUntil([](const QString& tree) { return tree.contains("label|无法读取 API Key"); }, 45000);
    EXPECT_TRUE(shown.contains("label|无法读取 API Key")) << settingsWindowPart(shown).toStdString();
    // The local providers keep no key.
    ASSERT_FALSE(pressAsAScreenReader("本地", {"本地"}).isEmpty());
    shown = readUntil([&](const QString& tree) { return providerButtons(tree) != cloud; }, 20000);
    selectEachProvider(providerButtons(shown));
  }
  waitForLogLine(program, "never logged", log, 500);
  EXPECT_LT(longestMainThreadWait(log.mid(walkStart)), 100) << log.mid(walkStart).toStdString();
  endWithSigterm(program);
  EXPECT_TRUE(QString::fromUtf8(silent.readAll()).contains("dropped|")) << "the keyring was never asked";
  silent.closeWriteChannel();
  EXPECT_TRUE(serveUntil([&] { return silent.state() == QProcess::NotRunning; }, 10000));
}

// Runs `program` with `arguments` to its end, `input` on its standard input; whether it ended with 0.
bool runToEnd(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted()) return false;
  process.write(input);
  process.closeWriteChannel();
  if (!serveUntil([&] { return process.state() == QProcess::NotRunning; }, 20000)) return false;
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A gnome-keyring of the test's own on the private session bus, its keyrings below the test's data
// root, unlocked and serving its default collection; it ends with the test.
bool startPrivateKeyring(QProcess& keyring, const fs::path& root) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(privateRuntimeFolder(root).string()));
  keyring.setProcessEnvironment(environment);
  keyring.start("/usr/bin/gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
  if (!keyring.waitForStarted()) return false;
  keyring.write("desktop-window-tests");
  keyring.closeWriteChannel();
  if (!runToEnd("/usr/bin/gdbus", {"wait", "--session", "--timeout", "20", "org.freedesktop.secrets"})) return false;
  for (int attempt = 0; attempt < 200; ++attempt) {
    QProcess alias;
    alias.start("/usr/bin/gdbus", {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                                   "--method", "org.freedesktop.Secret.Service.ReadAlias", "default"});
    serveUntil([&] { return alias.state() == QProcess::NotRunning; }, 10000);
    if (alias.readAllStandardOutput().contains("/collection/")) return true;
  }
  return false;
}

// The text on the desktop's clipboard, read by another X client.
QString clipboardText() {
  QProcess xclip;
  xclip.start("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"});
  serveUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
  return QString::fromUtf8(xclip.readAllStandardOutput());
}

// A provider's key is in the Secret Service (a keyring of the test's own) when its pane opens.
// The pane says a key is stored, but neither its key field, as a screen reader reads it, nor the
// clipboard after whatever the pane offers to reveal or copy, holds the key.
TEST(DesktopWorkflow, AStoredKeyReachesNeitherTheKeyFieldNorTheClipboard) {
  const fs::path root = freshDataRoot();
  QProcess keyring;
  ASSERT_TRUE(startPrivateKeyring(keyring, root)) << keyring.readAllStandardError().toStdString();
  const QByteArray key = "sk-airouter-stored-4d1f";
  ASSERT_TRUE(runToEnd("/usr/bin/secret-tool", {"store", "--label=Kivo API key", "service", "com.vorlane.kivo.apikey", "account",
                                               "Halverd_ApiKey_AiRouter", "flavour", "data-protection"},
                       key));
  QProcess program;
  QProcessEnvironment environment = programEnvironment(privateRuntimeFolder(root));
  // The keyring is the test's own: the key goes under the name a user's run reads.
  environment.insert("KIVO_TEST_RUN", "0");
  ASSERT_TRUE(openTheSettingsWindow(program, environment));
  ASSERT_FALSE(pressAsAScreenReader("Providers", {"Providers"}).isEmpty());
  QString shown = readUntil([](const QString& tree) { return !providerButtons(tree).isEmpty(); });
  const QStringList providers = providerButtons(shown);
  const qsizetype airouter = providers.indexOf(QRegularExpression("^AiRouter(, .*)?$"));
  ASSERT_GE(airouter, 0) << settingsWindowPart(shown).toStdString();
  if (airouter > 0) {
    ASSERT_FALSE(pressAsAScreenReader(providers[airouter], {providers[airouter]}).isEmpty());
  }
  shown = readUntil([](const QString& tree) { return settingsWindowPart(tree).contains("label|AiRouter\n") && tree.contains("label|已保存 API Key"); });
  ASSERT_TRUE(shown.contains("label|已保存 API Key")) << settingsWindowPart(shown).toStdString();

  EXPECT_FALSE(shown.contains("push button|显示 API Key\n") || shown.contains("push button|复制 API Key\n"))
      << "nothing to reveal or copy of a stored key\n" << settingsWindowPart(shown).toStdString();
  for (const auto& [button, pressed] : {std::pair{"显示 API Key", "隐藏 API Key"}, std::pair{"复制 API Key", "已复制"}}) {
    if (shown.contains(QStringLiteral("push button|") + button + "\n")) pressAsAScreenReader(button, {pressed});
  }
  shown = readAccessibilityTree("Kivo");
  const QString part = settingsWindowPart(shown);
  EXPECT_FALSE(part.contains(QString::fromUtf8(key))) << part.toStdString();
  // The key field follows its row's description, as a password field or, revealed, a plain one.
  const auto field = QRegularExpression(R"(\nlabel\|配置访问凭证\n(?:password )?text\|[^\n]*\nreads\|[^|\n]*\|([^\n]*)\n)").match(part);
  ASSERT_TRUE(field.hasMatch()) << part.toStdString();
  EXPECT_EQ(field.captured(1).toStdString(), "") << "the key field reads empty";
  EXPECT_NE(clipboardText().toStdString(), key.toStdString());
  endWithSigterm(program);
  keyring.terminate();
  EXPECT_TRUE(serveUntil([&] { return keyring.state() == QProcess::NotRunning; }, 10000));
}

// A folder a later launch hands over and the user agrees to open: the project changes, and the chat
// column goes on showing a conversation (the folder has none: the one shown before) with its
// header row and strip.
TEST(DesktopWorkflow, AfterOpeningAHandedOverFolderAsAProjectTheChatColumnStillShowsAConversation) {
  const fs::path root = freshDataRoot();
  const fs::path runtime = privateRuntimeFolder(root);
  fs::create_directories(root / "project");
  QProcess program;
  program.setProcessEnvironment(programEnvironment(runtime));
  program.start(QStringLiteral(KIVO_DESKTOP), {});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(waitForAccessibleText("Kivo main window ready").contains("Kivo main window ready"));
  // The conversation is opened on a task of its own: its title may come after the ready marker.
  const QString before = waitForAccessibleText("label|Untitled");
  ASSERT_TRUE(before.contains("label|Untitled")) << before.toStdString();
  const QStringList strip = buttonsBetween(before, "label|Untitled", "Select Model");
  ASSERT_GE(strip.size(), 3) << before.toStdString();

  QProcess second;
  second.setProcessEnvironment(programEnvironment(runtime));
  second.start(QStringLiteral(KIVO_DESKTOP), {QString::fromStdString("kivo://finder/open-project?path=" + (root / "project").string())});
  ASSERT_TRUE(serveUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
  ASSERT_TRUE(waitForAccessibleText("as a project. Open it?").contains("as a project. Open it?"));
  ASSERT_FALSE(pressAsAScreenReader("Open", {"frame|Kivo"}).isEmpty());
  // Logged once the project is the folder's, after the conversation manager let go of the selection.
  QString log;
  ASSERT_TRUE(waitForLogLine(program, "Opened a folder as the current project", log).contains("Opened a folder as the current project"))
      << log.toStdString();
  const QString after = readUntil([](const QString& tree) { return tree.contains("label|Untitled"); });
  EXPECT_TRUE(after.contains("label|Untitled")) << after.toStdString();
  EXPECT_EQ(buttonsBetween(after, "label|Untitled", "Select Model").size(), strip.size()) << after.toStdString();
  endWithSigterm(program);
}

// Paths the application cannot open as a project: a toast says why, for the one given at the
// launch once the kernel is ready, and for the file a later launch names relative to its own
// working directory.
TEST(DesktopWorkflow, APathThatIsNoFolderIsRefusedWithAToastThatSaysWhy) {
  const fs::path root = freshDataRoot();
  const fs::path runtime = privateRuntimeFolder(root);
  fs::create_directories(root / "work");
  std::ofstream(root / "work" / "notes.txt") << "x";
  QProcess program;
  program.setProcessEnvironment(programEnvironment(runtime));
  program.start(QStringLiteral(KIVO_DESKTOP), {QString::fromStdString((root / "gone").string())});
  ASSERT_TRUE(program.waitForStarted());
  const QString first = waitForAccessibleText("label|There is nothing at that path.");
  EXPECT_TRUE(first.contains("label|Cannot open “gone”\nlabel|There is nothing at that path.")) << first.toStdString();

  QProcess second;
  second.setProcessEnvironment(programEnvironment(runtime));
  second.setWorkingDirectory(QString::fromStdString((root / "work").string()));
  second.start(QStringLiteral(KIVO_DESKTOP), {"notes.txt"});
  ASSERT_TRUE(serveUntil([&] { return second.state() == QProcess::NotRunning; }, 10000));
  const QString later = waitForAccessibleText("label|Cannot open “notes.txt”");
  EXPECT_TRUE(later.contains("label|Cannot open “notes.txt”\nlabel|It is not a folder: only a folder opens as a project."))
      << later.toStdString();
  endWithSigterm(program);
  const QString log = QString::fromUtf8(program.readAllStandardError());
  EXPECT_EQ(log.count("Refused to open what is not a folder"), 2) << log.toStdString();
  EXPECT_EQ(log.count("Refused a URL"), 0) << "a relative path is no URL" << log.toStdString();
}

}  // namespace
}  // namespace kivo::kivo_desktop
