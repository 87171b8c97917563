/*
 * Moves plain text to and from Qt's clipboard, converting between UTF-8 and QString.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/Log.h"

namespace kivo::Clipboard {

void setText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        Log::warning("no clipboard: the link was not copied");
        return;
    }
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

std::optional<std::string> text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    const QMimeData* data = clipboard->mimeData();
    // clipboard->text() gives an empty string when there is no text, so this check is what lets
    // the caller tell that case apart.
    if (!data || !data->hasText()) return std::nullopt;
    return clipboard->text().toStdString();
}

}  // namespace kivo::Clipboard
