/*
 * Shows one caption line as a clickable time and an editable text field, and sends changed text to
 * the session under the line's id. Return, loss of focus and the row's destruction are the three
 * moments when typed text is handed over. line_ holds the text last received from outside, so
 * comparing the field with it tells whether an edit is pending. setLine() brings in a newer
 * version of the line and setActive() switches the highlight.
 */
#include "editor_ui/CaptionRow.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "editor/EditorSession.h"
#include "editor_ui/TimelineGeometry.h"
#include "ui/Brand.h"
#include "ui/TextStyle.h"

namespace kivo {

CaptionRow::CaptionRow(EditorSession& session, CaptionLine line, QWidget* parent)
    : QWidget(parent), session_(session), line_(std::move(line)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(6);
    time_ = new QPushButton;
    time_->setFlat(true);
    time_->setFont(TextStyle::font(9, QFont::Normal, true));
    time_->setCursor(Qt::PointingHandCursor);
    time_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    connect(time_, &QPushButton::clicked, this, [this] {
        // The check matters because togglePlay() switches either way: called while paused, it
        // would start playback.
        if (session_.isPlaying()) session_.togglePlay();
        session_.seek(startTime());
    });
    row->addWidget(time_, 0, Qt::AlignTop);
    field_ = new QPlainTextEdit;
    field_->setFont(TextStyle::callout());
    field_->setFrameShape(QFrame::NoFrame);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field_->setTabChangesFocus(true);
    field_->viewport()->setAutoFillBackground(false);
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    field_->document()->setDocumentMargin(1);
    field_->installEventFilter(this);
    // Connected before the text is set, so that the first text already sizes the field.
    connect(field_, &QPlainTextEdit::textChanged, this, &CaptionRow::fitHeight);
    row->addWidget(field_, 1);
    field_->setPlainText(QString::fromStdString(line_.text()));
    showTime();
}

CaptionRow::~CaptionRow() {
    // The row goes while the project may be changing: the pending text lands
    // once that has settled. A line gone by then changes nothing.
    const std::string text = field_->toPlainText().toStdString();
    if (text == line_.text()) return;
    // The callback holds copies of the id and text, since the row no longer exists when it runs.
    // The session is the timer's context and is also watched by the pointer, so a session
    // destroyed meanwhile gets no call.
    QPointer<EditorSession> session(&session_);
    const std::string id = line_.id;
    QTimer::singleShot(0, &session_, [session, id, text] {
        if (session && !session->isClosed()) session->setCaptionText(id, text);
    });
}

double CaptionRow::startTime() const {
    // A line without words counts as starting at recording time 0.
    const double start = line_.words.empty() ? 0 : line_.words.front().start;
    return session_.project().outputPosition(start);
}

void CaptionRow::setLine(const CaptionLine& line) {
    // Compared before line_ is overwritten. Unchanged text leaves the field alone, because setting
    // it again would reset the cursor and discard what is being typed.
    const bool textChanged = line.text() != line_.text();
    line_ = line;
    if (textChanged) field_->setPlainText(QString::fromStdString(line_.text()));
    showTime();
}

void CaptionRow::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    showTime();
    update();
}

void CaptionRow::commit() {
    const std::string text = field_->toPlainText().toStdString();
    // line_ is not touched here; it changes only when setLine() delivers a line.
    session_.setCaptionText(line_.id, text);
}

bool CaptionRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Return with Shift or another modifier is not caught and goes on to the text field.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
                commit();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving an unedited field makes no edit. The event still passes on, so the field
            // handles its loss of focus as usual.
            if (field_->toPlainText().toStdString() != line_.text()) commit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CaptionRow::fitHeight() {
    // For a plain text edit the document's height is counted in lines, not pixels. Three wrapped
    // lines with a spacing of 14 give 3 * 14 + 4 = 46 px, and an empty field keeps the height of
    // one line.
    const int lines = std::max(1, static_cast<int>(field_->document()->documentLayout()->documentSize().height()));
    const int lineHeight = QFontMetrics(field_->font()).lineSpacing();
    field_->setFixedHeight(lines * lineHeight + 4);
}

void CaptionRow::showTime() {
    time_->setText(TimelineGeometry::clock(startTime()));
    QPalette tinted = time_->palette();
    tinted.setColor(QPalette::ButtonText, active_ ? Brand::blue() : Brand::secondary(palette()));
    time_->setPalette(tinted);
    // The colour is repeated in the style sheet, which takes precedence over the palette. The ARGB
    // form keeps the colour's transparency.
    time_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
                             .arg((active_ ? Brand::blue() : Brand::secondary(palette())).name(QColor::HexArgb)));
}

void CaptionRow::paintEvent(QPaintEvent*) {
    if (!active_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath back;
    back.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(back, Brand::withAlpha(Brand::blue(), 0.08));
}

}  // namespace kivo
