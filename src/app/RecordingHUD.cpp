#include "app/RecordingHUD.h"

#include <QBitmap>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <optional>

#include "app/AppState.h"
#include "app/FloatingWindow.h"
#include "app/PresenterOverlay.h"
#include "app/SpeakerNotes.h"
#include "panels/Brand.h"
#include "panels/ButtonStyles.h"
#include "panels/Spinner.h"
#include "platform/UserText.h"

namespace kivo {

namespace HUDLayout {

std::vector<Item> barItems(const Phase& phase, RecordMode mode, bool isDrawing) {
    using K = Item::Kind;
    switch (phase.kind()) {
        case Phase::Kind::countdown:
            return {{.kind = K::text, .text = QStringLiteral("Get ready\u2026")},
                    {.kind = K::cancel, .text = "Cancel"}};
        case Phase::Kind::finishing:
            return {{.kind = K::spinner}, {.kind = K::text, .text = QStringLiteral("Saving\u2026")}};
        case Phase::Kind::idle:
            return {};
        case Phase::Kind::recording:
        case Phase::Kind::paused:
            break;
    }
    const bool paused = phase.is(Phase::Kind::paused);
    std::vector<Item> items{
        {.kind = K::dot, .active = paused},
        {.kind = K::elapsed},
        {.kind = K::button,
         .symbol = paused ? "play.fill" : "pause.fill",
         .help = QString::fromUtf8(paused ? UserText::barResume.data() : UserText::barPause.data()),
         .active = paused},
        {.kind = K::button, .symbol = "arrow.counterclockwise", .help = QString::fromUtf8(UserText::barRestart.data())},
    };
    if (mode != RecordMode::cam)
        items.push_back({.kind = K::button,
                         .symbol = "pencil.tip",
                         .help = QString::fromUtf8(UserText::barDraw.data()),
                         .active = isDrawing,
                         .enabled = !paused});
    items.push_back({.kind = K::button, .symbol = "note.text", .help = "Speaker notes (only you see them)"});
    items.push_back({.kind = K::button,
                     .symbol = "trash",
                     .help = QString::fromUtf8(UserText::barDiscard.data()),
                     .destructive = true});
    items.push_back({.kind = K::stop, .help = QString::fromUtf8(UserText::barStop.data()), .text = "Stop"});
    return items;
}

std::vector<Item> drawingTools(DrawTool tool) {
    using K = Item::Kind;
    return {
        {.kind = K::button, .symbol = "pencil", .help = "Pen", .active = tool == DrawTool::pen},
        {.kind = K::button, .symbol = "highlighter", .help = "Highlighter", .active = tool == DrawTool::highlighter},
        {.kind = K::button, .symbol = "eraser", .help = "Clear"},
        {.kind = K::button, .symbol = "xmark", .help = "Stop drawing (Esc)"},
    };
}

QString formatElapsed(double seconds) {
    const long long total = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    return QString::number(total / 60) + ":" + QString::number(total % 60).rightJustified(2, '0');
}

QPoint barOrigin(const QRect& a) {
    return {a.x() + a.width() / 2 - barWidth / 2, a.y() + a.height() - 16 - barHeight};
}

QRect toastFrame(const QRect& a, double textWidth) {
    const int w = static_cast<int>(std::ceil(textWidth)) + 36;
    const double midX = a.x() + a.width() / 2.0;
    return QRect(static_cast<int>(std::round(midX - w / 2.0)), a.y() + a.height() - 84 - 38, w, 38);
}

bool showsCountdownNumber(const Phase& phase) {
    return phase.is(Phase::Kind::countdown) && phase.secondsLeft() >= 1;
}

}  // namespace HUDLayout

namespace {

QFont uiFont(int px, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// A capsule in the program's glass look: light material, a faint outline and
// a soft shadow.
class Capsule : public QWidget {
public:
    explicit Capsule(int height) {
        setFixedHeight(height);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // Told when the capsule gets its place (a shaped bar follows it).
    std::function<void()> onPlaced;

    QPainterPath outline() const {
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        return path;
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (onPlaced) onPlaced();
    }
    void moveEvent(QMoveEvent*) override {
        if (onPlaced) onPlaced();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = outline();
        p.fillPath(path, QColor(246, 246, 246, 240));
        p.setPen(QPen(Brand::withAlpha(Brand::primary(palette()), 0.08), 1));
        p.drawPath(path);
    }
};

class RecordingDot : public QWidget {
public:
    explicit RecordingDot(bool paused) : paused_(paused) {
        setFixedSize(9, 9);
        if (!paused) {
            pulse_ = new QVariantAnimation(this);
            pulse_->setStartValue(1.0);
            pulse_->setEndValue(0.45);
            pulse_->setDuration(900);
            pulse_->setEasingCurve(QEasingCurve::InOutQuad);
            connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
            connect(pulse_, &QVariantAnimation::finished, this, [this] {
                pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                        : QAbstractAnimation::Forward);
                pulse_->start();
            });
            pulse_->start();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(pulse_ ? pulse_->currentValue().toDouble() : 1.0);
        p.setPen(Qt::NoPen);
        p.setBrush(paused_ ? Brand::secondary(palette()) : Brand::yellow());
        p.drawEllipse(QRectF(0, 0, 9, 9));
    }

private:
    bool paused_;
    QVariantAnimation* pulse_ = nullptr;
};

// The bar window's content. It rebuilds itself from the state whenever a
// value it shows changes (deferred, so a button may change the state from
// its own click).
class HUDView : public QWidget {
public:
    explicit HUDView(AppState& state) : state_(state) {
        setFixedSize(HUDLayout::barWidth, HUDLayout::barHeight);
        auto rebuildSoon = [this] { scheduleRebuild(); };
        connect(&state_, &PanelState::phaseChanged, this, rebuildSoon);
        connect(&state_, &PanelState::modeChanged, this, rebuildSoon);
        connect(&state_, &PanelState::isDrawingChanged, this, rebuildSoon);
        connect(&state_, &PanelState::drawToolChanged, this, rebuildSoon);
        elapsedTimer_.setInterval(500);
        connect(&elapsedTimer_, &QTimer::timeout, this, [this] { refreshElapsed(); });
        rebuild();
    }

protected:
    void mousePressEvent(QMouseEvent* e) override { dragFrom_ = e->globalPosition().toPoint() - window()->pos(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) window()->move(e->globalPosition().toPoint() - dragFrom_);
    }

private:
    void scheduleRebuild() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            rebuild();
        });
    }

