/*
 * Reads and writes plain text on the system clipboard through Qt, reporting failure as false or no
 * value when there is no GUI application.
 */
#include "KivoUIQt/Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kivo::ui_qt {

bool QtClipboard::writeText(const std::string& text) {
  // The cast is null both without an application and with a plain QCoreApplication, which has no
  // clipboard to ask for.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QString value = QString::fromStdString(text);
  clipboard->setText(value, QClipboard::Clipboard);
  const QMimeData* now = clipboard->mimeData(QClipboard::Clipboard);
  return now && now->hasText() && now->text() == value;
}

std::optional<std::string> QtClipboard::readText() const {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

}  // namespace kivo::ui_qt
