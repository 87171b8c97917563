#pragma once

#include <QCheckBox>

namespace kivo {

// A check box whose title wraps onto more lines in a narrow column instead
// of being cut; the whole box, title included, takes the click. Main thread.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QSize indicator() const;
    int textLeft() const;
    QRect textRect(int width) const;
};

}  // namespace kivo