    void refreshElapsed() {
        if (elapsed_)
            elapsed_->setText(HUDLayout::formatElapsed(state_.elapsed(QDateTime::currentMSecsSinceEpoch() / 1000.0)));
    }

    QWidget* button(const HUDLayout::Item& item) {
        auto* b = new BarButton(item.symbol, item.active, item.destructive);
        b->setToolTip(item.help);
        b->setEnabled(item.enabled);
        return b;
    }

    void rebuild() {
        if (content_) {
            content_->hide();
            content_->setParent(nullptr);
            content_->deleteLater();
        }
        elapsed_ = nullptr;
        elapsedTimer_.stop();
        for (auto& capsule : capsules_)
            if (capsule) capsule->onPlaced = nullptr;
        capsules_.clear();
        content_ = new QWidget(this);
        content_->setGeometry(rect());
        auto* column = new QVBoxLayout(content_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addStretch(1);

        if (state_.isDrawing()) {
            auto* tools = new Capsule(40);
            capsules_.push_back(tools);
            auto* row = new QHBoxLayout(tools);
            row->setContentsMargins(6, 0, 6, 0);
            row->setSpacing(2);
            const auto items = HUDLayout::drawingTools(state_.drawTool());
            for (size_t i = 0; i < items.size(); ++i) {
                auto* b = button(items[i]);
                row->addWidget(b);
                QObject::connect(static_cast<QAbstractButton*>(b), &QAbstractButton::clicked, this, [this, i] {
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
            column->addWidget(tools, 0, Qt::AlignHCenter);
        }

        const auto items = HUDLayout::barItems(state_.phase(), state_.mode(), state_.isDrawing());
        if (!items.empty()) {
            auto* bar = new Capsule(44);
            capsules_.push_back(bar);
            auto* row = new QHBoxLayout(bar);
            row->setContentsMargins(6, 0, 6, 0);
            row->setSpacing(2);
            int buttonIndex = 0;
            for (const auto& item : items) {
                using K = HUDLayout::Item::Kind;
                switch (item.kind) {
                    case K::text: {
                        auto* l = new QLabel(item.text);
                        l->setFont(uiFont(13, QFont::Medium));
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
                        elapsed_->setFont(uiFont(14, QFont::DemiBold));
                        elapsed_->setContentsMargins(6, 0, 8, 0);
                        elapsed_->setObjectName("elapsed");
                        row->addWidget(elapsed_);
                        refreshElapsed();
                        elapsedTimer_.start();
                        break;
                    }
                    case K::button: {
                        auto* b = static_cast<QAbstractButton*>(button(item));
                        const QString symbol = item.symbol;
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
                        ++buttonIndex;
                        break;
                    }
                    case K::stop: {
                        row->addSpacing(4);
                        auto* b = new QPushButton(item.text);
                        b->setToolTip(item.help);
                        b->setFixedHeight(30);
                        b->setFont(uiFont(13, QFont::DemiBold));
                        b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                                        " border-radius: 15px; padding: 0 14px; }")
                                             .arg(Brand::blue().name()));
                        connect(b, &QPushButton::clicked, this, [this] { state_.stopRecording(); });
                        row->addWidget(b);
                        break;
                    }
                }
            }
            column->addWidget(bar, 0, Qt::AlignHCenter);
        }
        content_->show();
        if (shaped_) QTimer::singleShot(0, this, [this] { reshape(); });
    }

public:
    // Without a compositing manager the window's clear parts would come out
    // black: it is then shaped to its capsules.
    void setShaped(bool on) {
        if (shaped_ == on) return;
        shaped_ = on;
        if (on)
            reshape();
        else
            clearMask();
    }

private:
    // The union of the capsules' outlines; nothing shows between them.
    void reshape() {
        if (!shaped_) return;
        QRegion region;
        for (Capsule* capsule : capsules_) {
            if (!capsule || !capsule->isVisibleTo(this)) continue;
            capsule->onPlaced = [this] { reshape(); };
            const QPoint at = capsule->mapTo(this, QPoint());
            region += QRegion(capsule->outline().translated(at).toFillPolygon().toPolygon());
        }
        if (region.isEmpty()) region = QRegion(-2, -2, 1, 1);  // an empty shape shows everything
        if (mask() != region) setMask(region);
    }

    bool shaped_ = false;
    std::vector<QPointer<Capsule>> capsules_;  // of the current content

    AppState& state_;
    QWidget* content_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QTimer elapsedTimer_;
    QPoint dragFrom_;
    bool pending_ = false;
};

// The big 3-2-1 over the recorded screen; the pointer passes through.
class CountdownView : public QWidget {
public:
    explicit CountdownView(AppState& state) : state_(state) {
        ring_.setStartValue(1.0);
        ring_.setEndValue(0.0);
        ring_.setDuration(1000);
        connect(&ring_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        connect(&state_, &PanelState::phaseChanged, this, [this] {
            if (state_.phase() != shown_) {
                shown_ = state_.phase();
                if (HUDLayout::showsCountdownNumber(shown_)) ring_.start();
            }
            // A shaped window repaints only inside its shape: reshape first.
            if (shaped) reshape(state_.phase());
            update();
        });
        shown_ = state_.phase();
        if (HUDLayout::showsCountdownNumber(shown_)) ring_.start();
    }

    // Without a compositing manager the clear parts of the window would come
    // out black: the window is then shaped to the circle and the texts, drawn
    // opaque, and dims nothing.
    void setShaped(bool on) {
        shaped = on;
        shapedFor_.reset();
        if (!on) clearMask();
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { shapedFor_.reset(); }

    void paintEvent(QPaintEvent*) override {
        const Phase phase = state_.phase();
        if (shaped) reshape(phase);
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (!HUDLayout::showsCountdownNumber(phase)) return;
        const double ring = ring_.state() == QAbstractAnimation::Running ? ring_.currentValue().toDouble() : 0.0;
        paintCountdown(p, phase, ring);
    }

private:
    void paintCountdown(QPainter& p, const Phase& phase, double ring) const {
        p.setRenderHint(QPainter::Antialiasing, !shaped);
        if (!shaped) p.fillRect(rect(), QColor(0, 0, 0, qRound(0.22 * 255)));
        const QPointF c = QRectF(rect()).center();
        // The circle's line is centred on the 440 circle.
        const QRectF circle(c.x() - 220, c.y() - 220, 440, 440);
        const QColor track = shaped ? QColor(150, 150, 150) : QColor(255, 255, 255, qRound(0.18 * 255));
        p.setPen(QPen(track, 6, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(circle);
        p.setPen(QPen(QColor(255, 255, 255, shaped ? 255 : qRound(0.9 * 255)), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(circle, 90 * 16, -qRound(ring * 360 * 16));
        const QPainterPath number = numberPath(phase, circle);
        if (!shaped) {
            // A soft shadow about 30 wide: the outline stroked in widening,
            // faint layers that add up to 25 % black at the glyph's edge.
            p.setBrush(Qt::NoBrush);
            for (int width = 60; width >= 6; width -= 6)
                p.strokePath(number, QPen(QColor(0, 0, 0, 7), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        p.fillPath(number, Qt::white);
        p.setFont(uiFont(15, QFont::Medium));
        p.setPen(shaped ? QColor(200, 200, 200) : QColor(255, 255, 255, qRound(0.7 * 255)));
        p.drawText(cancelFrame(), Qt::AlignCenter, QString::fromUtf8(UserText::countdownCancel.data()));
    }

    QRectF cancelFrame() const { return QRectF(0, QRectF(rect()).center().y() + 280 - 15, width(), 30); }

    static QPainterPath numberPath(const Phase& phase, const QRectF& circle) {
        const QFont font = uiFont(300, QFont::DemiBold);
        const QString text = QString::number(phase.secondsLeft());
        QPainterPath path;
        path.addText(0, 0, font, text);
        const QRectF box = path.boundingRect();
        return path.translated(circle.center() - box.center());
    }

    // The window's shape: what the countdown paints, taken from its own
    // drawing once per number (the arc runs inside the circle's line).
    void reshape(const Phase& phase) {
        if (shapedFor_ && *shapedFor_ == phase) return;
        shapedFor_ = phase;
        QRegion region(-2, -2, 1, 1);  // an empty shape would show the whole window
        if (HUDLayout::showsCountdownNumber(phase)) {
            QImage image(size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            paintCountdown(p, phase, 1.0);
            p.end();
            region = QRegion(QBitmap::fromImage(image.createAlphaMask()));
        }
        setMask(region);
    }

    bool shaped = false;
    std::optional<Phase> shapedFor_;

private:
    AppState& state_;
    QVariantAnimation ring_;
    Phase shown_;
};

class ToastView : public QWidget {
public:
    QString text;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), 19, 19);
        p.fillPath(pill, QColor(30, 30, 30, 225));
        p.setFont(uiFont(13, QFont::Medium));
        p.setPen(Qt::white);
        p.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

}  // namespace

RecordingHUD::RecordingHUD(AppState& state) : state_(state) {
    toastTimer_.setSingleShot(true);
    toastTimer_.setInterval(HUDLayout::toastMilliseconds);
    connect(&toastTimer_, &QTimer::timeout, this, &RecordingHUD::dismissToast);
}

RecordingHUD::~RecordingHUD() = default;

void RecordingHUD::show(QScreen* screen) {
    if (!panel_) {
        panel_ = std::make_unique<HUDView>(state_);
        FloatingWindow::configure(panel_.get(), {.level = FloatingWindow::Level::controlBar});
    }
    static_cast<HUDView*>(panel_.get())->setShaped(!FloatingWindow::screenIsComposited());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) panel_->move(HUDLayout::barOrigin(screen->availableGeometry()));
    FloatingWindow::orderFront(panel_.get());
    if (state_.countdown() && screen) {
        if (!countdownPanel_) {
            countdownPanel_ = std::make_unique<CountdownView>(state_);
            FloatingWindow::configure(countdownPanel_.get(), {.transparentForInput = true,
                                                              .bypassWindowManager = true,
                                                              .level = FloatingWindow::Level::controlBar});
        }
        auto* countdown = static_cast<CountdownView*>(countdownPanel_.get());
        countdown->setShaped(!FloatingWindow::screenIsComposited());
        countdownPanel_->setGeometry(screen->geometry());
        FloatingWindow::orderFront(countdownPanel_.get());
    }
}

void RecordingHUD::toast(const QString& message) {
    auto* view = static_cast<ToastView*>(toastPanel_.get());
    if (!view) {
        toastPanel_ = std::make_unique<ToastView>();
        view = static_cast<ToastView*>(toastPanel_.get());
        FloatingWindow::configure(view, {.transparentForInput = true, .level = FloatingWindow::Level::controlBar});
    }
    toastText_ = message;
    view->text = message;
    QFont f;
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QRect frame = HUDLayout::toastFrame(available, QFontMetricsF(f).horizontalAdvance(message));
    if (!screen) frame.moveTo(0, 0);
    view->setGeometry(frame);
    view->update();
    // A fade-out still running for an older toast must not take this one away.
    if (toastFade_) {
        toastFade_->disconnect();
        toastFade_->stop();
        toastFade_->deleteLater();
    }
    view->setWindowOpacity(0.0);
    FloatingWindow::orderFront(view);
    auto* fadeIn = new QPropertyAnimation(view, "windowOpacity", this);
    fadeIn->setDuration(200);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    toastFade_ = fadeIn;
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    toastTimer_.start();
}

void RecordingHUD::dismissToast() {
    QWidget* view = toastPanel_.get();
    if (!view) return;
    if (toastFade_) {
        toastFade_->disconnect();
        toastFade_->stop();
        toastFade_->deleteLater();
    }
    auto* fadeOut = new QPropertyAnimation(view, "windowOpacity", this);
    fadeOut->setDuration(300);
    fadeOut->setStartValue(view->windowOpacity());
    fadeOut->setEndValue(0.0);
    connect(fadeOut, &QPropertyAnimation::finished, view, [view] { view->hide(); });
    toastFade_ = fadeOut;
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

std::vector<uint32_t> RecordingHUD::windowIDs() const {
    std::vector<uint32_t> ids;
    for (const auto* w : {panel_.get(), countdownPanel_.get(), toastPanel_.get()})
        if (w) ids.push_back(static_cast<uint32_t>(const_cast<QWidget*>(w)->winId()));
    return ids;
}

}  // namespace kivo
