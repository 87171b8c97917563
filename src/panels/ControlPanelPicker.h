#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QVariant>

#include <utility>
#include <vector>

namespace kivo {

// A pop-up picker of the control panel. Closed, it shows as much of the
// chosen row as fits and ends it with "…" (a long window title is never cut
// mid-word without a sign); open, its list is as wide as the picker and each
// row is shortened so (a long title never widens the list across the
// screen). It says when its list opens and when it has closed, and its rows
// can be replaced while the list is open, so the panel can read the list
// afresh without closing it under the pointer.
class ControlPanelPicker : public QComboBox {
    Q_OBJECT
public:
    using Rows = std::vector<std::pair<QString, QVariant>>;  // label, tag

    explicit ControlPanelPicker(QWidget* parent = nullptr);

    // Replaces the rows; the row tagged `current` is chosen (none when no
    // row has that tag). Rows that stay keep their place in an open list.
    void setRows(const Rows& rows, const QVariant& current);
    bool listOpen() const;
    // Asked to open while it had no rows: the list opens when rows come
    // soon after (a picker read afresh as it opens may be empty until then).
    bool waitingToOpen() const;
    static constexpr int openWait = 2000;  // milliseconds
    // What the closed picker draws: the chosen row's label, shortened to
    // its label's width.
    QString shownText() const;
    // `text` as it fits `room` pixels in `font`: measured with fractions and
    // rounded up, so text 180.4 pixels wide doesn't count as fitting 180.
    static QString fitted(const QString& text, const QFont& font, int room);
    // What the list draws for a row while it is open (empty before it first
    // opened): its label, shortened to the list's width.
    QString shownRow(int row) const;

    void showPopup() override;

signals:
    void listOpening();
    void listClosed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class RowPainter;

    int labelRoom() const;
    // The list's width: the picker's own, whatever its rows' lengths.
    int listWidth() const;
    void openList();           // QComboBox's, with the list's close watched
    QElapsedTimer openAsked_;  // valid while an empty picker waits to open
    QWidget* list_ = nullptr;  // the list's frame, once first opened
};

}  // namespace kivo
