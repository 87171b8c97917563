#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QColorDialog>
#include <QPointer>

#include <functional>

namespace kivo {

// A colour well: a rounded swatch of the current colour. Pressing it opens a
// colour chooser beside the window (not modal); every colour the user passes
// there is handed to `set` at once, so the edit shows live while the chooser
// stays open. The well stores nothing itself: the caller shows the stored
// colour again with setColor().
class ColorWell : public QAbstractButton {
    Q_OBJECT
public:
    ColorWell(const QString& title, QColor color, bool offerOpacity, std::function<void(const QColor&)> set,
              QWidget* parent = nullptr);
    ~ColorWell() override;

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    // The open chooser, if any.
    QColorDialog* chooser() const { return chooser_; }
    void openChooser();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
    QColor color_;
    bool offerOpacity_;
    std::function<void(const QColor&)> set_;
    QPointer<QColorDialog> chooser_;
};

}  // namespace kivo
