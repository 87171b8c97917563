#pragma once

#include <QAbstractScrollArea>
#include <QRect>

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "library/LibraryStore.h"

namespace kivo {

class RecordingCard;
class ThumbnailCache;
class UploadManager;

// The library's grid of recording cards: adaptive columns of 230 to 320
// pixels, 18 apart, 20 of padding. Lazy: only the cards of the rows in view
// (and one row either side) exist, so a library of any size opens and
// scrolls at the cost of what is visible. An optional header widget (the
// sign-in banner) scrolls above the cards.
class LibraryGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int minimumColumn = 230;
    static constexpr int maximumColumn = 320;
    static constexpr int spacing = 18;
    static constexpr int padding = 20;

    struct Metrics {
        int columns = 1;
        int columnWidth = 0;
        int left = 0;  // x of the first column
        int rowHeight = 0;
        bool operator==(const Metrics&) const = default;
    };
    // Columns for a viewport width: as many of the minimum width as fit, then
    // widened to share the space, at most the maximum each (the grid is
    // centred then). Narrower than one column: one column of what is left.
    static Metrics metrics(int viewportWidth);
    static int rowCount(int items, int columns);
    // Height of the cards' area (padding included), without the header.
    static int contentHeight(int items, const Metrics& metrics);
    // Cell of item `index` relative to the top of the cards' area.
    static QRect cellRect(int index, const Metrics& metrics);
    // The items [first, last) whose rows meet [top, top + height) of the
    // cards' area, widened by one row either side.
    static std::pair<int, int> visibleItems(int top, int height, int items, const Metrics& metrics);

    LibraryGrid(ThumbnailCache& thumbnails, UploadManager* uploads, QWidget* parent = nullptr);
    ~LibraryGrid() override;

    void setItems(std::vector<Recording> items);
    const std::vector<Recording>& items() const { return items_; }
    // Owned by the grid; shown above the cards while visible.
    void setHeader(QWidget* header);

    // The cards that exist now, in list order.
    std::vector<RecordingCard*> cards() const;

signals:
    void cardClicked(const std::filesystem::path& url);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int headerHeight() const;
    QSize headerBox() const;
    void relayout();

    ThumbnailCache& thumbnails_;
    UploadManager* uploads_;
    std::vector<Recording> items_;
    QWidget* header_ = nullptr;
    std::map<std::filesystem::path, RecordingCard*> cards_;  // by URL; children of the viewport
};

}  // namespace kivo
