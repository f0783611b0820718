#pragma once

// The preview workbench booted in a shown window on a private X server, and the few ways its tests
// reach the window's views: waiting on Qt's loop, finding elements of the accessibility tree,
// clicking and typing as the mouse and keyboard would.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "KivoUICore/Accessibility.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/QtMainActor.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/Spawn.hpp"
#include "WorkbenchPreview/PreviewWorkbench.hpp"

namespace kivo::workbench_preview::testing {

using ui_core::AccessibilityElement;

inline constexpr int windowWidth = 1200;
inline constexpr int windowHeight = 760;

// Serves Qt's loop (the main actor) until `done` holds; the guard is against hangs, not a timing.
inline bool serveUntil(const std::function<bool()>& done, int guardMilliseconds = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > guardMilliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Lets posted work run and the window draw until its views have nothing left to evaluate, or
// until the window is gone (a closed sheet's window is deleted from the loop).
inline void settle(ui_qt::ViewWindow& window) {
  const QPointer<ui_qt::ViewWindow> alive(&window);
  for (int round = 0; round < 12; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!alive) return;
    window.refresh();
    if (!window.graph().needsUpdate()) break;
  }
}

// A booted workbench in a shown window, on `dataRoot`; stopped at the end of the scope.
struct OpenWindow {
  explicit OpenWindow(const std::filesystem::path& dataRoot, PreviewWorkbench::BootOptions options = {}) {
    PreviewWorkbench::useDataRoot(dataRoot);
    bool booted = false;
    platform::async::spawn(
        [](std::shared_ptr<PreviewWorkbench>& out, bool& done, PreviewWorkbench::BootOptions options) -> platform::async::Task<void> {
          out = co_await PreviewWorkbench::boot(options);
          done = true;
        }(workbench, booted, options));
    EXPECT_TRUE(serveUntil([&] { return booted; })) << "the kernel did not boot";
    if (!workbench) return;
    workbench->activate(PreviewWorkbench::workbenchEntry);
    window = std::make_unique<ui_qt::ViewWindow>(workbench->rootView());
    window->setTitle("Kivo");
    window->resize(windowWidth, windowHeight);
    window->show();
    EXPECT_TRUE(serveUntil([&] { return window->isExposed(); }));
    settle();
  }
  ~OpenWindow() {
    window.reset();
    if (!workbench) return;
    bool stopped = false;
    platform::async::spawn([](std::shared_ptr<PreviewWorkbench> preview, bool& done) -> platform::async::Task<void> {
      co_await preview->shutdown();
      done = true;
    }(workbench, stopped));
    serveUntil([&] { return stopped; });
  }
  void settle() { testing::settle(*window); }
  void drag(QPointF from, QPointF to) {
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, window->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
      QGuiApplication::sendEvent(window.get(), &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
      send(QEvent::MouseMove, from + (to - from) * (step / 4.0), Qt::LeftButton);
      settle();
    }
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    settle();
  }
  AccessibilityElement tree() const { return window->graph().accessibilityTree(); }

  ui_qt::ScopedQtMainActor main;
  std::shared_ptr<PreviewWorkbench> workbench;
  std::unique_ptr<ui_qt::ViewWindow> window;
};

inline const AccessibilityElement* findElement(const AccessibilityElement& element,
                                               const std::function<bool(const AccessibilityElement&)>& match) {
  if (match(element)) return &element;
  for (const auto& child : element.children)  // depth first, in order
    if (const auto* found = findElement(child, match)) return found;
  return nullptr;
}
inline const AccessibilityElement* withIdentifier(const AccessibilityElement& tree, const std::string& id) {
  return findElement(tree, [&](const AccessibilityElement& e) { return e.identifier == id; });
}
inline const AccessibilityElement* pressable(const AccessibilityElement& tree, const std::string& label) {
  return findElement(tree, [&](const AccessibilityElement& e) { return e.canPress && e.label.find(label) != std::string::npos; });
}

// A left click at `at` (window coordinates), then the window settles unless the click closed it
// (a sheet's button).
inline void click(ui_qt::ViewWindow& window, QPointF at) {
  const QPointer<ui_qt::ViewWindow> alive(&window);
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    if (!alive) return;
    QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &event);
  }
  if (alive) settle(window);
}
inline void click(ui_qt::ViewWindow& window, const AccessibilityElement& element) {
  click(window, QPointF(element.frame.x + element.frame.width / 2, element.frame.y + element.frame.height / 2));
}

// Types `text` into the window as its keys would ("\r" is Return).
inline void typeInto(QWindow& window, const std::string& text) {
  for (const QChar c : QString::fromStdString(text)) {
    const bool enter = c == QLatin1Char('\r');
    const int key = enter ? Qt::Key_Return : (c.unicode() < 0x80 ? QChar(c).toUpper().unicode() : 0);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, enter ? QStringLiteral("\r") : QString(c));
    QGuiApplication::sendEvent(&window, &press);
  }
}

}  // namespace kivo::workbench_preview::testing
