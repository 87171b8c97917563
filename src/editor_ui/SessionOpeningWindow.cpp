/*
 * Prepares a hidden window with a spinner and the recording's name, placed where the editor is to
 * open, and shows it after kShowAfterMs. All the work happens in the constructor, and the object's
 * only later duty is to own the window.
 */
#include "editor_ui/SessionOpeningWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/Brand.h"
#include "ui/Spinner.h"
#include "ui/TextStyle.h"
#include "ui/WindowPlacement.h"

namespace kivo {

namespace {
// An opening quicker than this shows no window of its own.
constexpr int kShowAfterMs = 250;
}  // namespace

SessionOpeningWindow::SessionOpeningWindow(const QString& recordingName, const std::optional<std::string>& frame)
    : window_(std::make_unique<QWidget>()) {
    QWidget* window = window_.get();
    window->setObjectName(objectName);
    window->setWindowTitle(recordingName);
    window->setMinimumSize(980, 640);
    auto* column = new QVBoxLayout(window);
    column->addStretch(1);
    auto* spinner = new Spinner;
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(QStringLiteral("Opening “%1”…").arg(recordingName));
    label->setObjectName("editorOpeningText");
    label->setFont(TextStyle::body());
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, Brand::secondary(label->palette()));
    label->setPalette(secondary);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    column->addStretch(1);

    // Where the editor itself opens: its remembered frame, or centred.
    window->resize(1320, 840);
    // This placement stands unless the remembered frame passes the test below.
    WindowPlacement::centreOnPointerScreen(window);
    if (frame) {
        const QByteArray geometry = QByteArray::fromBase64(QByteArray::fromStdString(*frame));
        // The frame is tried on a hidden probe first, so one that cannot be read, or whose centre
        // lies on no screen, leaves the real window centred.
        QWidget probe;
        if (probe.restoreGeometry(geometry) && QGuiApplication::screenAt(probe.geometry().center()))
            window->restoreGeometry(geometry);
    }
    // The window is the timer's context, so destroying it cancels the call: an opening done after
    // 200 ms shows nothing.
    QTimer::singleShot(kShowAfterMs, window, [window] { window->show(); });
}

SessionOpeningWindow::~SessionOpeningWindow() = default;

}  // namespace kivo
