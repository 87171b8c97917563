#include "panels/LibraryWindow.h"

#include <QShortcut>
#include <QVBoxLayout>

#include "library/LibraryStore.h"
#include "library/ThumbnailCache.h"
#include "panels/LibraryView.h"
#include "platform/Folders.h"
#include "platform/linux/WindowActivation.h"
#include "ui/WindowPlacement.h"

namespace kivo {

namespace {
QCoro::Task<void> detach(QCoro::Task<void> task) {
    co_await std::move(task);
}
}  // namespace

LibraryWindow::LibraryWindow(LibraryContext context, QWidget* parent) : QWidget(parent, Qt::Window) {
    if (!context.thumbnails) {
        ownCache_ = std::make_unique<ThumbnailCache>(Folders::caches() / "thumbnails");
        context.thumbnails = ownCache_.get();
    }
    context_ = std::move(context);
    setObjectName("libraryWindow");
    setWindowTitle("KIVO Library");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new LibraryView(context_);
    column->addWidget(view_);
    resize(1000, 640);
    // The desktop's close-window key; closing only hides the window.
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
}

LibraryWindow::~LibraryWindow() {
    delete view_;  // its cards hold the cache, which goes with the members
}

void LibraryWindow::present() {
    auto reloading = detach(context_.library->reload());
    if (!placed_) {
        // No remembered frame: open where the user is looking.
        placed_ = true;
        WindowPlacement::centreOnPointerScreen(this);
    }
    if (isMinimized()) showNormal();
    show();
    WindowActivation::activate(windowHandle());
}

}  // namespace kivo
