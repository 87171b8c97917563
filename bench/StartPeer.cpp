// The peer of the start-up bench: the barest Qt widget window, shown as soon
// as the application object exists. Links Qt Widgets and nothing of ours.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? argv[1] : "Start peer");
    window.resize(320, 560);
    window.show();
    return app.exec();
}
