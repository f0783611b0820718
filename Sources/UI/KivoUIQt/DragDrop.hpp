#pragma once

// Inside the Qt back end only: the views' drag payloads as Qt's MIME data, and drag sessions run
// by QDrag.

#include <QMimeData>

#include <optional>

#include "KivoUICore/Interaction.hpp"

class QWindow;

namespace kivo::ui_qt {

// Text as text/plain, URLs as text/uri-list.
QMimeData* mimeDataOf(const ui_core::DragPayload& payload);
// What a drop carries that the views take (text, URLs); nothing when it carries neither.
std::optional<ui_core::DragPayload> payloadOf(const QMimeData& data);
// Drags `payload` from `source` through Qt's drag loop until it is dropped or cancelled; answers
// the action the drop target took (Qt::IgnoreAction when none took it).
Qt::DropAction runDrag(QWindow& source, const ui_core::DragPayload& payload);

}  // namespace kivo::ui_qt
