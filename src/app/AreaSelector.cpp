/*
 * Lets the user drag out a rectangle on one of the screens and returns it as an area of that
 * display. select() covers each screen with a view and waits. The first view to finish, by a large
 * enough drag or by Escape, calls its onDone, which stores the outcome in a shared Settle object
 * and queues the signal that resumes the task. The views belong to the task and last until it
 * ends.
 */
#include "app/AreaSelector.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <cmath>
#include <memory>
#include <vector>

#include <qcoro/qcorosignal.h>

#include "app/FloatingWindow.h"
#include "ui/Brand.h"
#include "ui/TextStyle.h"

namespace kivo {

AreaSelectView::AreaSelectView() {
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Move events then arrive only while a button is held, so plain pointer motion never changes
    // the selection.
    setMouseTracking(false);
}

// Makes dragging work in every direction: from (300, 200) to (100, 50) gives x 100, y 50, width
// 200, height 150.
QRectF AreaSelectView::spanned(QPointF a, QPointF b) {
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

// The limits are inclusive: 80 by 60 passes, 200 by 59 doesn't.
bool AreaSelectView::largeEnough(const QRectF& r) {
    return r.width() >= 80 && r.height() >= 60;
}

QString AreaSelectView::sizeText(const QRectF& r) {
    return QString::number(static_cast<long long>(r.width())) + QStringLiteral(" \u00D7 ") +
           QString::number(static_cast<long long>(r.height()));
}

void AreaSelectView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor dim(0, 0, 0, qRound(0.35 * 255));
    if (!still.isNull()) {
        p.drawPixmap(rect(), still);
        p.fillRect(rect(), dim);
    } else {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // Source mode replaces the pixels instead of blending, so the window itself becomes
        // translucent and the live screen shows through the dimming.
        p.fillRect(rect(), dim);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.setRenderHint(QPainter::Antialiasing);
    if (start && current) {
        const QRectF r = spanned(*start, *current);
        if (!still.isNull()) {
            // The chosen area undimmed, as the screen shows it.
            const double sx = still.width() / double(std::max(1, width()));
            const double sy = still.height() / double(std::max(1, height()));
            // The source rectangle is in the picture's own pixels, which can be denser than the
            // view: a 3840-wide picture in a 1920-wide view gives a factor of 2, so x 100 reads
            // from 200.
            p.drawPixmap(r, still, QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy));
        } else {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            // Clears the dimming inside the rectangle; painting transparent in the usual blending
            // mode would change nothing.
            p.fillRect(r, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p.setPen(QPen(Brand::nsYellow(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
        p.setFont(TextStyle::headline());
        p.setPen(Qt::white);
        // Just above the rectangle's top-left corner.
        p.drawText(QPointF(r.left() + 6, r.top() - 6), sizeText(r));
        return;
    }
    p.setFont(TextStyle::font(18, QFont::DemiBold));
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(AreaSelector::hint));
}

void AreaSelectView::mousePressEvent(QMouseEvent* e) {
    start = current = e->position();
    update();
}

void AreaSelectView::mouseMoveEvent(QMouseEvent* e) {
    current = e->position();
    update();
}

void AreaSelectView::mouseReleaseEvent(QMouseEvent*) {
    if (start && current) {
        const QRectF r = spanned(*start, *current);
        if (largeEnough(r)) {
            // The selection isn't reset here, so the rectangle stays painted until select() hides
            // the views.
            if (onDone) onDone(r);
            return;
        }
    }
    // Too small a drag, such as a plain click, brings back the hint and lets the user try again.
    start.reset();
    current.reset();
    update();
}

void AreaSelectView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        if (onDone) onDone(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(e);
}

namespace AreaSelector {

AreaSelection areaFromView(const QRectF& r, uint32_t displayID) {
    // Rounded to whole units, still measured from the view's top-left corner, which is also the
    // screen's.
    return {displayID, std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height())};
}

namespace {
// Carries the one result of a selection to the waiting task.
class Settle : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    std::optional<AreaSelection> result;
signals:
    void done();
};
}  // namespace

QCoro::Task<std::optional<AreaSelection>> select(std::function<std::optional<uint32_t>(const QScreen*)> displayID) {
    const auto screens = QGuiApplication::screens();
    // With no view to answer, the wait below would never end.
    if (screens.isEmpty()) co_return std::nullopt;
    // Resumed from inside Settle's own signal: deleted later, not here.
    std::unique_ptr<Settle, void (*)(Settle*)> settle(new Settle, [](Settle* s) { s->deleteLater(); });
    std::vector<std::unique_ptr<AreaSelectView>> panels;
    const bool composited = FloatingWindow::screenIsComposited();
    for (QScreen* screen : screens) {
        auto view = std::make_unique<AreaSelectView>();
        // Taken before any selector window covers the screen.
        if (!composited) view->still = screen->grabWindow(0);
        FloatingWindow::configure(
            view.get(),
            {.acceptsFocus = true, .bypassWindowManager = true, .level = FloatingWindow::Level::screenSaver});
        view->setGeometry(screen->geometry());
        // Becomes null if the screen is unplugged during the selection; the result then stays
        // empty, just as after Escape.
        QPointer<QScreen> where(screen);
        Settle* s = settle.get();
        view->onDone = [s, where, displayID](std::optional<QRectF> rect) {
            // Only the first answer counts; another view may still get an event before the panels
            // are hidden.
            if (s->settled) return;
            s->settled = true;
            std::optional<uint32_t> id = where ? displayID(where) : std::nullopt;
            if (rect && id) s->result = areaFromView(*rect, *id);
            // Let the view's event handler return before the panels go.
            QMetaObject::invokeMethod(s, &Settle::done, Qt::QueuedConnection);
        };
        FloatingWindow::orderFront(view.get());
        view->activateWindow();
        view->setFocus();
        panels.push_back(std::move(view));
    }
    co_await qCoro(settle.get(), &Settle::done);
    for (auto& v : panels) v->hide();
    co_return settle->result;
}

}  // namespace AreaSelector
}  // namespace kivo

#include "AreaSelector.moc"
