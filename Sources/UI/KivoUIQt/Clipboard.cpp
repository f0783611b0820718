/*
 * Puts one Qt clipboard object behind two interfaces: the view core's clipboard and, through an
 * adapter that checks the calling thread, the process's general pasteboard. Writes on the GUI
 * thread return the verified result; from other threads they are queued, and reads there give
 * nothing.
 */
#include "KivoUIQt/Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

#include "Platform/Pasteboard/Pasteboard.hpp"

namespace kivo::ui_qt {

bool QtClipboard::writeText(const std::string& text) {
  // The cast also rejects a plain QCoreApplication, which has no GUI clipboard to offer.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QString value = QString::fromStdString(text);
  clipboard->setText(value, QClipboard::Clipboard);
  // Fetched after setText, so the comparison sees what the clipboard now holds.
  const QMimeData* now = clipboard->mimeData(QClipboard::Clipboard);
  return now && now->hasText() && now->text() == value;
}

std::optional<std::string> QtClipboard::readText() const {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

namespace {

bool onGuiThread() {
  const auto* app = QCoreApplication::instance();
  // False without an application object too.
  return app && QThread::currentThread() == app->thread();
}

// The general pasteboard's text on the system clipboard.
class SystemPasteboard final : public platform::pasteboard::SystemBoard {
 public:
  explicit SystemPasteboard(std::shared_ptr<ui_core::Clipboard> clipboard) : clipboard_(std::move(clipboard)) {}
  bool writeString(const std::string& text) override {
    if (onGuiThread()) return clipboard_->writeText(text);
    // Captures by value: the queued call may run after the caller's string and this adapter are
    // gone.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [clipboard = clipboard_, text] { clipboard->writeText(text); },
                              Qt::QueuedConnection);
    // The write has not run yet, so its real result is dropped.
    return true;
  }
  std::optional<std::string> readString() const override {
    // A read needs its answer at once, so it is not queued.
    if (!onGuiThread()) return std::nullopt;
    return clipboard_->readText();
  }

 private:
  std::shared_ptr<ui_core::Clipboard> clipboard_;
};

}  // namespace

ScopedSystemClipboard::ScopedSystemClipboard() : clipboard_(std::make_shared<QtClipboard>()) {
  ui_core::Clipboard::install(clipboard_);
  platform::pasteboard::Pasteboard::general().installSystemBoard(std::make_shared<SystemPasteboard>(clipboard_));
}

ScopedSystemClipboard::~ScopedSystemClipboard() {
  // Undone in reverse order of installation.
  platform::pasteboard::Pasteboard::general().installSystemBoard(nullptr);
  ui_core::Clipboard::install(nullptr);
}

}  // namespace kivo::ui_qt
