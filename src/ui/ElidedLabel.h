#pragma once

#include <QLabel>

namespace kivo {

// A one-line label that shows as much of its text as fits, with "…" at the
// end, and never asks its layout for more width than a few characters: a long
// recording name can't widen the window. The whole text is its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // What is drawn at the current width (the label's text()).
    QString shownText() const { return text(); }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    // The label's width for a whole text: the text's own width rounded up,
    // with the margins.
    int widthFor(const QString& text) const;
    QString full_;
    Qt::TextElideMode mode_;
};

}  // namespace kivo
