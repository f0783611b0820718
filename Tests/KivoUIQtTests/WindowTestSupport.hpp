#pragma once

// What the tests of real windows under the private display share: serving Qt's loop with the main
// actor until a condition holds, a click at a point, and what a screen reader sees through AT-SPI.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QWindow>
#include <functional>

#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::ui_qt::testing {

// Serves Qt's loop and the main actor until `done` holds (or 10 s pass: a guard, not a timing).
inline bool serveUntil(platform::async::ScopedMainActor& main, const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    main.runUntilIdle();
  }
  return true;
}

// A press and release of the left button at `at`, in the window's coordinates.
inline void click(QWindow& window, QPointF at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, window.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &press);
  QGuiApplication::sendEvent(&window, &release);
}

// What a screen reader sees of this application through AT-SPI (atspi-tree.py's lines); empty, with
// a failure recorded, when the reader does not finish or fails.
inline QString readAccessibilityTree(platform::async::ScopedMainActor& main) {
  QProcess reader;
  reader.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoUIQtTests/atspi-tree.py"),
                                    QGuiApplication::applicationName()});
  if (!serveUntil(main, [&] { return reader.state() == QProcess::NotRunning; })) {
    ADD_FAILURE() << "the AT-SPI reader did not finish";
    return {};
  }
  const QString tree = QString::fromUtf8(reader.readAllStandardOutput());
  if (reader.exitCode() != 0) {
    ADD_FAILURE() << reader.readAllStandardError().toStdString() << tree.toStdString();
    return {};
  }
  return tree;
}

}  // namespace kivo::ui_qt::testing
