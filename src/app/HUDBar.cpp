/*
 * Builds the control bar from the item lists of HUDLayout and replaces its whole content when the
 * phase, the mode, the drawing state or the tool changes. Clicks call the application state, and
 * its signals come back through scheduleRebuild, which gathers them into one rebuild. Between
 * rebuilds a timer refreshes just the elapsed label. In shaped mode the window mask follows the
 * capsules as they are placed.
 */
#include "app/HUDBar.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/HUDCapsule.h"
#include "app/HUDLayout.h"
#include "app/PresenterOverlay.h"
#include "app/RecordingDot.h"
#include "app/SpeakerNotes.h"
#include "ui/Brand.h"
#include "ui/ButtonStyles.h"
#include "ui/Spinner.h"
#include "ui/TextStyle.h"

namespace kivo {

HUDBar::HUDBar(AppState& state) : state_(state) {
    setFixedSize(HUDLayout::barWidth, HUDLayout::barHeight);
    auto rebuildSoon = [this] { scheduleRebuild(); };
    connect(&state_, &PanelState::phaseChanged, this, rebuildSoon);
    // Of the choices only the mode changes the bar.
    connect(&state_, &PanelState::choicesChanged, this, [this, mode = state_.mode()]() mutable {
        // mode is the lambda's own copy, which mutable lets it update, so it holds the last mode
        // seen from call to call.
        if (state_.mode() == mode) return;
        mode = state_.mode();
        scheduleRebuild();
    });
    connect(&state_, &PanelState::isDrawingChanged, this, rebuildSoon);
    connect(&state_, &PanelState::drawToolChanged, this, rebuildSoon);
    elapsedTimer_.setInterval(500);
    connect(&elapsedTimer_, &QTimer::timeout, this, [this] { refreshElapsed(); });
    rebuild();
}

void HUDBar::mousePressEvent(QMouseEvent* e) {
    // The offset stays fixed during the drag, so the grabbed point stays under the pointer: a
    // press at (500, 900) on a window at (300, 860) stores (200, 40), and moving to (520, 910)
    // puts the window at (320, 870).
    dragFrom_ = e->globalPosition().toPoint() - window()->pos();
}

void HUDBar::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) window()->move(e->globalPosition().toPoint() - dragFrom_);
}

// Waits for the next turn of the event loop. A click can change the state and so raise these
// signals while its button is still handling it; rebuilding at once would take that button apart.
// Several signals in one turn give one rebuild.
void HUDBar::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        rebuild();
    });
}

void HUDBar::refreshElapsed() {
    // No label exists while the bar has no elapsed item.
    if (elapsed_)
        elapsed_->setText(HUDLayout::formatElapsed(state_.elapsed(QDateTime::currentMSecsSinceEpoch() / 1000.0)));
}

QWidget* HUDBar::button(const HUDLayout::Item& item) {
    auto* b = new BarButton(item.symbol, item.active, item.destructive);
    b->setToolTip(item.help);
    b->setEnabled(item.enabled);
    return b;
}

