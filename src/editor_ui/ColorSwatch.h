#pragma once

#include <QAbstractButton>

#include <string>

namespace kivo {

// A round colour swatch: a 16 px circle of the text's colour (transparent
// when the text is no colour) with a faint border, ringed in the brand blue
// when selected. Its tooltip is the colour text.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColorSwatch(std::string text, QWidget* parent = nullptr);

    const std::string& text() const { return text_; }
    bool isRinged() const { return ringed_; }
    void setRinged(bool ringed);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string text_;
    bool ringed_ = false;
};

}  // namespace kivo
