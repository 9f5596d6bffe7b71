// Kvdesk: the application shell arrives with the development environment's work.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow frame;
    frame.setWindowTitle("Kvdesk");
    frame.show();
    return app.exec();
}