void HUDBar::rebuild() {
    if (content_) {
        // Hidden and detached at once so that old and new content never show together; deletion
        // waits until events in progress are done with it.
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    // The label belongs to the content just given up, so the pointer and the timer that uses it
    // are reset before building.
    elapsed_ = nullptr;
    elapsedTimer_.stop();
    // The old capsules can outlive this call until their deferred deletion; without the callback
    // they no longer set off a reshape.
    for (auto& capsule : capsules_)
        if (capsule) capsule->onPlaced = nullptr;
    capsules_.clear();
    content_ = new QWidget(this);
    content_->setGeometry(rect());
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The stretch takes the spare height above, so the bar stays at the bottom edge when the
    // drawing tools appear over it.
    column->addStretch(1);

    if (state_.isDrawing()) column->addWidget(drawingToolsCapsule(), 0, Qt::AlignHCenter);
    if (HUDCapsule* bar = barCapsule()) column->addWidget(bar, 0, Qt::AlignHCenter);
    content_->show();
    // The layout has not placed the new capsules yet; a turn later their positions can be read.
    if (shaped_) QTimer::singleShot(0, this, [this] { reshape(); });
}

HUDCapsule* HUDBar::drawingToolsCapsule() {
    auto* tools = new HUDCapsule(40);
    capsules_.push_back(tools);
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    const auto items = HUDLayout::drawingTools(state_.drawTool());
    for (size_t i = 0; i < items.size(); ++i) {
        auto* b = button(items[i]);
        row->addWidget(b);
        QObject::connect(static_cast<QAbstractButton*>(b), &QAbstractButton::clicked, this, [this, i] {
            // The cases follow the order of the list from HUDLayout::drawingTools: pen,
            // highlighter, clear, done. A change there must be made here too.
            switch (i) {
                case 0:
                    state_.setDrawTool(DrawTool::pen);
                    break;
                case 1:
                    state_.setDrawTool(DrawTool::highlighter);
                    break;
                case 2:
                    state_.overlay().clear();
                    break;
                default:
                    state_.setDrawing(false);
                    break;
            }
        });
    }
    return tools;
}

HUDCapsule* HUDBar::barCapsule() {
    const auto items = HUDLayout::barItems(state_.phase(), state_.mode(), state_.isDrawing());
    // With no items there is no bar, and rebuild adds nothing for the null.
    if (items.empty()) return nullptr;
    auto* bar = new HUDCapsule(44);
    capsules_.push_back(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    for (const auto& item : items) {
        using K = HUDLayout::Item::Kind;
        switch (item.kind) {
            case K::text: {
                auto* l = new QLabel(item.text);
                l->setFont(TextStyle::font(13, QFont::Medium));
                l->setContentsMargins(8, 0, 8, 0);
                row->addWidget(l);
                break;
            }
            case K::cancel: {
                auto* b = new QPushButton(item.text);
                b->setFlat(true);
                b->setStyleSheet("QPushButton { border: none; color: rgba(0,0,0,140); padding-right: 6px; }");
                connect(b, &QPushButton::clicked, this, [this] { state_.cancelRecording(); });
                row->addWidget(b);
                break;
            }
            case K::spinner: {
                row->addSpacing(6);
                row->addWidget(new Spinner);
                break;
            }
            case K::dot:
                row->addSpacing(8);
                row->addWidget(new RecordingDot(item.active));
                break;
            case K::elapsed: {
                elapsed_ = new QLabel;
                elapsed_->setFont(TextStyle::font(14, QFont::DemiBold));
                elapsed_->setContentsMargins(6, 0, 8, 0);
                elapsed_->setObjectName("elapsed");
                row->addWidget(elapsed_);
                // Fills the label now; the timer's first tick comes only after 500 ms.
                refreshElapsed();
                elapsedTimer_.start();
                break;
            }
            case K::button: {
                auto* b = static_cast<QAbstractButton*>(button(item));
                const QString symbol = item.symbol;
                // The symbol is captured by value because the item list ends with this function.
                // It also selects the action, so a symbol not named below makes a button that does
                // nothing.
                connect(b, &QAbstractButton::clicked, this, [this, symbol] {
                    if (symbol == "pause.fill" || symbol == "play.fill")
                        state_.togglePause();
                    else if (symbol == "arrow.counterclockwise")
                        state_.restartRecording();
                    else if (symbol == "pencil.tip")
                        state_.setDrawing(!state_.isDrawing());
                    else if (symbol == "note.text")
                        state_.notes().toggle();
                    else if (symbol == "trash")
                        state_.cancelRecording();
                });
                row->addWidget(b);
                break;
            }
            case K::stop: {
                row->addSpacing(4);
                auto* b = new QPushButton(item.text);
                b->setToolTip(item.help);
                b->setFixedHeight(30);
                b->setFont(TextStyle::font(13, QFont::DemiBold));
                // A radius of 15 is half the fixed height of 30, which makes the ends full half
                // circles.
                b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                                " border-radius: 15px; padding: 0 14px; }")
                                     .arg(Brand::blue().name()));
                connect(b, &QPushButton::clicked, this, [this] { state_.stopRecording(); });
                row->addWidget(b);
                break;
            }
        }
    }
    return bar;
}

void HUDBar::setShaped(bool on) {
    if (shaped_ == on) return;
    shaped_ = on;
    if (on)
        reshape();
    else
        clearMask();
}

// Joins the outlines of the visible capsules, moved from capsule to bar coordinates, into the
// window's mask, so the gap between them is cut away.
void HUDBar::reshape() {
    if (!shaped_) return;
    QRegion region;
    for (HUDCapsule* capsule : capsules_) {
        if (!capsule || !capsule->isVisibleTo(this)) continue;
        // Set here and not when the capsule is made, so an unshaped bar does no mask work; later
        // placements call back in.
        capsule->onPlaced = [this] { reshape(); };
        const QPoint at = capsule->mapTo(this, QPoint());
        region += QRegion(capsule->outline().translated(at).toFillPolygon().toPolygon());
    }
    if (region.isEmpty()) region = QRegion(-2, -2, 1, 1);  // an empty shape shows everything
    // Runs after each placement, so an unchanged mask is not set again.
    if (mask() != region) setMask(region);
}

}  // namespace kivo
