#pragma once

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace kivo::test {

// Checks that a shown window has a Ctrl+W shortcut of its own (active while
// the window has focus, not only one of its children) and that it closes
// the window.
inline void expectCtrlWCloses(QWidget& window) {
    ASSERT_TRUE(window.isVisible());
    QShortcut* close = nullptr;
    for (auto* shortcut : window.findChildren<QShortcut*>())
        if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_W)) close = shortcut;
    ASSERT_NE(close, nullptr) << "no Ctrl+W shortcut";
    EXPECT_EQ(close->context(), Qt::WindowShortcut);
    emit close->activated();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace kivo::test
