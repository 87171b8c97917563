/*
 * Shows recordings as a scrolling grid and keeps card widgets only for the rows in or next to the
 * view. The static functions turn a viewport width and an item count into geometry; relayout
 * applies it, setting the scroll range, placing the header, then dropping, creating and moving
 * cards. New items, a new header, resizing and scrolling lead there. Cards are kept by the
 * recording's path, so one survives a reordering while it stays near the view.
 */
#include "panels/LibraryGrid.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <set>

#include "panels/RecordingCard.h"

namespace kivo {

LibraryGrid::Metrics LibraryGrid::metrics(int viewportWidth) {
    Metrics m;
    const int available = std::max(1, viewportWidth - 2 * padding);
    // n columns need n minimum widths but only n - 1 gaps; adding one gap to the space lets a
    // plain division give n.
    m.columns = std::max(1, (available + spacing) / (minimumColumn + spacing));
    if (available < minimumColumn) {
        m.columnWidth = available;
    } else {
        m.columnWidth = std::min(maximumColumn, (available - (m.columns - 1) * spacing) / m.columns);
    }
    const int used = m.columns * m.columnWidth + (m.columns - 1) * spacing;
    // The width cap and the integer division can leave pixels over; half go to the left, which
    // centres the columns.
    m.left = padding + (available - used) / 2;
    m.rowHeight = RecordingCard::heightFor(m.columnWidth);
    return m;
}

// Rounds up so a partly filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3 rows.
int LibraryGrid::rowCount(int items, int columns) {
    if (items <= 0 || columns <= 0) return 0;
    return (items + columns - 1) / columns;
}

int LibraryGrid::contentHeight(int items, const Metrics& m) {
    const int rows = rowCount(items, m.columns);
    if (rows == 0) return 0;
    return 2 * padding + rows * m.rowHeight + (rows - 1) * spacing;
}

QRect LibraryGrid::cellRect(int index, const Metrics& m) {
    const int row = index / m.columns, column = index % m.columns;
    return QRect(m.left + column * (m.columnWidth + spacing), padding + row * (m.rowHeight + spacing), m.columnWidth,
                 m.rowHeight);
}

// Gives a half-open range of indexes, with a spare row on either side of the view. `top` is
// measured from the grid's own start, so it is negative while the header is in view. For 7 items
// in 3 columns ending at row 2, the end is min(7, 9) = 7.
std::pair<int, int> LibraryGrid::visibleItems(int top, int height, int items, const Metrics& m) {
    const int rows = rowCount(items, m.columns);
    if (rows == 0 || height <= 0) return {0, 0};
    const int pitch = m.rowHeight + spacing;
    int firstRow = std::max(0, (top - padding) / pitch - 1);
    int lastRow = std::min(rows - 1, (top + height - padding) / pitch + 1);
    // Happens when a tall header pushes the first row well below the view.
    if (firstRow > lastRow) return {0, 0};
    return {firstRow * m.columns, std::min(items, (lastRow + 1) * m.columns)};
}

LibraryGrid::LibraryGrid(ThumbnailCache& thumbnails, UploadManager* uploads, QWidget* parent)
    : QAbstractScrollArea(parent), thumbnails_(thumbnails), uploads_(uploads) {
    setObjectName("libraryGrid");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
}

LibraryGrid::~LibraryGrid() = default;

void LibraryGrid::setItems(std::vector<Recording> items) {
    items_ = std::move(items);
    relayout();
}

// Takes ownership: the previous header is deleted, and null leaves the grid without one.
void LibraryGrid::setHeader(QWidget* header) {
    delete header_;
    header_ = header;
    if (header_) {
        header_->setParent(viewport());
        header_->installEventFilter(this);
        header_->show();
    }
    relayout();
}

// Walks the items instead of the map, so the cards come in display order; items without a card are
// skipped.
std::vector<RecordingCard*> LibraryGrid::cards() const {
    std::vector<RecordingCard*> out;
    for (const auto& r : items_)
        if (auto it = cards_.find(r.url); it != cards_.end()) out.push_back(it->second);
    return out;
}

int LibraryGrid::headerHeight() const {
    if (!header_ || header_->isHidden()) return 0;
    return padding + headerBox().height();
}

QSize LibraryGrid::headerBox() const {
    return header_->sizeHint().expandedTo(header_->minimumSize()).boundedTo(header_->maximumSize());
}

void LibraryGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void LibraryGrid::scrollContentsBy(int, int) {
    relayout();
}

bool LibraryGrid::eventFilter(QObject* watched, QEvent* event) {
    // The filter runs before the header handles the event, so the relayout is queued until it has.
    if (watched == header_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
                               event->type() == QEvent::LayoutRequest))
        QMetaObject::invokeMethod(
            this, [this] { relayout(); }, Qt::QueuedConnection);
    return QAbstractScrollArea::eventFilter(watched, event);
}

void LibraryGrid::relayout() {
    const int width = viewport()->width();
    const Metrics m = metrics(width);
    const int head = headerHeight();
    const int total = head + contentHeight(int(items_.size()), m);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, total - viewport()->height()));
    // Read after the range is set, because a shorter range clamps the value; the old one would
    // place cards for a position that no longer exists.
    const int scroll = bar->value();

    if (header_ && !header_->isHidden())
        header_->setGeometry(padding, padding - scroll, std::max(0, width - 2 * padding), headerBox().height());

    // Cards of the rows in view; the rest go away (their loads are dropped).
    const auto [first, last] = visibleItems(scroll - head, viewport()->height(), int(items_.size()), m);
    std::set<std::filesystem::path> keep;
    for (int i = first; i < last; ++i) keep.insert(items_[std::size_t(i)].url);
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (keep.count(it->first)) {
            ++it;
        } else {
            delete it->second;
            it = cards_.erase(it);
        }
    }
    for (int i = first; i < last; ++i) {
        const Recording& r = items_[std::size_t(i)];
        RecordingCard*& card = cards_[r.url];
        if (!card) {
            card = new RecordingCard(r, thumbnails_, uploads_, viewport());
            // Copied for the lambda, since `r` points into items_, which setItems replaces.
            const auto url = r.url;
            connect(card, &RecordingCard::clicked, this, [this, url] { emit cardClicked(url); });
            card->show();
        } else if (!(card->recording() == r)) {
            card->setRecording(r);
        }
        card->setGeometry(cellRect(i, m).translated(0, head - scroll));
    }
}

}  // namespace kivo
