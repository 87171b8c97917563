#include "selftest/ShellChecks.h"

#include <QImage>
#include <QPainter>

#include <chrono>
#include <optional>

#include <qcoro/qcorotimer.h>

#include "app/AppState.h"
#include "app/DesktopSources.h"
#include "app/RecordingHUD.h"
#include "library/LibraryStore.h"
#include "panels/ControlPanel.h"
#include "platform/AppSettings.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

using namespace std::chrono_literals;

QCoro::Task<bool> toast() {
    DesktopSources sources;
    NoCameraBubble bubble;
    AppSettings settings;
    AppState state(settings.standard(), sources, bubble, LibraryStore::defaultFolder());
    RecordingHUD hud(state);
    for (int n = 1; n <= 8; ++n) {
        QString text = QStringLiteral("Toast test %1").arg(n);
        // Even-numbered toasts are longer and hold non-ASCII characters, so the text size changes
        // from one toast to the next.
        if (n % 2 == 0) text += QString::fromUtf8(": Link copied \u2014 uploading\u2026");
        hud.toast(text);
        // The pause after the fourth toast is longer than the others. The eight pauses add up to 7
        // × 250 + 900 = 2650 ms.
        co_await QCoro::sleepFor(n == 4 ? 900ms : 250ms);
    }
    // Keeps the HUD and its state alive while the event loop goes on running.
    co_await QCoro::sleepFor(4s);
    info("  ok   eight toasts shown and dismissed without a crash");
    co_return true;
}

namespace {
// Roles not set here keep the values of the default palette.
QPalette darkPalette() {
    QPalette p;
    const QColor window = QColor::fromRgbF(0.16, 0.16, 0.16);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(60, 60, 60));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(70, 70, 70));
    p.setColor(QPalette::ButtonText, Qt::white);
    return p;
}
}  // namespace

bool render(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    DesktopSources sources;
    NoCameraBubble bubble;
    AppSettings settings;
    AppState state(settings.standard(), sources, bubble, LibraryStore::defaultFolder());
    // Set before the loop, so both looks are drawn from the same choices.
    state.editChoices([](PanelChoices& c) { c.mode = RecordMode::screenAndCam; });

    struct Appearance {
        const char* name;
        bool dark;
    };
    bool fits = true;
    for (const Appearance a : {Appearance{"light", false}, Appearance{"dark", true}}) {
        ControlPanel panel(state, {});
        QPalette palette = a.dark ? darkPalette() : QPalette();
        if (!a.dark) palette.setColor(QPalette::Window, QColor::fromRgbF(0.97, 0.97, 0.97));
        panel.setPalette(palette);
        // The palette is set before the rebuild, and the size hint is read after it, so the height
        // fits the rebuilt content.
        panel.rebuildNow();
        panel.resize(FixedPanel::width, panel.sizeHint().height());
        const qreal scale = 2;
        QImage image(panel.size() * scale, QImage::Format_ARGB32_Premultiplied);
        // Lets the painter work in points on an image with twice the pixels each way. Without it
        // the panel would fill only the top left quarter.
        image.setDevicePixelRatio(scale);
        // Only the children are drawn below, so the window background has to be filled in here.
        image.fill(palette.color(QPalette::Window));
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&image);
            panel.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        if (image.isNull()) {
            fits = false;
            continue;
        }
        const auto file = folder / (std::string("panel-") + a.name + ".png");
        image.save(QString::fromStdString(file.string()), "PNG");
        const double widthPt = image.width() / scale;
        const double heightPt = image.height() / scale;
        info("panel " + std::string(a.name) + ": " + std::to_string(static_cast<long long>(widthPt)) + "\u00D7" +
             std::to_string(static_cast<long long>(heightPt)) + " pt");
        // Half a point of tolerance: 721 pixels give 360.5 and pass, 722 give 361 and fail.
        if (widthPt > 360.5) fits = false;
    }
    return check(fits, "panel stays 360 pt wide");
}

}  // namespace kivo::SelfTest
