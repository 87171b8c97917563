#pragma once

#include <QWidget>

#include <memory>

#include "panels/LibraryContext.h"

namespace kivo {

class LibraryView;
class ThumbnailCache;

// The one library window of the process: made on first use, hidden (never
// destroyed) when closed, shown again with a fresh listing. Main thread.
class LibraryWindow : public QWidget {
    Q_OBJECT
public:
    // `context.thumbnails` may be empty: the window keeps its own cache in
    // the cache folder.
    explicit LibraryWindow(LibraryContext context, QWidget* parent = nullptr);
    ~LibraryWindow() override;

    // Rescans the library folder, then brings the window to the front and
    // activates it. Centred on the screen that holds the pointer the first
    // time. Ctrl+W closes (hides) it.
    void present();

    LibraryView* view() const { return view_; }

private:
    std::unique_ptr<ThumbnailCache> ownCache_;
    LibraryContext context_;
    LibraryView* view_;
    bool placed_ = false;
};

}  // namespace kivo
