#pragma once

#include <QPushButton>

class QMenu;

namespace kivo {

// A button that drops its menu below itself: no menu arrow, and no pressed
// look left once the menu closes. The menu opens as a popup, so the event
// loop is never nested. Flat draws it borderless. Main thread.
class MenuButton : public QPushButton {
    Q_OBJECT
public:
    explicit MenuButton(const QString& text = {}, QWidget* parent = nullptr);

    // Owned by the button.
    QMenu* popupMenu() const { return menu_; }
    void openMenu();

private:
    QMenu* menu_;
};

}  // namespace kivo
