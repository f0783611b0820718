/*
 * Converts drag payloads to QMimeData and back, and runs a drag session on the converted data.
 * Empty parts are skipped in both directions.
 */
#include "KivoUIQt/DragDrop.hpp"

#include <QDrag>
#include <QList>
#include <QUrl>
#include <QWindow>

namespace kivo::ui_qt {

QMimeData* mimeDataOf(const ui_core::DragPayload& payload) {
  auto* data = new QMimeData;
  if (!payload.urls.empty()) {
    QList<QUrl> urls;
    for (const auto& url : payload.urls) urls.push_back(QUrl(QString::fromStdString(url)));
    data->setUrls(urls);
  }
  // After the URLs, which would stand in as the text otherwise.
  if (!payload.text.empty()) data->setText(QString::fromStdString(payload.text));
  return data;
}

std::optional<ui_core::DragPayload> payloadOf(const QMimeData& data) {
  ui_core::DragPayload payload;
  // QMimeData answers with its URLs as text when no plain text is set, so a drop of URLs alone can
  // fill both parts.
  if (data.hasText()) payload.text = data.text().toStdString();
  if (data.hasUrls())
    for (const QUrl& url : data.urls())
      if (url.isValid()) payload.urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
  if (payload.empty()) return std::nullopt;
  return payload;
}

Qt::DropAction runDrag(QWindow& source, const ui_core::DragPayload& payload) {
  auto* drag = new QDrag(&source);
  // The drag takes ownership of the MIME data, so deleting the drag frees both.
  drag->setMimeData(mimeDataOf(payload));
  const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
  drag->deleteLater();
  return action;
}

}  // namespace kivo::ui_qt
