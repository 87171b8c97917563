#pragma once

#include <QLabel>

namespace kivo {

// One line of text that gives way to its neighbours: shortened with an
// ellipsis to the width it gets, the whole text in its tool tip. text() stays
// the whole text. Main thread.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // What is drawn at the current width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_;
};

}  // namespace kivo
