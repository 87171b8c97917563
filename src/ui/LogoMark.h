#pragma once

#include <QPixmap>
#include <QWidget>

namespace kivo {

// The application's mark: its icon when one is shipped, else a blue rounded
// square with a yellow dot.
class LogoMark : public QWidget {
public:
    explicit LogoMark(int size, QWidget* parent = nullptr);
    // Corner radius and dot diameter of the drawn mark.
    static double cornerRadius(double size) { return 0.24 * size; }
    static double dotDiameter(double size) { return 0.42 * size; }
    // The shipped icon (":/AppIcon.png"), looked up once; null when absent.
    static const QPixmap& appIcon();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int size_;
};

}  // namespace kivo
