// The system clipboard of a Qt host under a private X server, read and written by another X client
// (xclip): every way the view library copies reaches it while the host's clipboard scope lasts,
// what the other client copies comes back, and the in-process boards return after the scope. The
// private display is the one WindowTests.cpp sets up for the whole program.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <functional>
#include <string>

#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Foundation/SystemAppearance.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/Clipboard.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"
#include "WindowTestSupport.hpp"

namespace kivo::ui_qt {
namespace {

using platform::pasteboard::Pasteboard;

// Runs xclip with `arguments` (and `input` on its standard input) while this process serves the
// selection it owns; what xclip printed, or nothing when it did not end in time.
QString xclip(const QStringList& arguments, const QByteArray& input = {}) {
  QProcess process;
  process.start("/usr/bin/xclip", arguments);
  if (!input.isNull()) {
    process.write(input);
    process.closeWriteChannel();
  }
  QElapsedTimer timer;
  timer.start();
  while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "xclip " << arguments.join(' ').toStdString() << " did not end";
    return {};
  }
  const QByteArray complaint = process.readAllStandardError();
  if (!complaint.isEmpty()) ADD_FAILURE() << "xclip " << arguments.join(' ').toStdString() << ": " << complaint.toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// As a UTF-8 client asks, whatever the test's locale.
QString pastedElsewhere() { return xclip({"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}); }

// Another program copies `text` (xclip keeps serving it from a process of its own until the next copy).
void copiedElsewhere(const std::string& text) {
  xclip({"-i", "-selection", "clipboard", "-t", "UTF8_STRING"}, QByteArray::fromStdString(text));
}

struct Writer {
  const char* name;
  std::function<bool(const std::string&)> copy;
};

TEST(SystemClipboard, EveryCopyOfTheViewsReachesAnotherProgramAndWhatItCopiesIsPastedBack) {
  const std::vector<Writer> writers{
      // The copy buttons: toast, HTTP response, glass text field, ACP path, terminal selection.
      {"the copy buttons' board", [](const std::string& text) { return kivo_ui::CopyMessageButton::clipboard()->writeText(text); }},
      // The settings pages that write the general board themselves (API key, conversation store).
      {"the general pasteboard",
       [](const std::string& text) {
         auto& board = Pasteboard::general();
         board.clearContents();
         return board.setString(text, Pasteboard::stringType);
       }},
      {"the platform's copy", [](const std::string& text) {
         kivo_ui::KivoPasteboard::copy(text);
         return true;
       }}};
  // A host has a window on screen: the X server's time, which selections are owned at, comes with
  // its events.
  platform::async::ScopedMainActor main;
  ViewWindow window(ui_core::EmptyView());
  window.resize(120, 80);
  window.show();
  ASSERT_TRUE(testing::serveUntil(main, [&] { return window.isExposed(); }));
  {
    const ScopedSystemClipboard clipboard;
    int n = 0;
    for (const auto& writer : writers) {
      SCOPED_TRACE(writer.name);
      const std::string text = "复制 ✓ copied " + std::to_string(++n);
      ASSERT_TRUE(writer.copy(text));
      EXPECT_EQ(pastedElsewhere().toStdString(), text);
    }
    copiedElsewhere("from another program");
    // The selection moves to the other program once this one has heard it lost it.
    QElapsedTimer timer;
    timer.start();
    while (kivo_ui::CopyMessageButton::clipboard()->readText() != std::optional<std::string>("from another program") &&
           timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(kivo_ui::CopyMessageButton::clipboard()->readText(), std::optional<std::string>("from another program"));
    EXPECT_EQ(Pasteboard::general().string(Pasteboard::stringType), std::optional<std::string>("from another program"));
  }
  // After the host's scope the boards are the process's own again: nothing leaves the process.
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.name);
    EXPECT_TRUE(writer.copy("kept in the process"));
    EXPECT_EQ(pastedElsewhere(), "from another program");
  }
  EXPECT_EQ(Pasteboard::general().string(Pasteboard::stringType), std::optional<std::string>("kept in the process"));
  // The lingering xclip ends once something else owns the selection.
  QtClipboard().writeText("done");
}

}  // namespace
}  // namespace kivo::ui_qt
