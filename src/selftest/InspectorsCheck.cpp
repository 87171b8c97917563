#include "selftest/InspectorsCheck.h"

#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include "editor/EditorSession.h"
#include "editor_ui/CameraInspector.h"
#include "editor_ui/CursorInspector.h"
#include "editor_ui/EditorView.h"
#include "editor_ui/EditorWindow.h"
#include "editor_ui/StyleInspector.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/SettingsStore.h"
#include "platform/media/VideoInfo.h"
#include "selftest/EditorWindowChecks.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

namespace {
constexpr LogScope inspectorsCheckLog("selftest inspectors");
}  // namespace

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Draws `view` at the given size on the light grey of the snapshots and
// writes <name>.png into `folder`.
bool save(QWidget& view, const std::string& name, QSize size, const fs::path& folder) {
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(size);
    view.show();
    QImage image(size * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(QColor::fromRgbF(0.97, 0.97, 0.97));
    QPainter painter(&image);
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    const fs::path file = folder / (name + ".png");
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
        inspectorsCheckLog.warning(file.string() + " not written");
        return false;
    }
    return true;
}

// The tab as the inspector column shows it: in a scroll area with its
// indicators, padded 14 on every side.
std::unique_ptr<QScrollArea> inScroll(QWidget* tab) {
    auto scroll = std::make_unique<QScrollArea>();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(18);
    stack->addWidget(tab);
    stack->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

}  // namespace

QCoro::Task<bool> inspectors(EditorWindow::Opener opener, const PresetStore& presets, fs::path movie, fs::path folder) {
    // The session saves project.json after the layout change: into a copy,
    // removed at the end, so the user's own edit of the movie stays as it was.
    QTemporaryDir scratch;
    auto opening = openCopy(std::move(opener), movie, scratch, "inspectors");
    std::unique_ptr<EditorSession> session = co_await opening;
    if (!session) co_return false;
    std::error_code ignored;
    fs::create_directories(folder, ignored);

    session->seek(1);
    session->addCameraSegment(CameraStyle::Layout::side);
    co_await QCoro::sleepFor(1s);

    bool written = true;
    {
        SettingsStore settings(scratch.filePath("KIVO.conf").toStdString());
        EditorView view(*session, nullptr, settings, presets);
        written = save(view, "editor", {1320, 860}, folder) && written;
    }
    {
        auto scroll = inScroll(new StyleInspector(*session, presets));
        written = save(*scroll, "style", {300, 760}, folder) && written;
    }
    {
        auto scroll = inScroll(new CursorInspector(*session));
        written = save(*scroll, "cursor", {300, 760}, folder) && written;
    }
    {
        auto scroll = inScroll(new CameraInspector(*session));
        written = save(*scroll, "camera", {300, 760}, folder) && written;
    }
    const bool oneChange = written && session->project().cameraSegments.size() == 1;
    session->close();
    co_await QCoro::sleepFor(300ms);  // the closing save lands in the copy before it goes
    co_return check(written && oneChange, "rendered the editor and 3 tabs; layout change added");
}

}  // namespace kivo::SelfTest
