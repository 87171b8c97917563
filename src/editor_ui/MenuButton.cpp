#include "editor_ui/MenuButton.h"

#include <QCursor>
#include <QMenu>

namespace kivo {

MenuButton::MenuButton(const QString& text, QWidget* parent) : QPushButton(text, parent), menu_(new QMenu(this)) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);  // sized to its label
    connect(this, &QPushButton::clicked, this, &MenuButton::openMenu);
    // The pointer left the button for the menu: draw it at rest again.
    // The menu took the pointer's events, so no leave came: draw the button
    // at rest again unless the pointer is back on it.
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        setDown(false);
        if (!rect().contains(mapFromGlobal(QCursor::pos()))) setAttribute(Qt::WA_UnderMouse, false);
        update();
    });
}

void MenuButton::openMenu() {
    if (menu_->isEmpty()) return;
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

}  // namespace kivo
