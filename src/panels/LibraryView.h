#pragma once

#include <QWidget>

#include <filesystem>
#include <optional>

#include "panels/LibraryContext.h"

class QLabel;

namespace kivo {
class ElidedLabel;
}
class QPushButton;
class QStackedWidget;

namespace kivo {

class LibraryGrid;
class RecordingDetail;

// The library window's content: the grid of recordings (with the sign-in
// banner while nobody is signed in, and an empty state) and, one level down,
// the detail of one recording, with a Back button (and Alt+Left). The path
// holds at most one recording; it follows the library's selection.
class LibraryView : public QWidget {
    Q_OBJECT
public:
    explicit LibraryView(LibraryContext context, QWidget* parent = nullptr);
    ~LibraryView() override;

    // The recording the stack shows; nothing: the grid.
    const std::optional<std::filesystem::path>& path() const { return path_; }
    void openRecording(const std::filesystem::path& url);
    void goBack();

    LibraryGrid* grid() const { return grid_; }
    // The detail shown now; null on the grid or for a recording that is gone.
    RecordingDetail* detail() const { return detail_; }
    QWidget* banner() const { return banner_; }
    QWidget* emptyState() const { return emptyState_; }
    // "Library", or the shown recording's name.
    QString title() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void itemsChanged();
    void selectionChanged();
    void refreshBanner();
    void showPath();
    void dropDetail();

    LibraryContext context_;
    std::optional<std::filesystem::path> path_;
    QString shownKey_;  // path "#" revision of the detail (or gone page) on screen

    QStackedWidget* stack_;
    QPushButton* back_;
    ElidedLabel* title_;
    QWidget* gridPage_;
    LibraryGrid* grid_;
    QWidget* banner_;
    QWidget* emptyState_;
    QWidget* detailPage_;
    RecordingDetail* detail_ = nullptr;
    QWidget* gone_ = nullptr;
};

}  // namespace kivo
