#include "app/DesktopSources.h"

#include <QGuiApplication>
#include <QScreen>

namespace kivo {

QCoro::Task<std::optional<ScreenContent>> DesktopSources::readScreen() {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) co_return std::nullopt;
    ScreenContent content;
    uint32_t id = 1;
    for (QScreen* s : screens) {
        const QRect g = s->geometry();
        content.displays.push_back({id++, g.x(), g.y(), g.width(), g.height()});
    }
    co_return content;
}

}  // namespace kivo
